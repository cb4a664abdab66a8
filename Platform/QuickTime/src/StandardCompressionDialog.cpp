// The settings dialog: OK (1), Cancel (2), a heading (3), Options (4: the chosen compressor's own dialog), then one
// radio button per installed compressor.
#include "StandardCompressionDialog.h"

#include <QuickTime/Dialogs.h>

#include <algorithm>
#include <string>
#include <vector>

namespace QuickTimeLayer {

namespace {

// Builds a modal dialog at run time from the image compressors installed on the system and returns
// the user's pick. The compressor list drives the whole exchange: its order fixes the radio
// buttons and the index held as the current choice, so an item number minus kFirstCompressor is an
// index into it. Edits go to a local copy of the settings and reach the caller's choice only after
// OK. These numbers must match the order in which itemList adds its items.
constexpr DialogItemIndex kOK = 1, kCancel = 2, kOptions = 4, kFirstCompressor = 5;

struct Compressor {
    CodecType type;
    std::string name;
};

// The zeros in the search description match any subtype and manufacturer; passing the last
// component found continues the search after it.
std::vector<Compressor> installedCompressors()
{
    std::vector<Compressor> found;
    ComponentDescription looking{kImageCompressorType, 0, 0, 0, 0};
    for (Component c = FindNextComponent(nullptr, &looking); c; c = FindNextComponent(c, &looking)) {
        ComponentDescription description{};
        Handle name = NewHandle(0);
        GetComponentInfo(c, &description, name, nullptr, nullptr);
        // The name is a Pascal string, a length byte followed by the text. An empty handle has no
        // length byte to read, so it gives an empty name.
        std::string text = GetHandleSize(name) > 0 ? std::string(*name + 1, static_cast<unsigned char>(**name)) : "";
        DisposeHandle(name);
        found.push_back(Compressor{description.componentSubType, text});
    }
    return found;
}

// Appends one item in the item list's binary form: 14 bytes of placeholder, box, type and text
// length, then the text, padded so that the next item starts at an even offset. "Compression
// type:" has 17 characters, so its 31 bytes become 32.
void addItem(std::vector<uint8_t>& list, Rect box, uint8_t type, const std::string& text)
{
    list.insert(list.end(), 4, 0);
    for (int16_t v : {box.top, box.left, box.bottom, box.right}) {
        list.push_back(static_cast<uint8_t>(v >> 8));
        list.push_back(static_cast<uint8_t>(v));
    }
    list.push_back(type);
    list.push_back(static_cast<uint8_t>(std::min<size_t>(text.size(), 255)));
    list.insert(list.end(), text.begin(), text.begin() + static_cast<long>(std::min<size_t>(text.size(), 255)));
    if (list.size() & 1)
        list.push_back(0);
}

Handle itemList(const std::vector<Compressor>& compressors)
{
    std::vector<uint8_t> list(2);
    // The header stores the count minus one. Three compressors make 7 items, stored as 6, with
    // radio buttons at 36, 60 and 84 and the push buttons at 60 + 72 = 132.
    size_t count = 4 + compressors.size();
    list[0] = static_cast<uint8_t>((count - 1) >> 8);
    list[1] = static_cast<uint8_t>(count - 1);
    int16_t bottom = static_cast<int16_t>(60 + 24 * compressors.size());
    addItem(list, Rect{bottom, 220, static_cast<int16_t>(bottom + 20), 300}, kButtonDialogItem, "OK");
    addItem(list, Rect{bottom, 120, static_cast<int16_t>(bottom + 20), 200}, kButtonDialogItem, "Cancel");
    addItem(list, Rect{10, 10, 30, 300}, kStaticTextDialogItem, "Compression type:");
    addItem(list, Rect{bottom, 10, static_cast<int16_t>(bottom + 20), 100}, kButtonDialogItem, "Options...");
    for (size_t i = 0; i < compressors.size(); ++i) {
        int16_t top = static_cast<int16_t>(36 + 24 * i);
        addItem(list, Rect{top, 20, static_cast<int16_t>(top + 20), 300}, kRadioButtonDialogItem, compressors[i].name);
    }
    Handle handle = nullptr;
    PtrToHand(list.data(), &handle, static_cast<long>(list.size()));
    return handle;
}

void select(DialogRef dialog, size_t count, size_t chosen)
{
    for (size_t i = 0; i < count; ++i) {
        ControlRef radio = nullptr;
        GetDialogItemAsControl(dialog, static_cast<DialogItemIndex>(kFirstCompressor + i), &radio);
        SetControlValue(radio, i == chosen);
    }
}

// The compressor's own dialog over its settings; they change only when it answers noErr.
void requestCodecSettings(CodecType type, std::vector<uint8_t>& settings)
{
    ComponentDescription looking{kImageCompressorType, type, 0, 0, 0};
    ComponentInstance compressor = nullptr;
    Component component = FindNextComponent(nullptr, &looking);
    if (!component || OpenAComponent(component, &compressor) != noErr)
        return;
    Handle handle = NewHandle(static_cast<Size>(settings.size()));
    if (handle) {
        std::copy(settings.begin(), settings.end(), *handle);
        if (!settings.empty())
            ImageCodecSetSettings(compressor, handle);
        Rect where{0, 0, 0, 0};
        // The compressor may have resized the handle, so the size is read again here.
        if (ImageCodecRequestSettings(compressor, handle, &where, nullptr) == noErr && IsHandleValid(handle))
            settings.assign(*handle, *handle + GetHandleSize(handle));
        DisposeHandle(handle);
    }
    CloseComponent(compressor);
}

}  // namespace

OSErr runStandardCompressionDialog(StandardCompressionChoice& choice)
{
    std::vector<Compressor> compressors = installedCompressors();
    Handle items = itemList(compressors);
    Rect bounds{0, 0, static_cast<int16_t>(90 + 24 * compressors.size()), 320};
    // \x14 is the length byte, 20. The literal is split because C is a hex digit and would
    // otherwise be read as part of the escape.
    unsigned char title[] = "\x14"
                            "Compression Settings";
    DialogRef dialog = items ? NewDialog(nullptr, &bounds, title, false, 0, nullptr, false, 0, items) : nullptr;
    DisposeHandle(items);
    if (!dialog)
        return memFullErr;
    // The first compressor stands in when the caller's type is not installed; if several share the
    // type, the last one wins.
    size_t chosen = 0;
    for (size_t i = 0; i < compressors.size(); ++i)
        if (compressors[i].type == choice.codecType)
            chosen = i;
    select(dialog, compressors.size(), chosen);
    SetDialogDefaultItem(dialog, kOK);
    SetDialogCancelItem(dialog, kCancel);
    std::vector<uint8_t> settings = choice.codecSettings;
    DialogItemIndex hit = 0;
    while (hit != kOK && hit != kCancel) {
        ModalDialog(nullptr, &hit);
        // For items below kFirstCompressor this wraps to a huge value, so it counts only together
        // with the test on hit.
        size_t picked = static_cast<size_t>(hit - kFirstCompressor);
        if (hit >= kFirstCompressor && picked < compressors.size()) {
            if (picked != chosen)
                settings.clear();
            select(dialog, compressors.size(), chosen = picked);
        } else if (hit == kOptions && !compressors.empty()) {
            requestCodecSettings(compressors[chosen].type, settings);
        } else if (hit == 0) {
            hit = kCancel;  // the dialog went away
        }
    }
    DisposeDialog(dialog);
    // With no compressors there is no index to read below, so even OK counts as a cancel.
    if (hit == kCancel || compressors.empty())
        return scUserCancelled;
    choice.codecType = compressors[chosen].type;
    choice.codecSettings = settings;
    return noErr;
}

}  // namespace QuickTimeLayer
