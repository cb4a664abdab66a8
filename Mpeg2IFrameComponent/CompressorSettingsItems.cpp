// The settings' items of the compressor's dialog.
#include "CompressorSettingsItems.h"

#include <algorithm>

namespace Mpeg2IFrameComponent {

namespace {

// Moves compression settings into dialog controls and back, and keeps the controls consistent as
// they are clicked. The item numbers here are relative; m_offset shifts them to their place in the
// full dialog. show fills the controls, hit updates them after a click, and read collects the
// result; between those calls the controls themselves hold the state.
constexpr short kZigzag = 2, kAlternate = 3, kIsoRounding = 5, kCustomRounding = 6, kDcPrecision = 7,
                kForceDctFrame = 8;

}  // namespace

SInt16 CompressorSettingsItems::value(short item) const
{
    ControlRef control = nullptr;
    GetDialogItemAsControl(m_dialog, static_cast<DialogItemIndex>(m_offset + item), &control);
    // A missing control reads as 0, which read turns into scan 2, rounding 2, DC precision 1 and
    // progressive 0.
    return control ? GetControlValue(control) : 0;
}

void CompressorSettingsItems::setValue(short item, SInt16 value) const
{
    ControlRef control = nullptr;
    GetDialogItemAsControl(m_dialog, static_cast<DialogItemIndex>(m_offset + item), &control);
    if (control)
        SetControlValue(control, value);
}

void CompressorSettingsItems::show(const SKvMpeg2CompressionOptions& settings) const
{
    // Each pair is set from one test, so exactly one button is on; a scan mode other than 1 shows
    // as Alternate and is read back as 2.
    setValue(kZigzag, settings.scanMode == 1);
    setValue(kAlternate, settings.scanMode != 1);
    setValue(kIsoRounding, settings.quantScaleMode == 1);
    setValue(kCustomRounding, settings.quantScaleMode != 1);
    setValue(kDcPrecision, static_cast<SInt16>(settings.intraDcPrecision));
    setValue(kForceDctFrame, settings.progressive != 0);
}

void CompressorSettingsItems::hit(short itemNumber) const
{
    // With an offset of 10, dialog item 12 is kZigzag; items belonging to others match no case and
    // are ignored.
    switch (itemNumber - m_offset) {
    case kZigzag:
    case kAlternate:
        // Both buttons are set from the item clicked, so clicking the one already on leaves it on.
        setValue(kZigzag, itemNumber - m_offset == kZigzag);
        setValue(kAlternate, itemNumber - m_offset == kAlternate);
        break;
    case kIsoRounding:
    case kCustomRounding:
        setValue(kIsoRounding, itemNumber - m_offset == kIsoRounding);
        setValue(kCustomRounding, itemNumber - m_offset == kCustomRounding);
        break;
    // Unlike the paired buttons, this one toggles on its own current value.
    case kForceDctFrame: setValue(kForceDctFrame, !value(kForceDctFrame)); break;
    default: break;
    }
}

void CompressorSettingsItems::read(SKvMpeg2CompressionOptions& settings) const
{
    settings.scanMode = value(kZigzag) ? 1 : 2;
    // Only the first button of the pair is consulted, which suffices while show and hit keep the
    // two opposite.
    settings.quantScaleMode = value(kIsoRounding) ? 1 : 2;
    // The control takes any number; the stream's field holds 8 to 11 bits only.
    settings.intraDcPrecision = static_cast<uint32_t>(std::clamp<SInt16>(value(kDcPrecision), 1, 4));
    settings.progressive = value(kForceDctFrame) ? 1 : 0;
}

}  // namespace Mpeg2IFrameComponent
