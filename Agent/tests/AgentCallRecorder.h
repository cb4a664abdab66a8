// Every scalar and structure call the agent makes, recorded on its way to the kernel (the test binary links the
// user-space IOKit's call functions wrapped).
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>
#include <string>
#include <vector>

struct RecordedCall {
    io_connect_t connect = 0;
    uint32_t selector = 0;
    std::vector<uint64_t> scalars;
    std::vector<uint8_t> structure;
    kern_return_t result = 0;
    bool structureCall = false;
};

namespace AgentCallRecorder {
void clear();
std::vector<RecordedCall> calls();
// The scalar calls only: what the settings replay sends.
std::vector<RecordedCall> scalarCalls();
// "selector(a,b)" per call, one line each, for whole-list comparisons.
std::string describe(const std::vector<RecordedCall>& calls);
}  // namespace AgentCallRecorder
