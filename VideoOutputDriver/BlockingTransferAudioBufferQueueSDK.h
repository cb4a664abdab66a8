// The free SDK audio blocks: a stop waits on it until every block whose copy was still running has come back.
#pragma once

#include "TransferAudioBufferQueueSDK.h"

using BlockingTransferAudioBufferQueueSDKBase =
    com_velnor_kdt_VideoOutput::BlockingQueueOf<com_velnor_kdt_TransferAudioBufferQueueSDK>;

class com_velnor_kdt_BlockingTransferAudioBufferQueueSDK : public BlockingTransferAudioBufferQueueSDKBase {
    OSDeclareDefaultStructors(com_velnor_kdt_BlockingTransferAudioBufferQueueSDK)
};
