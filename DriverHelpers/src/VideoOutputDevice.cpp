// Metaclass of the abstract VideoOutput nub base.
#include <DriverHelpers/VideoOutputDevice.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_VideoOutputDevice, IOService)
