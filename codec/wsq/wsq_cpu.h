// Which vector path the codec's kernels take, decided once: the widest the
// processor offers, narrowed by WHORLKIT_SIMD for testing and benchmarking.
// Every width computes the same bytes.
#pragma once

namespace whorlkit::wsq {

// The x86 levels are ordered: one includes every one below it. neon, the
// 64-bit Arm level, stands beside them above scalar.
enum class SimdLevel { scalar, sse2, avx2, avx512, neon };

// `value` is the variable's text (null when unset). Unset, empty or unknown
// gives cpu_best; otherwise the level asked, lowered to cpu_best when the
// processor lacks it (a level of the other family gives cpu_best).
SimdLevel choose_simd_level(const char *value, SimdLevel cpu_best);

// The widest level this processor runs.
SimdLevel cpu_simd_level();

// cpu_simd_level() narrowed by WHORLKIT_SIMD, read at the first call.
SimdLevel simd_level();

}  // namespace whorlkit::wsq
