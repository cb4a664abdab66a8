// Metaclass of the abstract AvcCodec nub base.
#include <DriverHelpers/AvcCodecDevice.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_AvcCodecDevice, IOService)
