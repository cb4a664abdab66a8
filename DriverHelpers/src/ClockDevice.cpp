// Metaclass of the abstract Clock nub base.
#include <DriverHelpers/ClockDevice.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_ClockDevice, IOService)
