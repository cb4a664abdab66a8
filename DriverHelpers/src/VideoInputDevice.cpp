// Metaclass of the abstract VideoInput nub base.
#include <DriverHelpers/VideoInputDevice.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_VideoInputDevice, IOService)
