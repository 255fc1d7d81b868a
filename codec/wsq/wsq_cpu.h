// What the processor offers, asked once: the codec's vector loops pick their
// width from it.
#pragma once

namespace whorlkit::wsq {

#if defined(__x86_64__)
inline bool cpu_has_avx() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
  }();
  return yes;
}

inline bool cpu_has_avx512f() {
  static const bool yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0;
  }();
  return yes;
}
#endif

}  // namespace whorlkit::wsq
