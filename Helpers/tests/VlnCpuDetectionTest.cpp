// Processor counts.
#include "VlnCpuDetection.h"

#include <gtest/gtest.h>

#include <sched.h>

// Holds the detector to the kernel's affinity mask: the static core count must equal the
// processors this process may run on, not those the machine has.
TEST(VlnCpuDetection, CountsTheProcessorsOfTheAffinityMask)
{
    cpu_set_t mask;
    CPU_ZERO(&mask);
    ASSERT_EQ(sched_getaffinity(0, sizeof(mask), &mask), 0);
    EXPECT_EQ(VlnCpuDetection::GetNbOfCores(), CPU_COUNT(&mask));
}

TEST(VlnCpuDetection, CoresPerPackageIsAtLeastOne)
{
    VlnCpuDetection detection;
    EXPECT_GE(detection.GetNbOfCoresPerPhysical(), 1);
    EXPECT_FALSE(detection.m_bIsIntel && detection.m_bIsAmd);
}
