// Processor counts from the affinity mask and from CPUID.
#include "VlnCpuDetection.h"

#include <cpuid.h>
#include <cstring>
#include <sched.h>
#include <unistd.h>

// Counts processors in two ways. GetNbOfCores asks the system, taking the affinity mask first and
// the configured count as a fallback, and returns at least 1. GetNbOfCoresPerPhysical asks CPUID
// and sets the vendor flags on the way, so they stay false until it has run.
int VlnCpuDetection::GetNbOfCores()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof(allowed), &allowed) == 0 && CPU_COUNT(&allowed) > 0)
        return CPU_COUNT(&allowed);
    long configured = sysconf(_SC_NPROCESSORS_CONF);
    return configured > 0 ? static_cast<int>(configured) : 1;
}

int VlnCpuDetection::GetNbOfCoresPerPhysical()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    __cpuid(0, eax, ebx, ecx, edx);
    unsigned highestBasic = eax;
    char vendor[13] = {};
    // CPUID returns the vendor text in the order EBX, EDX, ECX; the thirteenth byte stays zero as
    // terminator.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    m_bIsIntel = std::strcmp(vendor, "GenuineIntel") == 0;
    m_bIsAmd = std::strcmp(vendor, "AuthenticAMD") == 0;

    if (m_bIsIntel && highestBasic > 3) {
        __cpuid_count(4, 0, eax, ebx, ecx, edx);
        // The field holds the count minus one: 7 means 8.
        return static_cast<int>((eax >> 26) & 0x3F) + 1;
    }
    if (m_bIsAmd) {
        __cpuid(0x80000000, eax, ebx, ecx, edx);
        // Leaf 0x80000008 may be read only if the processor reports it.
        if (eax >= 0x80000008) {
            __cpuid(0x80000008, eax, ebx, ecx, edx);
            return static_cast<int>(ecx & 0xFF) + 1;
        }
    }
    return 1;
}
