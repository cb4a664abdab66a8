// One frame on its way to the outputs: its record, where each output has got with it, and the board buffers it
// holds.
#pragma once

#include "VideoOutputTypes.h"

namespace com_velnor_kdt_VideoOutput {

// The cadence of one frame on one output.
enum ProcessMethodEnum : uint32_t {
    kProcessBufferInterlaced = 0,
    kProcessBufferReverseInterlaced = 1,
    kProcessBufferThreeFields = 2,
    kProcessBufferReverseThreeFields = 3,
    kProcessBufferProgressive = 4,
};

}  // namespace com_velnor_kdt_VideoOutput

struct com_velnor_kdt_PlayBuffer : com_velnor_kdt_VideoOutput::QueueLinks {
    VideoBuffer frame;
    com_velnor_kdt_VideoOutput::ProcessInfo mainProcessInfo;
    com_velnor_kdt_VideoOutput::ProcessInfo secondaryProcessInfo;
    com_velnor_kdt_VideoOutput::ProcessMethodEnum mainMethod;
    com_velnor_kdt_VideoOutput::ProcessMethodEnum secondaryMethod;
    com_velnor_kdt_VideoOutput::LocalAddress* hdBuffer;
    com_velnor_kdt_VideoOutput::LocalAddress* mainBuffer;
    com_velnor_kdt_VideoOutput::LocalAddress* secondaryBuffer;

    const VideoBuffer& getVideoBuffer() const { return frame; }
};
