// The queue of SDK audio blocks.
#include "TransferAudioBufferQueueSDK.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_TransferAudioBufferQueueSDK, TransferAudioBufferQueueSDKBase)
