// whorlkit._whorlkit: the Python binding of Whorlkit's public C interface
// (wk.h and ansi_nist.h). Every call that decodes, encodes or touches a file
// runs with the GIL released, on buffers held through the buffer protocol;
// pixels are decoded straight into the numpy array handed back. A failing
// status becomes the whorlkit.errors class of that status.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "whorlkit.h"

namespace py = pybind11;

namespace {

// A failing status, with the file it concerns when there is one.
struct Failure {
  // A plain number and string, with no Python object inside, so a Failure can be thrown and
  // unwound while the GIL is released.
  int status;
  std::string filename;
};

// Touches no Python state and may therefore run inside a gil_scoped_release block. When it throws
// there, unwinding destroys the release guard first, so the GIL is held again by the time the
// module's exception translator sees the Failure.
void check(int status, std::string filename = {}) {
  if (status != WK_OK) throw Failure{status, std::move(filename)};
}

// Raises the whorlkit.errors class of a status; the Python side makes the
// instance so that the classes live (and pickle) in one place.
void raise_failure(const Failure &failure) {
  try {
    // The path is decoded with Python's file system encoding, not as strict UTF-8, since a POSIX
    // path may hold arbitrary bytes. An empty name becomes None.
    py::object filename = failure.filename.empty()
                              ? py::object(py::none())
                              : py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                                    failure.filename.data(), static_cast<Py_ssize_t>(failure.filename.size())));
    py::object error = py::module_::import("whorlkit.errors")
                           .attr("error_from_status")(failure.status, wk_status_message(failure.status), filename);
    // The class raised is the type of the instance that error_from_status returned, so the choice
    // of class stays in Python. PyErr_SetObject takes its own references, and the local handle may
    // go out of scope afterwards.
    PyErr_SetObject(reinterpret_cast<PyObject *>(Py_TYPE(error.ptr())), error.ptr());
  } catch (py::error_already_set &error) {
    // If the import, the decoding or the call itself raises, that Python error is put back as the
    // pending one, so the caller still gets an exception and nothing is thrown out of the
    // translator.
    error.restore();
  }
}

// A contiguous view of any bytes-like object, held while the GIL is released
// (an exported bytearray cannot be resized meanwhile).
class Bytes {
 public:
  // Asking for a C-contiguous view makes an exporter with gaps, such as a stepped memoryview,
  // raise here; data() and size() can then describe one unbroken run of bytes. When the request
  // fails the constructor throws, so the destructor never releases a view that was not obtained.
  explicit Bytes(const py::object &object) {
    if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
  }
  // A copy would release the same view a second time.
  Bytes(const Bytes &) = delete;
  Bytes &operator=(const Bytes &) = delete;
  // Releasing a buffer needs the GIL, so a Bytes has to outlive any gil_scoped_release used with
  // it: declare it first, or close the unlocked block before it ends.
  ~Bytes() { PyBuffer_Release(&view_); }
  const std::uint8_t *data() const { return static_cast<const std::uint8_t *>(view_.buf); }
  std::size_t size() const { return static_cast<std::size_t>(view_.len); }

 private:
  Py_buffer view_{};
};

// Zero selects the library's default limit; it does not mean unlimited.
std::uint64_t pixel_limit(std::uint64_t max_pixels) { return max_pixels == 0 ? WK_DEFAULT_MAX_PIXELS : max_pixels; }

// Takes over a buffer the library allocated and copies it into a Python bytes object. The guard
// frees the buffer with wk_free on return and also when making the bytes object throws. Call it
// with the GIL held.
py::bytes take_bytes(std::uint8_t *data, std::size_t size) {
  std::unique_ptr<std::uint8_t, decltype(&wk_free)> owned(data, wk_free);
  return py::bytes(reinterpret_cast<const char *>(data), size);
}

// Text the library hands out, as str; bytes that are not UTF-8 survive as
// surrogates so that the text goes back unchanged.
py::object text(const char *data, std::size_t size) {
  // Null becomes None, while a non-null pointer with size 0 becomes an empty str, so an absent
  // text and an empty one stay apart.
  if (data == nullptr) return py::none();
  return py::reinterpret_steal<py::object>(
      PyUnicode_DecodeUTF8(data, static_cast<Py_ssize_t>(size), "surrogateescape"));
}
// For zero-terminated text. Null is sorted out first because strlen must not be given a null
// pointer.
py::object text(const char *data) { return data == nullptr ? py::object(py::none()) : text(data, std::strlen(data)); }

// An image the library allocated, handed to numpy without a copy: the array
// owns it through a capsule that releases it.
py::array image_array(wk_image &image) {
  // The struct moves to the heap because it has to live as long as the array, well past the
  // caller's local variable.
  auto *owned = new wk_image(image);
  // Clearing the caller's struct leaves the heap copy as the one owner of the pixels. Whatever
  // else is wanted from the image, such as its comment, must be read before this call.
  image = wk_image{};
  // Runs when the last array that refers to the capsule is gone, slices of the first array
  // included. wk_image_free releases what the struct points to, and delete then releases the
  // struct itself.
  py::capsule base(owned, [](void *p) {
    auto *held = static_cast<wk_image *>(p);
    wk_image_free(held);
    delete held;
  });
  const auto rows = static_cast<py::ssize_t>(owned->height);
  const auto columns = static_cast<py::ssize_t>(owned->width);
  // Rows may be padded, and the stride goes to numpy as it is instead of being packed away. A
  // picture 10 pixels wide with 3 channels and a stride of 32 gets the strides (32, 3, 1), which
  // skip the 2 spare bytes of each row.
  const auto stride = static_cast<py::ssize_t>(owned->stride);
  if (owned->channels == 1) {
    // One channel gives a 2-D array without a trailing axis of length 1. Passing base is what
    // makes pybind11 refer to the pixels; without it the array would hold a copy.
    return py::array(py::dtype::of<std::uint8_t>(), {rows, columns}, {stride, py::ssize_t{1}}, owned->pixels, base);
  }
  const auto channels = static_cast<py::ssize_t>(owned->channels);
  return py::array(py::dtype::of<std::uint8_t>(), {rows, columns, channels}, {stride, channels, py::ssize_t{1}},
                   owned->pixels, base);
}

// (array, ppi or None, comment or None, truncated)
py::tuple image_result(wk_image &image, int truncated) {
  // The resolution and the comment are taken out before image_array, which empties the struct. A
  // ppi of 0 or below is reported as None.
  py::object ppi = image.ppi > 0 ? py::object(py::int_(image.ppi)) : py::object(py::none());
  py::object comment = text(image.comment);
  py::array pixels = image_array(image);
  return py::make_tuple(pixels, ppi, comment, truncated != 0);
}

// A format by its name or one of its extensions (any letter case, with or
// without the dot); null for no name.
const wk_format *format_named(const std::optional<std::string> &name) {
  // Null is returned only when no name was given; a name that matches nothing throws. Callers can
  // thus read null as "not chosen" and need not tell it from a mistake.
  if (!name) return nullptr;
  // A format's own name wins over an extension, which is tried only when no name matches.
  const wk_format *format = wk_format_by_name(name->c_str());
  if (format == nullptr) format = wk_format_by_extension(name->c_str());
  if (format == nullptr) throw Failure{WK_ERR_UNKNOWN_FORMAT, {}};
  return format;
}

// The format wk_read_file would pick (by content, then by extension), found
// first so that the caller learns it. A file that is not regular is left to
// the library to refuse, never opened for reading here.
const wk_format *file_format(const std::string &path) {
  // O_NONBLOCK keeps the open from waiting for a writer when the path is a FIFO, and O_CLOEXEC
  // keeps the descriptor out of programs started meanwhile by other threads.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat info {};
    std::uint8_t head[64];
    ssize_t got = -1;
    // got stays -1 unless the file is regular, so no byte is taken from a pipe or a device.
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) got = ::read(fd, head, sizeof head);
    ::close(fd);
    // An empty file (0) and a failed read (-1) both fall through to the extension, as does content
    // that no format recognises.
    if (got > 0) {
      if (const wk_format *format = wk_format_by_content(head, static_cast<std::size_t>(got))) return format;
    }
  }
  // Also reached when the file could not be opened; wk_read_file then meets the same path and
  // reports the error. The result may be null.
  return wk_format_by_extension(path.c_str());
}

// Collects the settings of the reading calls. Value initialisation zeroes whatever is not assigned
// below, and callers pass 0 for settings that do not concern them, such as the Type-8 geometry
// when a file or a transaction record is read.
wk_read_options read_options(std::uint64_t max_pixels, int threads, bool allow_truncated, int type8_width,
                             int type8_height, int type8_compression, std::uint64_t max_file_bytes) {
  wk_read_options options{};
  options.limits.max_pixels = max_pixels;
  options.threads = threads;
  options.allow_truncated = allow_truncated ? 1 : 0;
  options.type8_width = type8_width;
  options.type8_height = type8_height;
  options.type8_compression = type8_compression;
  options.max_file_bytes = max_file_bytes;
  return options;
}

// A picture as the library takes it: a 2-D (gray) or (h, w, 3) uint8 buffer
// whose samples are adjacent in a row; rows may lie any distance apart.
struct PixelView {
  // Holds the exporter's buffer for as long as image.pixels points into it, so both live and die
  // together. Its release needs the GIL, as with Bytes.
  py::buffer_info info;
  wk_image image{};
};

std::unique_ptr<PixelView> pixel_view(const py::buffer &buffer) {
  auto view = std::make_unique<PixelView>();
  // The buffer is requested without asking for write access, so read-only arrays are accepted.
  view->info = buffer.request();
  const py::buffer_info &info = view->info;
  // The number of dimensions is tested before shape[2] is looked at, because a 2-D buffer has no
  // third entry.
  const bool gray = info.ndim == 2;
  const bool colour = info.ndim == 3 && info.shape[2] == 3;
  if (info.itemsize != 1 || !(gray || colour)) {
    throw py::value_error("pixels must be a (height, width) or (height, width, 3) array of uint8");
  }
  const py::ssize_t channels = gray ? 1 : 3;
  // For a colour picture 100 pixels wide the strides (300, 3, 1) pass, and so do the padded (320,
  // 3, 1). A view with every second column fails on its sample stride, and one flipped upside down
  // fails because -300 is less than 300. Negative row strides never get past this test, which the
  // cast to size_t below depends on.
  if (info.strides[gray ? 1 : 2] != 1 || (colour && info.strides[1] != 3) ||
      info.strides[0] < info.shape[1] * channels) {
    throw py::value_error("the samples of a row must be adjacent and rows may not overlap");
  }
  // The library's sizes are ints, so a larger side is refused before the casts could cut it down.
  if (info.shape[0] > std::numeric_limits<int>::max() || info.shape[1] > std::numeric_limits<int>::max()) {
    throw Failure{WK_ERR_ARGUMENT, {}};
  }
  // Buffers list rows first: shape[0] is the height and shape[1] the width.
  view->image.width = static_cast<int>(info.shape[1]);
  view->image.height = static_cast<int>(info.shape[0]);
  view->image.channels = static_cast<int>(channels);
  view->image.stride = static_cast<std::size_t>(info.strides[0]);
  // The writers only read the pixels.
  view->image.pixels = static_cast<std::uint8_t *>(info.ptr);
  // The picture itself states no resolution; a caller's ppi travels in the write or encode
  // options.
  view->image.ppi = -1;
  return view;
}

// The options borrow the characters of comment, so the string must outlive them; the callers pass
// their own parameter, which lasts until they return. None gives a null pointer, while an empty
// string gives a pointer to an empty text.
wk_write_options write_options(double bitrate, int ppi, const std::optional<std::string> &comment,
                               int type8_compression, int threads) {
  wk_write_options options{};
  options.bitrate = bitrate;
  options.ppi = ppi;
  options.comment = comment ? comment->c_str() : nullptr;
  options.type8_compression = type8_compression;
  options.threads = threads;
  return options;
}

// Works in two passes over the same bytes: the header gives the size at the asked level, the array
// is made for that size, and the decoder then writes straight into it.
py::array decode(const py::object &data, std::uint64_t max_pixels, int threads, int level, bool allow_truncated) {
  Bytes bytes(data);
  wk_wsq_header header{};
  int width = 0, height = 0;
  {
    py::gil_scoped_release unlocked;
    const int status = wk_wsq_read_header(bytes.data(), bytes.size(), &header);
    // The size is worked out only from a header that was read successfully; otherwise
    // check(status) below throws the header's own failure.
    if (status == WK_OK) check(wk_wsq_reduced_size(header.width, header.height, level, &width, &height));
    check(status);
  }
  // The array is made only for a picture within the limit.
  if (static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > pixel_limit(max_pixels)) {
    // The product is taken in 64 bits, since 65536 by 65536 pixels would already overflow a 32-bit
    // int. It is the size at the asked level that is measured here, not that of the full picture.
    throw Failure{WK_ERR_LIMIT, {}};
  }
  // Creating a numpy array needs the GIL, which is why this stands between two unlocked blocks.
  py::array_t<std::uint8_t> pixels({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width)});
  // The pointer is fetched while the GIL is held. The array has not been handed to Python code
  // yet, so no other thread can see it while the decoder fills it.
  std::uint8_t *out = pixels.mutable_data();
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  wk_wsq_decode_options options{};
  options.limits.max_pixels = max_pixels;
  options.threads = threads;
  options.allow_truncated = allow_truncated ? 1 : 0;
  {
    py::gil_scoped_release unlocked;
    // Level 0 goes to the full decoder and other levels to the reduced one. The row stride equals
    // the width because the new array has no padding. If this throws, the GIL is taken back before
    // the array is dropped.
    check(level == 0 ? wk_wsq_decode_ex(bytes.data(), bytes.size(), &options, out, size,
                                        static_cast<std::size_t>(width), nullptr, nullptr)
                     : wk_wsq_decode_reduced(bytes.data(), bytes.size(), &options, level, out, size,
                                             static_cast<std::size_t>(width), nullptr, nullptr));
  }
  return pixels;
}

py::tuple read_header(const py::object &data) {
  Bytes bytes(data);
  wk_wsq_header header{};
  {
    py::gil_scoped_release unlocked;
    check(wk_wsq_read_header(bytes.data(), bytes.size(), &header));
  }
  // A positional tuple, so its order is part of the contract with the Python side. Unlike in
  // image_result, ppi is passed on exactly as the library reports it, without turning it into
  // None.
  return py::make_tuple(header.width, header.height, header.ppi, header.encoder, header.software);
}

// Keeps the GIL throughout, as Python objects are made between the library calls.
py::list comments(const py::object &data) {
  Bytes bytes(data);
  py::list result;
  int count = 0;
  check(wk_wsq_comment_count(bytes.data(), bytes.size(), &count));
  for (int index = 0; index < count; ++index) {
    std::size_t length = 0;
    // The first call has no buffer and only asks for the length, so WK_ERR_BUFFER_TOO_SMALL is an
    // expected answer here; other failures are real ones.
    const int status = wk_wsq_comment(bytes.data(), bytes.size(), index, nullptr, 0, &length);
    if (status != WK_ERR_BUFFER_TOO_SMALL) check(status);
    // One byte more than the text, leaving room for a closing zero: a comment of 5 bytes gets a
    // buffer of 6, and the str below is made from the first 5.
    std::string value(length + 1, '\0');
    check(wk_wsq_comment(bytes.data(), bytes.size(), index, value.data(), value.size(), nullptr));
    // The length is given explicitly, so a zero byte inside a comment does not cut it short.
    result.append(text(value.data(), length));
  }
  return result;
}

py::bytes encode(const py::buffer &buffer, double bitrate, int ppi, const std::optional<std::string> &comment,
                 int threads) {
  auto view = pixel_view(buffer);
  // pixel_view also lets colour through for the general writers, so the WSQ encoders have to
  // refuse it themselves.
  if (view->image.channels != 1) throw py::value_error("WSQ pixels must be a (height, width) array of uint8");
  wk_wsq_options options{bitrate, ppi, comment ? comment->c_str() : nullptr};
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  {
    py::gil_scoped_release unlocked;
    // The unlocked block ends before take_bytes, which creates a Python object.
    check(wk_wsq_encode_ex(view->image.pixels, view->image.width, view->image.height, view->image.stride, &options,
                           threads, &stream, &size));
  }
  return take_bytes(stream, size);
}

py::tuple encode_to_size(const py::buffer &buffer, std::size_t max_bytes, int ppi,
                         const std::optional<std::string> &comment) {
  auto view = pixel_view(buffer);
  if (view->image.channels != 1) throw py::value_error("WSQ pixels must be a (height, width) array of uint8");
  // The bitrate in the options is left at 0.0 because it is a result here: the library stores it
  // in the variable below, and it is returned next to the stream.
  wk_wsq_options options{0.0, ppi, comment ? comment->c_str() : nullptr};
  std::uint8_t *stream = nullptr;
  std::size_t size = 0;
  double bitrate = 0.0;
  {
    py::gil_scoped_release unlocked;
    check(wk_wsq_encode_to_size(view->image.pixels, view->image.width, view->image.height, view->image.stride,
                                &options, max_bytes, &stream, &size, &bitrate));
  }
  py::bytes result = take_bytes(stream, size);
  return py::make_tuple(result, bitrate);
}

// (array, format name, ppi, comment, truncated)
py::tuple read_memory(const py::object &data, const std::optional<std::string> &format_name, std::uint64_t max_pixels,
                      int threads, bool allow_truncated, int type8_width, int type8_height, int type8_compression) {
  Bytes bytes(data);
  const wk_format *format = format_named(format_name);
  // Without a name the format is looked up from the content alone, as there is no path whose
  // extension could help. It may remain null; the library is then given null, and a successful
  // read reports an empty format name.
  if (format == nullptr) format = wk_format_by_content(bytes.data(), bytes.size());
  const wk_read_options options =
      read_options(max_pixels, threads, allow_truncated, type8_width, type8_height, type8_compression, 0);
  wk_image image{};
  int truncated = 0;
  {
    py::gil_scoped_release unlocked;
    check(wk_read_memory(bytes.data(), bytes.size(), format, &options, &image, &truncated));
  }
  py::tuple result = image_result(image, truncated);
  // Slips the format name in as the second item: result holds the array, ppi, comment and
  // truncated flag at 0 to 3, which end up at 0, 2, 3 and 4.
  return py::make_tuple(result[0], format != nullptr ? format->name : "", result[1], result[2], result[3]);
}

py::tuple read_file(const std::string &path, const std::optional<std::string> &format_name, std::uint64_t max_pixels,
                    int threads, bool allow_truncated, std::uint64_t max_file_bytes) {
  // Resolved before the file is touched, so an unknown format name fails first and its error
  // carries no filename.
  const wk_format *format = format_named(format_name);
  const wk_read_options options = read_options(max_pixels, threads, allow_truncated, 0, 0, 0, max_file_bytes);
  wk_image image{};
  int truncated = 0;
  {
    py::gil_scoped_release unlocked;
    // Looking into the file can block on a slow disk, so it happens without the GIL; file_format
    // uses no Python objects.
    if (format == nullptr) format = file_format(path);
    check(wk_read_file(path.c_str(), format, &options, &image, &truncated), path);
  }
  py::tuple result = image_result(image, truncated);
  return py::make_tuple(result[0], format != nullptr ? format->name : "", result[1], result[2], result[3]);
}

py::bytes read_file_bytes(const std::string &path, std::uint64_t max_bytes) {
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  {
    py::gil_scoped_release unlocked;
    // The path goes along with the status so that the Python error can name the file.
    check(wk_read_file_bytes(path.c_str(), max_bytes, &data, &size), path);
  }
  return take_bytes(data, size);
}

void write_file_bytes(const std::string &path, const py::object &data) {
  Bytes bytes(data);
  // Declared after bytes on purpose: locals are destroyed in reverse order, so the GIL is back
  // before the buffer view is released.
  py::gil_scoped_release unlocked;
  check(wk_write_file_bytes(path.c_str(), bytes.data(), bytes.size()), path);
}

py::bytes write_memory(const py::buffer &buffer, const std::string &format_name, double bitrate, int ppi,
                       const std::optional<std::string> &comment, int type8_compression, int threads) {
  auto view = pixel_view(buffer);
  // A name is mandatory here, as memory has no path to judge by, so format is never null after
  // this line.
  const wk_format *format = format_named(format_name);
  const wk_write_options options = write_options(bitrate, ppi, comment, type8_compression, threads);
  std::uint8_t *data = nullptr;
  std::size_t size = 0;
  {
    py::gil_scoped_release unlocked;
    check(wk_write_memory(&view->image, format, &options, &data, &size));
  }
  return take_bytes(data, size);
}

void write_file(const std::string &path, const py::buffer &buffer, const std::optional<std::string> &format_name,
                double bitrate, int ppi, const std::optional<std::string> &comment, int type8_compression,
                int threads) {
  auto view = pixel_view(buffer);
  // Without a name format stays null, and the choice is left to wk_write_file, which has the path.
  const wk_format *format = format_named(format_name);
  const wk_write_options options = write_options(bitrate, ppi, comment, type8_compression, threads);
  // Must stay below view: the GIL has to be held again when the pixel buffer is released.
  py::gil_scoped_release unlocked;
  check(wk_write_file(path.c_str(), &view->image, format, &options), path);
}

// The format must not be null. Both callers see to that: formats() stays below the count, and
// find_format goes through format_named, which throws for an unknown name.
py::dict format_entry(const wk_format *format) {
  py::dict entry;
  entry["name"] = format->name;
  entry["description"] = format->description;
  entry["extensions"] = format->extensions;
  entry["flags"] = format->flags;
  return entry;
}

py::list formats() {
  py::list result;
  for (int index = 0; index < wk_format_count(); ++index) result.append(format_entry(wk_format_at(index)));
  return result;
}

py::object format_of(const py::object &data) {
  Bytes bytes(data);
  const wk_format *format = wk_format_by_content(bytes.data(), bytes.size());
  // Content that no format recognises gives None, unlike read_memory, which reports an empty name.
  return format == nullptr ? py::object(py::none()) : py::object(py::str(format->name));
}

// An opened transaction; any number of threads may read it at once.
class Transaction {
 public:
  explicit Transaction(const py::object &data) {
    Bytes bytes(data);
    wk_ansi_nist_transaction *opened = nullptr;
    {
      py::gil_scoped_release unlocked;
      check(wk_ansi_nist_open(bytes.data(), bytes.size(), &opened));
    }
    // Ownership is taken only after a successful open; a failing one throws from the constructor,
    // and no Transaction comes into being.
    transaction_.reset(opened);
  }

  int record_count() const { return wk_ansi_nist_record_count(transaction_.get()); }

  // (status, index of the record the walk could not read, or -1)
  py::tuple damage() const {
    // The status is returned, not raised, so that a caller can learn of the damage and still use
    // the records that were read.
    int record = -1;
    const int status = wk_ansi_nist_damage(transaction_.get(), &record);
    return py::make_tuple(status, record);
  }

  py::dict record(int index) const {
    wk_ansi_nist_record record{};
    // The index is not tested here; a failing status from the library becomes the Python
    // exception.
    check(wk_ansi_nist_record_at(transaction_.get(), index, &record));
    py::dict result;
    result["type"] = record.type;
    result["idc"] = record.idc;
    result["offset"] = record.offset;
    result["length"] = record.length;
    result["has_image"] = record.has_image != 0;
    result["width"] = record.width;
    result["height"] = record.height;
    result["bits_per_pixel"] = record.bits_per_pixel;
    result["compression"] = std::string(record.compression);
    result["ppi"] = record.ppi;
    result["position"] = record.position;
    // Given as a number instead of being raised, so a record is still described when there is a
    // problem with its image.
    result["image_status"] = record.image_status;
    return result;
  }

  // [(number, short name or None, value)]
  py::list fields(int index) const {
    int count = 0;
    check(wk_ansi_nist_field_count(transaction_.get(), index, &count));
    py::list result;
    for (int at = 0; at < count; ++at) {
      wk_ansi_nist_field field{};
      check(wk_ansi_nist_field_at(transaction_.get(), index, at, &field));
      // The name may be null and then shows as None. The value is taken by its length, so neither
      // separators nor zero bytes inside it end the text early.
      result.append(py::make_tuple(field.number, text(field.name), text(field.value, field.length)));
    }
    return result;
  }

  py::tuple read_image(int index, std::uint64_t max_pixels, int threads, bool allow_truncated) const {
    const wk_read_options options = read_options(max_pixels, threads, allow_truncated, 0, 0, 0, 0);
    wk_image image{};
    int truncated = 0;
    {
      py::gil_scoped_release unlocked;
      check(wk_ansi_nist_read_image(transaction_.get(), index, &options, &image, &truncated));
    }
    return image_result(image, truncated);
  }

 private:
  // Lets unique_ptr close the transaction when the Python object dies. It is not called for a null
  // pointer.
  struct Close {
    void operator()(wk_ansi_nist_transaction *transaction) const { wk_ansi_nist_close(transaction); }
  };
  std::unique_ptr<wk_ansi_nist_transaction, Close> transaction_;
};

}  // namespace

PYBIND11_MODULE(_whorlkit, m) {
  m.doc() = "Whorlkit's C interface; use the whorlkit package, which wraps it.";
  py::register_exception_translator([](std::exception_ptr pending) {
    try {
      // Only Failure is caught. Other exceptions leave the translator again, which is how pybind11
      // passes them on to the next one registered.
      if (pending) std::rethrow_exception(pending);
    } catch (const Failure &failure) {
      raise_failure(failure);
    }
  });

  m.def("version", [] { return std::string(wk_version()); });
  m.def("status_message", [](int status) { return std::string(wk_status_message(status)); });
  m.def("wsq_implementation_number", wk_wsq_implementation_number);
  m.def("reduced_size", [](int width, int height, int level) {
    int reduced_width = 0, reduced_height = 0;
    check(wk_wsq_reduced_size(width, height, level, &reduced_width, &reduced_height));
    // Width comes first here, while the array from decode has the shape (height, width).
    return py::make_tuple(reduced_width, reduced_height);
  });
  // Arguments have names but no defaults, here and in the functions below, so the Python caller
  // has to supply each value.
  m.def("decode", decode, py::arg("data"), py::arg("max_pixels"), py::arg("threads"), py::arg("level"),
        py::arg("allow_truncated"));
  m.def("read_header", read_header, py::arg("data"));
  m.def("comments", comments, py::arg("data"));
  m.def("encode", encode, py::arg("pixels"), py::arg("bitrate"), py::arg("ppi"), py::arg("comment"),
        py::arg("threads"));
  m.def("encode_to_size", encode_to_size, py::arg("pixels"), py::arg("max_bytes"), py::arg("ppi"),
        py::arg("comment"));
  m.def("read_memory", read_memory, py::arg("data"), py::arg("format"), py::arg("max_pixels"), py::arg("threads"),
        py::arg("allow_truncated"), py::arg("type8_width"), py::arg("type8_height"), py::arg("type8_compression"));
  m.def("read_file", read_file, py::arg("path"), py::arg("format"), py::arg("max_pixels"), py::arg("threads"),
        py::arg("allow_truncated"), py::arg("max_file_bytes"));
  m.def("read_file_bytes", read_file_bytes, py::arg("path"), py::arg("max_bytes"));
  m.def("write_file_bytes", write_file_bytes, py::arg("path"), py::arg("data"));
  m.def("write_memory", write_memory, py::arg("pixels"), py::arg("format"), py::arg("bitrate"), py::arg("ppi"),
        py::arg("comment"), py::arg("type8_compression"), py::arg("threads"));
  m.def("write_file", write_file, py::arg("path"), py::arg("pixels"), py::arg("format"), py::arg("bitrate"),
        py::arg("ppi"), py::arg("comment"), py::arg("type8_compression"), py::arg("threads"));
  m.def("formats", formats);
  // The string always arrives as a present name, so an unknown or empty one raises instead of
  // yielding a null format.
  m.def("find_format", [](const std::string &name) { return format_entry(format_named(name)); }, py::arg("name"));
  m.def("format_of", format_of, py::arg("data"));
  m.def("is_transaction", [](const py::object &data) {
    Bytes bytes(data);
    return wk_ansi_nist_is_transaction(bytes.data(), bytes.size()) != 0;
  });

  py::class_<Transaction>(m, "Transaction")
      .def(py::init<const py::object &>(), py::arg("data"))
      .def("record_count", &Transaction::record_count)
      .def("damage", &Transaction::damage)
      .def("record", &Transaction::record, py::arg("index"))
      .def("fields", &Transaction::fields, py::arg("index"))
      .def("read_image", &Transaction::read_image, py::arg("index"), py::arg("max_pixels"), py::arg("threads"),
           py::arg("allow_truncated"));

  m.attr("DEFAULT_MAX_PIXELS") = py::int_(WK_DEFAULT_MAX_PIXELS);
  m.attr("MAX_REDUCTION") = WK_WSQ_MAX_REDUCTION;
  // Cast to plain integers so that Python can test them as bits against the "flags" value of a
  // format entry.
  m.attr("FORMAT_READ") = static_cast<unsigned>(WK_FORMAT_READ);
  m.attr("FORMAT_WRITE") = static_cast<unsigned>(WK_FORMAT_WRITE);
  m.attr("FORMAT_OPTION_BITRATE") = static_cast<unsigned>(WK_FORMAT_OPTION_BITRATE);
  m.attr("FORMAT_OPTION_PPI") = static_cast<unsigned>(WK_FORMAT_OPTION_PPI);
  m.attr("FORMAT_OPTION_COMMENT") = static_cast<unsigned>(WK_FORMAT_OPTION_COMMENT);
  m.attr("FORMAT_OPTION_TYPE8") = static_cast<unsigned>(WK_FORMAT_OPTION_TYPE8);
  m.attr("FORMAT_COLOUR") = static_cast<unsigned>(WK_FORMAT_COLOUR);
}
