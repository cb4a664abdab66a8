// The Standard Compression component: settings kept per instance, read and written as an atom container of
// big-endian records ('sptl', 'tprl', 'drat', 'pref' children of the root, and 'cdec': the chosen compressor's own
// settings as it gives them), and turned into session options.
#include "AtomTree.h"
#include "ByteOrder.h"
#include "ComponentCall.h"
#include "ComponentRegistry.h"
#include "StandardCompressionDialog.h"

#include <cstring>
#include <new>

namespace QuickTimeLayer {

namespace {

// Keeps one set of compression settings for an open component instance and carries it between
// plain structures, an atom container, session options and the dialog. entry allocates this record
// on open and deletes it on close, and the SC functions reach it through settingsOf. records and
// take are the two directions of the container format, so their field order and counts must change
// together. Settings read from a container or chosen in the dialog are gathered in a copy first,
// and the instance changes only once that has succeeded.
struct Settings {
    SCSpatialSettings spatial{'2vuy', nullptr, 24, codecNormalQuality};
    SCTemporalSettings temporal{0, 0, 0};
    SCDataRateSettings dataRate{0, 0, 0, 0};
    long preferences = 0;
    std::vector<uint8_t> codecSettings;  // the chosen compressor's own, empty when it has none
};

constexpr uint32_t kCodecSettingsType = 'cdec';
// Limits what a container may bring in as codec settings: 1048576 bytes.
constexpr size_t kMostCodecSettings = 1 << 20;

// The component type is checked first because the storage of another kind of component holds
// something else, and the cast would misread it. Null tells the callers to answer
// badComponentInstance.
Settings* settingsOf(ComponentInstance ci)
{
    ComponentDescription description{};
    Component component = GetComponentFromInstance(ci);
    if (!component || GetComponentInfo(component, &description, nullptr, nullptr, nullptr) != noErr
        || description.componentType != StandardCompressionType)
        return nullptr;
    return reinterpret_cast<Settings*>(GetComponentInstanceStorage(ci));
}

// Packs the values one after another, four bytes each: 1 and 24 become 00 00 00 01 00 00 00 18.
std::vector<uint8_t> fields(std::initializer_list<uint32_t> values)
{
    std::vector<uint8_t> bytes(values.size() * 4);
    size_t i = 0;
    for (uint32_t value : values)
        writeBig32(bytes.data() + 4 * i++, value);
    return bytes;
}

// Bytes beyond the last whole word are dropped: 14 bytes give 3 values. The exact length must
// therefore be checked on the data, as take does.
std::vector<uint32_t> readFields(const std::vector<uint8_t>& data)
{
    std::vector<uint32_t> values(data.size() / 4);
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = readBig32(data.data() + 4 * i);
    return values;
}

// Each record as its 32-bit fields: the spatial settings keep their type, depth and quality.
std::vector<std::pair<uint32_t, std::vector<uint8_t>>> records(const Settings& s)
{
    return {
        {scSpatialSettingsType,
            fields({s.spatial.codecType, static_cast<uint32_t>(s.spatial.depth), s.spatial.spatialQuality})},
        {scTemporalSettingsType,
            fields({s.temporal.temporalQuality, static_cast<uint32_t>(s.temporal.frameRate),
                static_cast<uint32_t>(s.temporal.keyFrameRate)})},
        {scDataRateSettingsType,
            fields({static_cast<uint32_t>(s.dataRate.dataRate), static_cast<uint32_t>(s.dataRate.frameDuration),
                s.dataRate.minSpatialQuality, s.dataRate.minTemporalQuality})},
        {scPreferenceFlagsType, fields({static_cast<uint32_t>(s.preferences)})},
        {kCodecSettingsType, s.codecSettings},
    };
}

// Takes one record into the settings; false when its size is not the record's.
bool take(Settings& s, uint32_t type, const std::vector<uint8_t>& data)
{
    // Codec settings pass through here too, but their case uses the raw bytes and not these words.
    std::vector<uint32_t> v = readFields(data);
    // Compares bytes, not words, so 14 bytes fail a count of 3. Each case asks this before it
    // touches v, which keeps the indexes in range.
    auto expect = [&](size_t count) { return data.size() == count * 4; };
    switch (type) {
    case scSpatialSettingsType:
        // Depths from 0 to 32 pass, so the narrowing to short below loses nothing.
        if (!expect(3) || static_cast<int32_t>(v[1]) < 0 || v[1] > 32)
            return false;
        // The second field is not part of the record and is reset to null.
        s.spatial = SCSpatialSettings{v[0], nullptr, static_cast<short>(v[1]), v[2]};
        return true;
    case scTemporalSettingsType:
        if (!expect(3))
            return false;
        // The casts bring back the sign that records cast away: 0xFFFFFFFF becomes -1 again.
        s.temporal = SCTemporalSettings{v[0], static_cast<Fixed>(v[1]), static_cast<int32_t>(v[2])};
        return true;
    case scDataRateSettingsType:
        if (!expect(4))
            return false;
        s.dataRate = SCDataRateSettings{static_cast<int32_t>(v[0]), static_cast<int32_t>(v[1]), v[2], v[3]};
        return true;
    case scPreferenceFlagsType:
        if (!expect(1))
            return false;
        s.preferences = static_cast<int32_t>(v[0]);
        return true;
    case kCodecSettingsType:
        if (data.size() > kMostCodecSettings)
            return false;
        s.codecSettings = data;
        return true;
    default: return true;  // another's record: kept by nobody, harmless
    }
}

ComponentResult entry(ComponentParameters* params, Handle storage)
{
    switch (params->what) {
    case kComponentOpenSelect: {
        // The non-throwing form turns a lack of memory into an error code for the component's
        // caller.
        auto* settings = new (std::nothrow) Settings;
        if (!settings)
            return memFullErr;
        // The pointer is only dressed as a handle to fit the storage slot; it must be freed with
        // delete, as the close case does, and not with DisposeHandle.
        SetComponentInstanceStorage(argumentOf<ComponentInstance>(params, 0), reinterpret_cast<Handle>(settings));
        return noErr;
    }
    case kComponentCloseSelect: delete reinterpret_cast<Settings*>(storage); return noErr;
    case kComponentVersionSelect: return 0x00010000;
    default: return badComponentSelector;
    }
}

}  // namespace

void registerStandardCompression(ComponentRegistry& registry)
{
    registry.add(ComponentDescription{StandardCompressionType, StandardCompressionSubType, 'appl', 0, 0}, entry,
        "Standard Compression", "Chooses a compressor and its settings", {});
}

}  // namespace QuickTimeLayer

using namespace QuickTimeLayer;

extern "C" {

// Copies out one structure chosen by type. No size is passed, so the caller's buffer must match
// the type asked for. The codec settings are not offered here; they travel by container.
ComponentResult SCGetInfo(ComponentInstance ci, OSType infoType, void* info)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    if (!info)
        return paramErr;
    switch (infoType) {
    case scSpatialSettingsType: memcpy(info, &s->spatial, sizeof s->spatial); return noErr;
    case scTemporalSettingsType: memcpy(info, &s->temporal, sizeof s->temporal); return noErr;
    case scDataRateSettingsType: memcpy(info, &s->dataRate, sizeof s->dataRate); return noErr;
    case scPreferenceFlagsType: memcpy(info, &s->preferences, sizeof s->preferences); return noErr;
    default: return badComponentSelector;
    }
}

// Replaces the whole structure of the given type, so a caller who wants to change one field gets
// the structure first, edits it and sets it back.
ComponentResult SCSetInfo(ComponentInstance ci, OSType infoType, void* info)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    if (!info)
        return paramErr;
    switch (infoType) {
    case scSpatialSettingsType: memcpy(&s->spatial, info, sizeof s->spatial); return noErr;
    case scTemporalSettingsType: memcpy(&s->temporal, info, sizeof s->temporal); return noErr;
    case scDataRateSettingsType: memcpy(&s->dataRate, info, sizeof s->dataRate); return noErr;
    case scPreferenceFlagsType: memcpy(&s->preferences, info, sizeof s->preferences); return noErr;
    default: return badComponentSelector;
    }
}

ComponentResult SCGetSettingsAsAtomContainer(ComponentInstance ci, QTAtomContainer* settings)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    if (!settings)
        return paramErr;
    *settings = nullptr;
    QTAtomContainer container = nullptr;
    OSErr error = QTNewAtomContainer(&container);
    if (error)
        return error;
    // Each record goes in as a child of the root with ID 1. Empty data is skipped, so an instance
    // without codec settings writes no such atom.
    for (auto& [type, data] : records(*s))
        if (!data.empty()
            && (error = QTInsertChild(container, kParentAtomIsContainer, static_cast<QTAtomType>(type), 1, 0,
                    static_cast<long>(data.size()), data.data(), nullptr)))
            break;
    // A half-filled container is thrown away, and the caller's pointer stays null.
    if (error) {
        QTDisposeAtomContainer(container);
        return error;
    }
    *settings = container;
    return noErr;
}

ComponentResult SCSetSettingsFromAtomContainer(ComponentInstance ci, QTAtomContainer settings)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    // The handle must be valid before its size and contents are read below.
    if (!IsHandleValid(settings))
        return paramErr;
    std::optional<AtomTree> tree
        = AtomTree::parse(reinterpret_cast<const uint8_t*>(*settings), static_cast<size_t>(GetHandleSize(settings)));
    if (!tree)
        return invalidAtomContainerErr;
    // Records are taken into a copy, so a bad one halfway leaves the instance as it was. A record
    // the container lacks keeps its present value.
    Settings taken = *s;
    // A nested container, or a known record of the wrong size or range, refuses the whole; a leaf
    // of an unknown type is passed over.
    for (const auto& child : tree->root().children)
        if (child->isContainer || !take(taken, child->type, child->data))
            return invalidAtomContainerErr;
    *s = taken;
    return noErr;
}

ComponentResult SCCopyCompressionSessionOptions(ComponentInstance ci, ICMCompressionSessionOptionsRef* outOptions)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    if (!outOptions)
        return paramErr;
    // From here on the options belong to the caller, and only a failure to create them is
    // returned.
    if (OSStatus error = ICMCompressionSessionOptionsCreate(nullptr, outOptions))
        return error;
    // Copied into a 32-bit variable so that the address and size passed below describe exactly
    // four bytes.
    int32_t rate = static_cast<int32_t>(s->dataRate.dataRate);
    // A zero frame rate means none was chosen, and the property is left unset. The value is passed
    // on in fixed point: 30 frames a second is 30 * 65536 = 1966080.
    if (s->temporal.frameRate)
        ICMCompressionSessionOptionsSetProperty(*outOptions, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_ExpectedFrameRate, sizeof s->temporal.frameRate,
            &s->temporal.frameRate);
    if (rate)
        ICMCompressionSessionOptionsSetProperty(*outOptions, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_AverageDataRate, sizeof rate, &rate);
    Handle settings = nullptr;
    // The property takes a handle, so the stored bytes are first copied into a new one. With
    // nothing stored, or when the copy fails, the property is left unset.
    if (!s->codecSettings.empty()
        && PtrToHand(s->codecSettings.data(), &settings, static_cast<long>(s->codecSettings.size())) == noErr) {
        // The value passed is the handle itself, so the size is that of a handle and not of the
        // settings in it.
        ICMCompressionSessionOptionsSetProperty(*outOptions, kQTPropertyClass_ICMCompressionSessionOptions,
            kICMCompressionSessionOptionsPropertyID_CompressorSettings, sizeof settings, &settings);
        // PtrToHand made this handle for the call above, and this function has to give it up.
        DisposeHandle(settings);
    }
    return noErr;
}

ComponentResult SCRequestSequenceSettings(ComponentInstance ci)
{
    Settings* s = settingsOf(ci);
    if (!s)
        return badComponentInstance;
    // The dialog edits this copy, in the order codec type, spatial quality, frame rate, data rate
    // and codec settings.
    StandardCompressionChoice choice{s->spatial.codecType, s->spatial.spatialQuality, s->temporal.frameRate,
        static_cast<int32_t>(s->dataRate.dataRate), s->codecSettings};
    // Any nonzero result returns before the copy back, so the instance keeps its former settings.
    OSErr result = runStandardCompressionDialog(choice);
    if (result)
        return result;
    // Only what the dialog offers is written back; depth, temporal quality, key frame rate, the
    // other data rate fields and the preferences stay as they were.
    s->spatial.codecType = choice.codecType;
    s->spatial.spatialQuality = choice.spatialQuality;
    s->temporal.frameRate = choice.frameRate;
    s->dataRate.dataRate = choice.dataRate;
    s->codecSettings = choice.codecSettings;
    return noErr;
}

}  // extern "C"
