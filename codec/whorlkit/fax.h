// The former path of whorlkit/compat/fax.h, for the units that still include
// it by that name (codec/image/file_io.cpp, wk_image.cpp, type8_format.cpp);
// to be removed once they include whorlkit/compat/fax.h. Not installed.
#pragma once
#include "whorlkit/compat/fax.h"
