/*
 * Whorlkit's older function interface, kept for programs written against
 * it; new code uses whorlkit.h (whorlkit/wk.h).
 *
 * These functions behave as they always have: each returns its own status
 * numbers (0 or 1 on success, depending on the function), hands out buffers
 * the caller releases with free (or keeps result buffers of its own until
 * its next call, as each function says), and writes one fixed line to the
 * standard error stream for each failure. The WSQ settings of the file
 * interface (set_wsq_*, set_type8_parameters) and the implementation number
 * of the last stream read are process-wide: a program calling these
 * functions from several threads must serialise them itself. The wk_
 * functions neither read nor change any of this.
 */
#ifndef WHORLKIT_COMPAT_H
#define WHORLKIT_COMPAT_H

#include "whorlkit/export.h"
#include "whorlkit/compat/wsq.h"
#include "whorlkit/compat/image.h"
#include "whorlkit/compat/fax.h"

#endif /* WHORLKIT_COMPAT_H */
