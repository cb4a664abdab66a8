// One display mode of the QuickTime video output: a buffer video mode of one box, with the names and sizes that
// programs see in the display-mode list.
#pragma once

#include <IOKit/IOKitLib.h>
#include <QuickTime/QuickTime.h>

#include <string>
#include <vector>

struct SDisplayModeDescription {
    std::string productName;
    std::string name;          // product name, standard and format, as the list shows it
    io_service_t service = IO_OBJECT_NULL;  // the finder's
    uint32_t bufferModeIndex = 0;           // the driver's
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t standard = 0;     // com_velnor_kdt_DriverHelpers::VideoStandardEnum
    uint32_t format = 0;       // com_velnor_kdt_DriverHelpers::VideoFormatEnum
};

// The transfer codecs, by the video format they draw: '2vuy', 'v210', '2vuy', 'v210', 'raw '.
extern const ComponentDescription g_2vuyDecompressorDescription;
extern const ComponentDescription g_v210DecompressorDescription;
extern const ComponentDescription g_RawDecompressorDescription;
extern const ComponentDescription* const g_decompressorDescriptionLookup[5];

// The codec type that frames of this video format have, or 0 for a format outside the table.
CodecType codecTypeOfFormat(uint32_t format);

// The display-mode list: one 'qdmi' atom per mode, in order, numbered from 1. paramErr when a mode's transfer
// codec is not registered; on any error nothing is left allocated.
OSErr newDisplayModeList(const std::vector<SDisplayModeDescription>& modes, QTAtomContainer* list);
