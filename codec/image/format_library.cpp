#include "image/format_library.h"

#if WHORLKIT_LOAD_FORMAT_LIBRARIES_AT_RUN_TIME
#include <dlfcn.h>
#endif

namespace whorlkit::image {

#if WHORLKIT_LOAD_FORMAT_LIBRARIES_AT_RUN_TIME
// RTLD_LOCAL: the library's names stay out of the process's global scope.
FormatLibrary::FormatLibrary(const char *soname)
    : handle_(dlopen(soname, RTLD_NOW | RTLD_LOCAL)), complete_(handle_ != nullptr) {}

void *FormatLibrary::symbol(const char *name) const { return handle_ != nullptr ? dlsym(handle_, name) : nullptr; }
#else
// Linked at build time: every function is there.
FormatLibrary::FormatLibrary(const char *) : complete_(true) {}

void *FormatLibrary::symbol(const char *) const { return nullptr; }
#endif

}  // namespace whorlkit::image
