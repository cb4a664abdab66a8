// Replaying the user's stored settings into every box whose user-settings service is published.
#pragma once

#include <IOKit/IOKitLib.h>

#include <QuarnheimDriver/HardwareInformationStruct.h>
#include "VlnDeviceFinder.h"

#include <string>

// The publish notification's callback; also called once at start-up for the boxes already present.
void DeviceStarted(void* refCon, io_iterator_t iterator);

// The service's "VelnorUniqueID", or empty.
std::string GetUniqueID(io_service_t service);
// Reads the box's 44-byte hardware information through its hardware-information service.
bool GetHardwareInformation(const std::string& uniqueID, com_velnor_kdt_Quarnheim::HardwareInformationStruct& record);
// Sends the nine sections of the box's settings domain, in the driver's order.
void ProcessBoard(const VlnDeviceInfo& device, bool isRackUnit, bool isLightEdition);
