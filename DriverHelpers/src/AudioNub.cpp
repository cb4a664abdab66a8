// Metaclass of the abstract Audio nub base.
#include <DriverHelpers/AudioNub.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_AudioNub, IOService)
