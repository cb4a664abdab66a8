// What the pane's code sends to the kernel, seen at the user-space IOKit calls it makes (the test binary wraps
// them at link time), and selectors a test makes the box refuse.
#pragma once

#include <IOKit/IOKitLib.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace SentSettings {

struct Call {
    uint32_t selector;
    std::vector<int64_t> inputs;
    bool operator==(const Call& other) const = default;
};

// The calls since the last clear, hardware-information and calibration queries left out.
std::vector<Call>& calls();
void clear();
// A refused selector answers kIOReturnBadArgument without reaching the box.
void refuse(std::set<uint32_t> selectors);
// The next hardware-information reads return this record (none: the box's own).
void fakeRecord(std::optional<std::vector<uint8_t>> record);
// Every open after the next `opens` ones fails, until -1 is set again.
void failOpenAfter(int opens);
std::string describe(const std::vector<Call>& calls);

}  // namespace SentSettings
