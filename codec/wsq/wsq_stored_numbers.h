// Library-wide record of the encoder and implementation numbers of the last
// WSQ stream read, kept for the file interface and the in-memory decoder.
#pragma once

namespace whorlkit::wsq {

void reset_stored_numbers();
void store_numbers(int encoder, int implementation);

}  // namespace whorlkit::wsq
