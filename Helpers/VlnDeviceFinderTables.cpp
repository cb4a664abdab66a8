// The kernel service-class names that programs look for.
#include "VlnDeviceFinder.h"

// Defines the class-name strings once, so that callers hand a finder a shared constant instead of
// spelling the text themselves. The pointers and the characters are both const and are set from
// literals at compile time, so the names can be read even from another file's static constructors.
// The header has to stay included here: a const at namespace scope has internal linkage unless an
// earlier extern declaration says otherwise, and without it the other files' references would not
// link.
const char* const g_registerAccessDeviceName = "com_velnor_kdt_RegisterAccessDevice";
const char* const g_clockDriverName = "com_velnor_kdt_ClockDriver";
const char* const g_videoOutputDriverName = "com_velnor_kdt_VideoOutputDriver";
const char* const g_videoInputDriverName = "com_velnor_kdt_VideoInputDriver";
const char* const g_userSettingsDeviceName = "com_velnor_kdt_HL40UserSettingsDevice";
const char* const g_firmwareUpdatesDeviceName = "com_velnor_kdt_FirmwareUpdateDevice";
const char* const g_hwInfoDeviceName = "com_velnor_kdt_HL40HardwareInformationDevice";
const char* const g_avcCodecDeviceName = "com_velnor_kdt_AvcCodecDriver";
const char* const g_zynHwInfoDeviceName = "com_velnor_kdt_ZynHardwareInformationDevice";
const char* const g_teskHwInfoDeviceName = "com_velnor_kdt_HL40TeskHardwareInformationDevice";
const char* const g_teskUserSettingsDeviceName = "com_velnor_kdt_HL40TeskUserSettingsDevice";
const char* const g_droviaHwInfoDeviceName = "com_velnor_kdt_DroviaHardwareInformationDevice";
const char* const g_droviaUserSettingsDeviceName = "com_velnor_kdt_DroviaUserSettingsDevice";
const char* const g_boardInformationDeviceName = "com_velnor_kdt_BoardInformationDevice";
const char* const g_ingestDeviceName = "com_velnor_kdt_IngestDriver";
// The text says Playback where the variable says playout.
const char* const g_playoutDeviceName = "com_velnor_kdt_PlaybackDriver";
const char* const g_liveMixerDeviceName = "com_velnor_kdt_LiveMixerDriver";
const char* const g_pinecrowHwInfoDeviceName = "com_velnor_kdt_PinecrowHardwareInformationDevice";
const char* const g_pinecrowUserSettingsDeviceName = "com_velnor_kdt_PinecrowUserSettingsDevice";
// Differs from g_clockDriverName's text only in its ending, Device against Driver.
const char* const g_clockDeviceName = "com_velnor_kdt_ClockDevice";
const char* const g_wysiwygDeviceName = "com_velnor_kdt_WYSIWYGDevice";
const char* const g_rgbLookupDeviceName = "com_velnor_kdt_RGBLookupDevice";
