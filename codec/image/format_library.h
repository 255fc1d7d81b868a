// Format libraries (libtiff, OpenJPEG, ...) are opened on first use, so that
// a program that never reads or writes their formats does not pay the
// dynamic loader for them and their own dependencies at start-up. Each
// library has one table of the functions its format unit calls; the unit
// calls through the table whether it was filled by dlopen/dlsym at run time
// or with the functions linked at build time
// (WHORLKIT_LOAD_FORMAT_LIBRARIES_AT_RUN_TIME off, e.g. for WebAssembly).
#pragma once

namespace whorlkit::image {

// A format library being bound into a table. At run time it is opened by
// its exact soname (never a path or a development name); the handle stays
// open for the life of the process, as the table points into it.
class FormatLibrary {
 public:
  explicit FormatLibrary(const char *soname);
  // Sets `slot` to the function `name`; a missing one leaves the library
  // incomplete.
  template <typename Function>
  void bind(Function &slot, const char *name) {
    slot = reinterpret_cast<Function>(symbol(name));
    if (slot == nullptr) complete_ = false;
  }
  // True when the library was opened and has every function bound.
  bool complete() const { return complete_; }

 private:
  void *symbol(const char *name) const;
  void *handle_ = nullptr;
  bool complete_ = false;
};

}  // namespace whorlkit::image

// Fills the table field `name` (a function of the library): by name from the
// library opened at run time, or with the function linked at build time.
#if WHORLKIT_LOAD_FORMAT_LIBRARIES_AT_RUN_TIME
#define WHORLKIT_BIND_FUNCTION(name) library.bind(table.name, #name);
#else
#define WHORLKIT_BIND_FUNCTION(name) table.name = &::name;
#endif
// A table field of the function `name`'s own type.
#define WHORLKIT_FUNCTION_FIELD(name) decltype(&::name) name = nullptr;
