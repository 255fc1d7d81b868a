#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>

#include "wsq/wsq_cpu.h"

namespace whorlkit::wsq {
namespace {

constexpr std::array kLevels = {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2, SimdLevel::avx512};

TEST(SimdLevel, ChoiceNeverExceedsTheValueNorTheProcessor) {
  struct Case {
    const char *value;
    SimdLevel cpu;
    SimdLevel chosen;
  };
  const Case cases[] = {
      {nullptr, SimdLevel::avx512, SimdLevel::avx512},  // unset: the best
      {"", SimdLevel::avx2, SimdLevel::avx2},           // empty: the best
      {"avx1024", SimdLevel::avx2, SimdLevel::avx2},    // unknown: the best
      {"AVX2", SimdLevel::avx512, SimdLevel::avx512},   // names are lower case
      {"avx2 ", SimdLevel::avx512, SimdLevel::avx512},  // and whole
      {"avx512", SimdLevel::avx2, SimdLevel::avx2},     // lacking: the best below
      {"avx512", SimdLevel::sse2, SimdLevel::sse2},
      {"avx2", SimdLevel::scalar, SimdLevel::scalar},
      {"avx512", SimdLevel::avx512, SimdLevel::avx512},
      {"avx2", SimdLevel::avx512, SimdLevel::avx2},
      {"sse2", SimdLevel::avx512, SimdLevel::sse2},
      {"scalar", SimdLevel::avx512, SimdLevel::scalar},
      // The Arm level: scalar below it, the x86 levels beside it.
      {nullptr, SimdLevel::neon, SimdLevel::neon},
      {"neon", SimdLevel::neon, SimdLevel::neon},
      {"scalar", SimdLevel::neon, SimdLevel::scalar},
      {"avx512", SimdLevel::neon, SimdLevel::neon},  // another family's: the best
      {"sse2", SimdLevel::neon, SimdLevel::neon},
      {"neon", SimdLevel::avx512, SimdLevel::avx512},
      {"neon", SimdLevel::sse2, SimdLevel::sse2},
      {"neon", SimdLevel::scalar, SimdLevel::scalar},
  };
  for (const Case &c : cases)
    EXPECT_EQ(choose_simd_level(c.value, c.cpu), c.chosen)
        << (c.value ? c.value : "(unset)") << " on " << static_cast<int>(c.cpu);

  const char *const names[] = {"scalar", "sse2", "avx2", "avx512"};
  for (SimdLevel cpu : kLevels)
    for (std::size_t k = 0; k < kLevels.size(); ++k) {
      const SimdLevel chosen = choose_simd_level(names[k], cpu);
      EXPECT_LE(chosen, cpu) << names[k];
      EXPECT_LE(chosen, kLevels[k]) << names[k];
      EXPECT_EQ(chosen, std::min(cpu, kLevels[k])) << names[k];
    }
}

// Run under each WHORLKIT_SIMD value by CTest: the level the kernels take is
// the one chosen from the variable, and one the processor has.
TEST(SimdLevel, TheCodecTakesTheLevelChosenFromTheEnvironment) {
  EXPECT_LE(simd_level(), cpu_simd_level());
  EXPECT_EQ(simd_level(), choose_simd_level(std::getenv("WHORLKIT_SIMD"), cpu_simd_level()));
}

}  // namespace
}  // namespace whorlkit::wsq
