// The queue of SDK audio blocks.
#pragma once

#include "TransferAudioBufferSDK.h"
#include "VideoOutputQueue.h"

using TransferAudioBufferQueueSDKBase = com_velnor_kdt_VideoOutput::QueueOf<com_velnor_kdt_TransferAudioBufferSDK>;

// Makes the audio-block instance of QueueOf an IOKit class of its own; the queue behaviour comes
// from that base.
class com_velnor_kdt_TransferAudioBufferQueueSDK : public TransferAudioBufferQueueSDKBase {
    OSDeclareDefaultStructors(com_velnor_kdt_TransferAudioBufferQueueSDK)
};
