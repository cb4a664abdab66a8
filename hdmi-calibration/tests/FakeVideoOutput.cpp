// The video output and transfer codec registered for the pattern output tests.
#include "FakeVideoOutput.h"

#include <QuickTimeTesting/VideoOutputOverBase.h>

#include <cstring>

namespace {

// The entry points below are plain functions and are handed no pointer to the fake, so they reach
// it here. One fake lives at a time: a second would take over the calls of the first.
FakeVideoOutput* g_current = nullptr;

// Made for each opening of the output. base is the instance underneath, which gets every call that
// outputEntry passes on.
struct OutputInstance {
    ComponentInstance base = nullptr;
    char device[64];
};

// Big-endian, as QuickTime atoms hold numbers: 1920 (0x780) becomes 00 00 07 80.
void put32(uint8_t* p, uint32_t value)
{
    p[0] = uint8_t(value >> 24);
    p[1] = uint8_t(value >> 16);
    p[2] = uint8_t(value >> 8);
    p[3] = uint8_t(value);
}

void addMode(QTAtomContainer list, const FakeMode& mode)
{
    QTAtom atom = 0;
    // With id and index 0 QuickTime picks a free id and appends the atom, so the list keeps the
    // order of modes().
    QTInsertChild(list, kParentAtomIsContainer, kQTVODisplayModeItem, 0, 0, 0, nullptr, &atom);
    uint8_t dimensions[8], refresh[4], pixels[4];
    put32(dimensions, uint32_t(mode.width));
    put32(dimensions + 4, uint32_t(mode.height));
    // Fixed point with 16 fraction bits: 59.94 * 65536 is 3928227.84, stored as 3928227.
    put32(refresh, uint32_t(int32_t(mode.hz * 65536)));
    put32(pixels, 'HL40');
    // The length is the test's to choose: 8 gives both numbers, while 4 would leave the height
    // out.
    QTInsertChild(list, atom, kQTVODimensions, 1, 0, mode.dimensionsBytes, dimensions, nullptr);
    QTInsertChild(list, atom, kQTVORefreshRate, 1, 0, 4, refresh, nullptr);
    QTInsertChild(list, atom, kQTVOPixelType, 1, 0, 4, pixels, nullptr);
    QTInsertChild(list, atom, kQTVOName, 1, 0, long(mode.name.size()), mode.name.data(), nullptr);
}

ComponentResult outputEntry(ComponentParameters* params, Handle storage)
{
    auto* output = reinterpret_cast<OutputInstance*>(storage);
    // A FakeVideoOutput must be alive whenever a call arrives, since the pointer is not checked.
    FakeVideoOutput& fake = *FakeVideoOutput::current();
    switch (params->what) {
    case kComponentOpenSelect: return QuickTimeTesting::openOverBase<OutputInstance>(params);
    case kComponentCloseSelect: return QuickTimeTesting::closeOverBase(output);
    case kQTVideoOutputGetDisplayModeListSelect: {
        auto* list = reinterpret_cast<QTAtomContainer*>(params->params[0]);
        QTNewAtomContainer(list);
        for (const FakeMode& mode : fake.modes())
            addMode(*list, mode);
        return noErr;
    }
    case kQTVideoOutputSetDisplayModeSelect: {
        long mode = long(params->params[0]);
        // Noted before the refusal is looked up, so modesSet also holds the modes that were turned
        // down.
        fake.modesSet.push_back(mode);
        for (long refused : fake.refusedModes) {
            // Returns without calling the base, which therefore never learns of a refused mode.
            if (refused == mode)
                return -2010;
        }
        return DelegateComponentCall(params, output->base);
    }
    case kQTVideoOutputBeginSelect:
        // Counted before the base answers, so a Begin that fails there counts too.
        ++fake.begins;
        return DelegateComponentCall(params, output->base);
    case kQTVideoOutputEndSelect:
        ++fake.ends;
        return DelegateComponentCall(params, output->base);
    case kQTVideoOutputGetGWorldParametersSelect:
        return QuickTimeTesting::answerGWorldParameters(params, output->device, 68);
    default: return DelegateComponentCall(params, output->base);
    }
}

// The transfer codec: takes '2vuy' into the output's 'HL40' world and keeps each frame's bytes.
ComponentResult codecEntry(ComponentParameters* params, Handle)
{
    FakeVideoOutput& fake = *FakeVideoOutput::current();
    switch (params->what) {
    case kComponentOpenSelect:
        // openSequences falls again at each close and shows what is still open; sequencesBegun
        // only grows, so a test can tell a reused sequence from a new one.
        ++fake.openSequences;
        ++fake.sequencesBegun;
        return noErr;
    case kComponentCloseSelect:
        --fake.openSequences;
        return noErr;
    case kImageCodecPreDecompressSelect: {
        auto* p = reinterpret_cast<CodecDecompressParams*>(params->params[0]);
        // Takes only the pixel type that addMode gives its modes; a sequence aimed at any other
        // world is refused before a frame is drawn.
        return p->dstPixMap.pixelFormat == 'HL40' ? OSErr(noErr) : OSErr(-8961);
    }
    case kImageCodecBandDecompressSelect: {
        auto* p = reinterpret_cast<CodecDecompressParams*>(params->params[0]);
        // The bytes are copied, since the buffer is the caller's and may be refilled for the next
        // frame.
        fake.frames.emplace_back(reinterpret_cast<uint8_t*>(p->data), reinterpret_cast<uint8_t*>(p->data) + p->bufferSize);
        return noErr;
    }
    case kImageCodecFlushSelect: return noErr;
    // Unlike the output, the codec has no base to pass a call on to.
    default: return badComponentSelector;
    }
}

}  // namespace

FakeVideoOutput::FakeVideoOutput(std::vector<FakeMode> modes) : m_modes(std::move(modes))
{
    // Set before the components are registered, so that no call can find it null.
    g_current = this;
    ComponentDescription output{QTVideoOutputComponentType, 'fake', 'VLNV', 0, 0};
    m_output = RegisterComponent(&output, outputEntry, 0, nullptr, nullptr, nullptr);
    // An image decompressor whose subtype is the pixel format it reads, which is how QuickTime
    // finds it for '2vuy' pictures.
    ComponentDescription codec{'imdc', '2vuy', 'VLNV', 0, 0};
    m_codec = RegisterComponent(&codec, codecEntry, 0, nullptr, nullptr, nullptr);
}

FakeVideoOutput::~FakeVideoOutput()
{
    // Both components go before the pointer is cleared, in the reverse order of the constructor,
    // as their entry points depend on it.
    UnregisterComponent(m_output);
    UnregisterComponent(m_codec);
    g_current = nullptr;
}

// Null before the first fake is made and after the last is destroyed.
FakeVideoOutput* FakeVideoOutput::current()
{
    return g_current;
}
