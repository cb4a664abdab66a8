// The kernel levels above SSE2 that this processor runs, for the tests that hold each to the SSE2 path's bits.
#pragma once

#include "Inline_asm.h"

#include <string>
#include <vector>

namespace com_velnor_kdt_SDK {

inline std::vector<SimdLevel> WideLevels()
{
    std::vector<SimdLevel> levels;
    for (SimdLevel level : {SimdLevel::Avx2, SimdLevel::Avx512}) {
        if (level <= KernelLevel())
            levels.push_back(level);
    }
    return levels;
}

inline std::string LevelName(SimdLevel level)
{
    return level == SimdLevel::Sse2 ? "SSE2" : level == SimdLevel::Avx2 ? "AVX2" : "AVX-512";
}

} // namespace com_velnor_kdt_SDK
