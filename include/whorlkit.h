/*
 * Whorlkit: WSQ fingerprint image codec, raster image formats, Group 4
 * facsimile coding, Type-8 signature images and ANSI/NIST-ITL transactions.
 *
 * Umbrella header: C and C++. Buffers that the WSQ functions hand out are
 * allocated with malloc; the caller releases them with free.
 */
#ifndef WHORLKIT_H
#define WHORLKIT_H

#include "whorlkit/export.h"
#include "whorlkit/wsq.h"
#include "whorlkit/image.h"
#include "whorlkit/fax.h"
#include "whorlkit/wk.h"
#include "whorlkit/ansi_nist.h"

#endif /* WHORLKIT_H */
