// The free SDK audio blocks: a stop waits on it until every block whose copy was still running has come back.
#include "BlockingTransferAudioBufferQueueSDK.h"

OSDefineMetaClassAndStructors(com_velnor_kdt_BlockingTransferAudioBufferQueueSDK,
                              BlockingTransferAudioBufferQueueSDKBase)
