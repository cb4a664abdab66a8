// The host's standard parameters and suites, handed out by name and version through the basic suite.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <atomic>
#include <string>

namespace PremiereHost {

PlayerStandardParms* standardParameters();
void setProcessorCount(uint32_t count);
// Blocks from newPtrClear not yet disposed, suites acquired and not released, segment handles and nodes held:
// for the log's last line.
int64_t blocksAlive();
int64_t suitesHeld();
int64_t segmentObjectsHeld();
// Text of the error suite's messages, for the log.
std::string utf8FromUTF16(const uint16_t* text, size_t limit);

}  // namespace PremiereHost
