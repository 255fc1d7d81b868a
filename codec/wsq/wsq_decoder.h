// Internal steps of the WSQ decoder, shared with the stream inspector and
// the tests.
#pragma once

#include <cstdint>

#include "wsq/wsq_types.h"

namespace whorlkit::wsq {

// Resolution from the first NISTCOM comment before the first block; -1 when
// the stream has none.
int find_resolution(const unsigned char *data, int length, int &ppi);

int huffman_decode_data_mem(std::int16_t *coefficients, DecodeTables &tables, const SubbandTable &subbands,
                            int width, int height, ByteCursor &cursor);
int unquantize(float *image, const QuantizationTable &dqt, const SubbandTable &subbands, int width,
               const std::int16_t *coefficients);

}  // namespace whorlkit::wsq
