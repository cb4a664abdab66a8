// Metaclass of the abstract RS422 nub base.
#include <DriverHelpers/RS422Device.h>

OSDefineMetaClassAndAbstractStructors(com_velnor_kdt_RS422Device, IOService)
