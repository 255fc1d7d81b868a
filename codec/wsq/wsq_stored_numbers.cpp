#include "wsq/wsq_stored_numbers.h"

#include "whorlkit.h"

namespace {
// Touched by one call at a time: the library is single-threaded by contract.
int g_encoder_number = 0;
int g_implementation_number = 0;
}  // namespace

namespace whorlkit::wsq {

void reset_stored_numbers() {
  g_encoder_number = 0;
  g_implementation_number = 0;
}

void store_numbers(int encoder, int implementation) {
  g_encoder_number = encoder;
  g_implementation_number = implementation;
}

}  // namespace whorlkit::wsq

extern "C" int get_wsq_implementation_number(void) { return g_implementation_number; }

extern "C" int wsq_build_implementation_number(void) { return WHORLKIT_WSQ_IMPLEMENTATION_NUMBER; }
