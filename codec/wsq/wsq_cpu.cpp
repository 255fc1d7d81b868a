#include "wsq/wsq_cpu.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace whorlkit::wsq {

SimdLevel choose_simd_level(const char *value, SimdLevel cpu_best) {
  if (value == nullptr) return cpu_best;
  const std::string_view name(value);
  SimdLevel asked;
  if (name == "scalar")
    asked = SimdLevel::scalar;
  else if (name == "sse2")
    asked = SimdLevel::sse2;
  else if (name == "avx2")
    asked = SimdLevel::avx2;
  else if (name == "avx512")
    asked = SimdLevel::avx512;
  else if (name == "neon")
    asked = SimdLevel::neon;
  else
    return cpu_best;
  // Every processor has scalar; no x86 processor has neon, no Arm one avx2.
  if (asked == SimdLevel::scalar) return asked;
  const auto is_arm = [](SimdLevel level) { return level == SimdLevel::neon; };
  if (is_arm(asked) != is_arm(cpu_best)) return cpu_best;
  return std::min(asked, cpu_best);
}

SimdLevel cpu_simd_level() {
#if defined(__x86_64__)
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return SimdLevel::avx512;
  // The 256-bit kernels use AVX instructions only, so AVX is enough for them.
  if (__builtin_cpu_supports("avx")) return SimdLevel::avx2;
  return SimdLevel::sse2;  // part of every x86-64 processor
#elif defined(__aarch64__)
  return SimdLevel::neon;  // part of every 64-bit Arm processor
#else
  return SimdLevel::scalar;
#endif
}

SimdLevel simd_level() {
  static const SimdLevel level = choose_simd_level(std::getenv("WHORLKIT_SIMD"), cpu_simd_level());
  return level;
}

}  // namespace whorlkit::wsq
