// Registry keys and texts by which user space finds the board's services and tells boxes apart.
#pragma once

namespace com_velnor_kdt_Quarnheim {

constexpr const char* kVelnorProductNameKey = "VelnorProductName";
constexpr const char* kVelnorSoftwareVersionKey = "VelnorSoftwareVersion";
constexpr const char* kVelnorUniqueIDKey = "VelnorUniqueID";
constexpr const char* kVersionOneInfoKey = "VersionOneInfo";
constexpr const char* kVersionOneInfoDevice = "I/O Device";

// Also stamped into the flash header by every firmware update.
constexpr const char* kVelnorSoftwareVersion = "2.6.2.0002";

constexpr const char* kDefaultProductName = "Velnor HL40";
constexpr const char* kDefaultSafeModeProductName = "Velnor HL40 (Safe mode)";

}  // namespace com_velnor_kdt_Quarnheim
