/*
 * Whorlkit: WSQ fingerprint image codec, raster image formats, Group 4
 * facsimile coding, Type-8 signature images and ANSI/NIST-ITL transactions.
 *
 * Umbrella header: C and C++. The buffers and objects the library hands
 * out are released with its own functions: wk_free for data, wk_image_free
 * for pictures, wk_wsq_description_free for WSQ descriptions and
 * wk_ansi_nist_close for transactions; never with free. Programs written
 * against the older functions include whorlkit/compat.h.
 */
#ifndef WHORLKIT_H
#define WHORLKIT_H

#include "whorlkit/wk.h"
#include "whorlkit/ansi_nist.h"

#endif /* WHORLKIT_H */
