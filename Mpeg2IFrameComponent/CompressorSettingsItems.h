// The settings' items of the compressor's dialog, numbered from an offset (0 in its own dialog, the host's item
// count when embedded): radio pairs 2/3 (zigzag, alternate) and 5/6 (MPEG-2 ISO, custom rounding), control 7
// (DC precision) and check box 8 (force DCT frame).
#pragma once

#include "CompressorSettings.h"

#include <QuickTime/Dialogs.h>

namespace Mpeg2IFrameComponent {

class CompressorSettingsItems {
public:
    CompressorSettingsItems(DialogRef dialog, short itemOffset) : m_dialog(dialog), m_offset(itemOffset) {}

    void show(const SKvMpeg2CompressionOptions& settings) const;
    // A hit radio button turns its partner off; the check box toggles. Other items are not the settings'.
    void hit(short itemNumber) const;
    void read(SKvMpeg2CompressionOptions& settings) const;

private:
    SInt16 value(short item) const;
    void setValue(short item, SInt16 value) const;

    DialogRef m_dialog;
    short m_offset;
};

}  // namespace Mpeg2IFrameComponent
