// Processor counts for the codec: usable processors and cores per physical package.
#pragma once

class VlnCpuDetection {
public:
    // Processors this process may run on (its affinity mask), so a restricted process gets fewer workers.
    static int GetNbOfCores();
    // Cores per physical package as the processor reports it through CPUID; 1 when it does not say.
    int GetNbOfCoresPerPhysical();

    bool m_bIsIntel = false;
    bool m_bIsAmd = false;
};
