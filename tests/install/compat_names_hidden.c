/* whorlkit.h shows none of the older interface's names: each is declared
 * here as a variable, which a declaration of the same name as a function,
 * type, enumeration constant or tag would make an error. Built with
 * -DWITH_COMPAT (whorlkit/compat.h included too) it must fail, which shows
 * the check sees the names when they are there. */
#include <whorlkit.h>
#ifdef WITH_COMPAT
#include <whorlkit/compat.h>
#endif

#if defined(WSQ_MIN_SIDE) || defined(WSQ_MAX_SIDE)
#error "whorlkit.h defines the older WSQ size macros"
#endif

int fax_status_message, grp4_compress, grp4_compress_bound, grp4_decompress, type8_raw_to_image,
    type8_g4_to_image, image_to_type8_raw, image_to_type8_g4, type8_sidecar_path,
    type8_parse_sidecar, type8_read_sidecar, type8_write_sidecar, init_image, free_image,
    allocate_image, copy_image, convert_to_rgb, expand_rgb555, pack_indices, unpack_1bit_indices,
    unpack_4bit_indices, set_last_error, get_last_error, get_error_message, swap_bytes16,
    swap_bytes16u, swap_bytes32, read_tga, write_tga, read_sgi_rgb, write_sgi_rgb, read_pcx,
    read_psd, read_iff, read_cel, read_animator_cel, read_flic, read_gif, read_jpeg2000,
    write_jpeg2000, read_pbm, read_pgm, read_ppm, write_pbm, write_pgm, write_ppm, read_image_file,
    write_image_file, image_file_target_path, set_wsq_bitrate, get_wsq_bitrate, set_wsq_ppi,
    get_wsq_ppi, set_wsq_comment, get_wsq_comment, set_type8_parameters, filesize,
    read_raw_from_filesize, write_raw_from_memsize, wsq_decode_mem, wsq_decode_stream, wsq_encode_1,
    wsq_encode_stream, get_wsq_implementation_number, wsq_build_implementation_number, FAX_OK,
    FAX_BAD_ARGUMENT, FAX_OUTPUT_TOO_SMALL, FAX_OUT_OF_MEMORY, FAX_TRUNCATED_STREAM,
    FAX_INVALID_CODE, FAX_BAD_POSITION, FAX_EARLY_END, FAX_TOO_MANY_LINES, FAX_SIDECAR_UNREADABLE,
    FAX_SIDECAR_NOT_A_NUMBER, FAX_SIDECAR_BAD_COMPRESSION, FAX_SIDECAR_UNWRITABLE, NoError,
    InvalidFormat, InvalidBitsPerPixel, OutOfMemory, InvalidSize, InvalidBitmapHandle,
    SystemApiError, OpenFailed, UnsupportedOption, InvalidImagePointer, UnsupportedExtension,
    ReadFailed, WriteFailed, InvalidGeoTiffPointer, BackgroundUndefined, BackgroundTooSmall,
    CorruptFile, FaxStatus, ImageRecord, ImageLibError;
struct ImageRecord {
  char tag_free;
};
enum FaxStatus { fax_status_tag_free };
enum ImageLibError { image_lib_error_tag_free };

int main(void) { return wk_status_message(WK_OK) == NULL; }
