// Decompression sequences: a sub-codec built on the base image decompressor gets one BeginBand, DrawBand (on a
// worker, through its work function) and EndBand per frame with the frame's time, drawing into a destination grown
// by its extend sizes; the decompressor of a destination it does not take is passed over; and the built-in
// decompressor decodes a ProRes frame into a '2vuy' world as FFmpeg does.
#include "FFmpeg.h"
#include "TestMovies.h"

#include <QuickTime/QuickTime.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

namespace {

// Runs decompression sequences through two decompressors: a sub-codec registered by the first
// test, and the built-in ProRes one. The component manager calls subCodecEntry with a selector; it
// answers a few itself and hands the rest to the base instance, which calls back through the
// target set at open. Begin-band records the frame's number, time and grown size, and draw-band
// relies on that size. The test reads the counters through g_last, which is valid only between
// open and close, so it must look before it ends the sequence.
struct SubCodec {
    ComponentInstance self = nullptr;
    ComponentInstance base = nullptr;
    OSType** wanted = nullptr;
    int begins = 0, draws = 0, ends = 0;
    std::thread::id drawThread;
    int32_t lastFrameNumber = 0;
    int64_t lastTime = -1;
    int drawnWidth = 0, drawnHeight = 0;
};

SubCodec* g_last = nullptr;

// The base's work function calls this with the refCon given at the work-function selector. Going
// through self, not straight to the drawing code, sends the call back into subCodecEntry as a
// draw-band selector.
ComponentResult drawBandDispatch(void* refCon, ImageSubCodecDecompressRecord* drp)
{
    return ImageCodecDrawBand(static_cast<SubCodec*>(refCon)->self, drp);
}

ComponentResult subCodecEntry(ComponentParameters* params, Handle storage)
{
    auto* codec = reinterpret_cast<SubCodec*>(storage);
    auto arg = [params](int i) { return (&params->params[0])[i]; };
    switch (params->what) {
    case kComponentOpenSelect: {
        // No storage has been set yet at open, so the pointer taken from the storage argument is
        // replaced here and stored for later calls.
        codec = new SubCodec;
        codec->self = reinterpret_cast<ComponentInstance>(arg(0));
        SetComponentInstanceStorage(codec->self, reinterpret_cast<Handle>(codec));
        // Eight zeroed bytes hold two types: '2vuy' goes in the first and the second stays zero,
        // which ends the list.
        codec->wanted = reinterpret_cast<OSType**>(NewHandleClear(8));
        (*codec->wanted)[0] = '2vuy';
        g_last = codec;
        OSErr error = OpenADefaultComponent('imdc', 'base', &codec->base);
        // With the target set, calls the base makes on its target reach this sub-codec first.
        return error ? error : ComponentSetTarget(codec->base, codec->self);
    }
    case kComponentCloseSelect:
        CloseComponent(codec->base);
        DisposeHandle(reinterpret_cast<Handle>(codec->wanted));
        // The test takes a null g_last as proof that the instance was closed.
        g_last = nullptr;
        delete codec;
        return noErr;
    case kComponentGetMPWorkFunctionSelect:
        return ImageCodecGetBaseMPWorkFunction(codec->base, reinterpret_cast<ComponentMPWorkFunctionUPP*>(arg(0)),
            reinterpret_cast<void**>(arg(1)), drawBandDispatch, codec);
    case kImageCodecInitializeSelect: {
        auto* cap = reinterpret_cast<ImageSubCodecDecompressCapabilities*>(arg(0));
        // Room for the sub-codec's own data in each frame's record; begin-band uses four bytes of
        // it.
        cap->decompressRecordSize = 16;
        cap->canAsync = true;
        return noErr;
    }
    case kImageCodecPreflightSelect: {
        auto* p = reinterpret_cast<CodecDecompressParams*>(arg(0));
        // Extra pixels beyond the image: a 720 x 486 frame needs a 736 x 492 destination.
        // Begin-band adds the same 16 and 6, so the two places must change together.
        p->capabilities->extendWidth = 16;
        p->capabilities->extendHeight = 6;
        // The handle stays the sub-codec's own and must last until close, which disposes it.
        p->wantedDestinationPixelTypes = codec->wanted;
        return noErr;
    }
    case kImageCodecBeginBandSelect: {
        auto* p = reinterpret_cast<CodecDecompressParams*>(arg(0));
        auto* drp = reinterpret_cast<ImageSubCodecDecompressRecord*>(arg(1));
        ++codec->begins;
        codec->lastFrameNumber = p->frameNumber;
        // A frame sent without a time record leaves -1, which tells it apart from a frame at time
        // 0.
        codec->lastTime = p->frameTime ? int64_t(p->frameTime->value.lo) : -1;
        memcpy(drp->userDecompressRecord, &p->bufferSize, 4);
        codec->drawnWidth = (**p->imageDescription).width + 16;
        codec->drawnHeight = (**p->imageDescription).height + 6;
        drp->frameType = kCodecFrameTypeKey;
        return noErr;
    }
    case kImageCodecDrawBandSelect: {
        auto* drp = reinterpret_cast<ImageSubCodecDecompressRecord*>(arg(0));
        ++codec->draws;
        // Kept so that the test can compare it with its own thread.
        codec->drawThread = std::this_thread::get_id();
        // Whole rows of the grown destination, each byte its row's number.
        for (int row = 0; row < codec->drawnHeight; ++row)
            memset(drp->baseAddr + row * drp->rowBytes, row & 0xFF, static_cast<size_t>(codec->drawnWidth) * 2);
        return noErr;
    }
    case kImageCodecEndBandSelect: ++codec->ends; return noErr;
    default: return DelegateComponentCall(params, codec->base);
    }
}

// Fields not set here stay zero. The caller owns the handle and must dispose it.
ImageDescriptionHandle description(OSType type, int16_t width, int16_t height)
{
    auto desc = reinterpret_cast<ImageDescriptionHandle>(NewHandleClear(sizeof(ImageDescription)));
    (**desc).idSize = sizeof(ImageDescription);
    (**desc).cType = type;
    (**desc).width = width;
    (**desc).height = height;
    return desc;
}

}  // namespace

TEST(DecompressionSequence, ASubCodecOnTheBaseGetsOneBandPerFrameIntoAGrownDestination)
{
    // The subtype 'tsub' is what ties this component to the description below, whose cType is the
    // same.
    ComponentDescription registered{'imdc', 'tsub', 'test', 0, 0};
    Component component = RegisterComponent(&registered, subCodecEntry, 0, nullptr, nullptr, nullptr);
    ImageDescriptionHandle desc = description('tsub', 720, 486);
    Rect bounds{0, 0, 486, 720};
    GWorldPtr world = nullptr, argb = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, '2vuy', &bounds, nullptr, nullptr, 0));
    ASSERT_EQ(noErr, QTNewGWorld(&argb, k32ARGBPixelFormat, &bounds, nullptr, nullptr, 0));
    ImageSequence sequence = 0;
    // The sub-codec wants only '2vuy', so an ARGB world leaves no decompressor that takes it.
    EXPECT_EQ(noCodecErr, DecompressSequenceBeginS(&sequence, desc, nullptr, 0, argb, nullptr, nullptr, nullptr, 0,
                              nullptr, 0, codecNormalQuality, nullptr));
    EXPECT_EQ(0, CountComponentInstances(component));  // the one that refused the destination was closed
    ASSERT_EQ(noErr, DecompressSequenceBeginS(&sequence, desc, nullptr, 0, world, nullptr, nullptr, nullptr, 0, nullptr,
                         0, codecNormalQuality, nullptr));
    char frame[100] = {};
    // This call carries no time; the next one does, so lastTime ends at 1001 rather than -1.
    ASSERT_EQ(noErr, DecompressSequenceFrameS(sequence, frame, sizeof frame, 0, nullptr, nullptr));
    ICMFrameTimeRecord time{};
    time.value.lo = 1001;
    time.scale = 30000;
    time.duration = 1001;
    ASSERT_EQ(noErr, DecompressSequenceFrameWhen(sequence, frame, sizeof frame, 0, nullptr, nullptr, &time));
    ASSERT_NE(nullptr, g_last);
    EXPECT_EQ(2, g_last->begins);
    EXPECT_EQ(2, g_last->draws);
    EXPECT_EQ(2, g_last->ends);
    // Frame numbers start at 1, so the second frame is 2.
    EXPECT_EQ(2, g_last->lastFrameNumber);
    EXPECT_EQ(1001, g_last->lastTime);
    EXPECT_NE(std::this_thread::get_id(), g_last->drawThread);
    PixMapHandle pm = GetGWorldPixMap(world);
    auto* pixels = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm));
    long rowBytes = QTGetPixMapHandleRowBytes(pm);
    EXPECT_EQ(0, pixels[0]);
    // Last byte of the last visible row: 720 pixels of two bytes end at offset 1439, and row 485
    // was filled with 485 & 0xFF = 229. The 16 extra columns and 6 extra rows must not show up as
    // a shift here.
    EXPECT_EQ(485 & 0xFF, pixels[485 * rowBytes + 1439]);
    EXPECT_EQ(noErr, CDSequenceFlush(sequence));
    EXPECT_EQ(noErr, CDSequenceEnd(sequence));
    EXPECT_EQ(nullptr, g_last);
    // The ended sequence's number must be refused, not reach the deleted sub-codec.
    EXPECT_EQ(paramErr, DecompressSequenceFrameS(sequence, frame, sizeof frame, 0, nullptr, nullptr));
    DisposeGWorld(world);
    DisposeGWorld(argb);
    DisposeHandle(reinterpret_cast<Handle>(desc));
    UnregisterComponent(component);
}

TEST(DecompressionSequence, TheBuiltInDecompressorDecodesAProResFrameAsFFmpegDoes)
{
    std::string path = TestMovies::make("prores_1080i.mov",
        "-f lavfi -i testsrc2=size=1920x1080:rate=30000/1001 -frames:v 3 -c:v prores_ks -profile:v 3 -flags +ildct "
        "-field_order tt -pix_fmt yuv422p10le");
    // '2vuy' and uyvy422 share one byte layout, two bytes a pixel, so the pictures compare
    // directly.
    auto reference = TestMovies::ffmpegFrames(path, "uyvy422", 1920 * 2 * 1080);
    ASSERT_FALSE(reference.empty());
    QuickTimeLayer::FormatPointer format = QuickTimeLayer::openFormat(path);
    AVPacket* packet = av_packet_alloc();
    // The first packet is the first frame, matched below with reference[0].
    ASSERT_GE(av_read_frame(format.get(), packet), 0);
    ImageDescriptionHandle desc = description('apch', 1920, 1080);
    Rect bounds{0, 0, 1080, 1920};
    GWorldPtr world = nullptr;
    ASSERT_EQ(noErr, QTNewGWorld(&world, '2vuy', &bounds, nullptr, nullptr, 0));
    ImageSequence sequence = 0;
    ASSERT_EQ(noErr, DecompressSequenceBeginS(&sequence, desc, nullptr, 0, world, nullptr, nullptr, nullptr, 0, nullptr,
                         0, codecNormalQuality, nullptr));
    ASSERT_EQ(noErr, DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(packet->data), packet->size, 0, nullptr, nullptr));
    PixMapHandle pm = GetGWorldPixMap(world);
    std::vector<uint8_t> image;
    for (int row = 0; row < 1080; ++row) {
        // Rows are copied one by one because the world's row stride may be longer than the 3840
        // bytes of picture.
        auto* line = reinterpret_cast<const uint8_t*>(GetPixBaseAddr(pm)) + row * QTGetPixMapHandleRowBytes(pm);
        image.insert(image.end(), line, line + 3840);
    }
    EXPECT_GE(TestMovies::psnr(reference[0], image.data(), image.size()), 45.0);
    // Sixteen bytes cannot hold the frame, so the sequence must report it dropped rather than
    // succeed.
    EXPECT_EQ(codecDroppedFrameErr, DecompressSequenceFrameS(sequence, reinterpret_cast<Ptr>(packet->data), 16, 0, nullptr, nullptr));
    EXPECT_EQ(noErr, CDSequenceEnd(sequence));
    av_packet_free(&packet);
    DisposeGWorld(world);
    DisposeHandle(reinterpret_cast<Handle>(desc));
}
