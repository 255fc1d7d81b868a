// The encoder and implementation numbers of the last WSQ stream the older
// entries read (wsq_decode_stream, read_image_file), which
// get_wsq_implementation_number reports. Process-wide, inside the
// compatibility layer only.
#pragma once

namespace whorlkit::compat {

void reset_stored_numbers();
void store_numbers(int encoder, int implementation);

}  // namespace whorlkit::compat
