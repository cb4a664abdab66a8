// mpeg2i decode: MPEG-2 intra frames in, back to back, raw packed 4:2:2 frames out.
#include "CodecSurfaces.h"
#include "CommandOpening.h"
#include "CodedFrameReader.h"
#include "KvCodecInterface.h"
#include "KvDecompressionResults.h"
#include "Mpeg2iCommand.h"
#include "OutputFile.h"
#include "ProcessorLimit.h"
#include "ResultText.h"
#include "SideThread.h"
#include "ToolValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace mpeg2i {

namespace {

using namespace com_velnor_kdt_SDK;

// Decodes a file of coded frames into packed pictures, overlapping the file work with the
// decoding. Settle turns the options into DecodeSettings, and RunDecode checks the first frame,
// sets up the codec and alternates between two DecodeSlots. While the codec decodes from one slot,
// the side thread writes the picture of the other and then refills its stream. The two threads
// meet at io.Wait in each round, and only after it may the results of the side thread be read.
struct DecodeSettings {
    FrameSize source{};
    FrameSize destination{};
    uint32_t type = kKvFormatMpeg2Sd;
    uint32_t format = kKvFormat2vuy;
    uint32_t bytesPerPixelTimesTwo = 4;
    bool progressive = false;
};

int Fail(const std::string& message, int status = kExitFailure)
{
    return CommandFailure("decode", message, status);
}

std::string DecodeResultText(KvResult result)
{
    // These two results get a text that fits decoding, and the others go to the shared ResultText.
    if (result == KV_ERROR_DAMAGED_STREAM)
        return "the frame is damaged or truncated (0xE3FFB0E0)";
    if (result == KV_ERROR_UNSUPPORTED_STREAM)
        return "not a 4:2:2 intra frame this decoder reads (0xE3FFB0E1)";
    return ResultText(result);
}

bool Settle(const Arguments& a, DecodeSettings* s, std::string* error)
{
    auto size = ParseSize(a.options.at("-s"));
    if (!size)
        return *error = "bad size " + a.options.at("-s") + " (expected WIDTHxHEIGHT)", false;
    s->source = *size;
    s->destination = *size;
    const bool hd = size->width > 720;
    const std::string kind = a.has("-k") ? a.options.at("-k") : "standard";
    if (kind == "standard") {
        s->type = hd ? kKvFormatMpeg2Hd : kKvFormatMpeg2Sd;
    } else if (kind == "alpha") {
        s->type = hd ? kKvFormatMpeg2HdAlpha : kKvFormatMpeg2SdAlpha;
        s->format = kKvFormatYuv422Alpha;
        // Kept doubled so that it stays a whole number per pixel pair: 6 stands for 3 bytes per
        // pixel, against 4 for 2 bytes in the other kinds.
        s->bytesPerPixelTimesTwo = 6;
    } else if (kind == "d10") {
        s->type = kKvFormatD10;
        // The picture of a D10 frame, without its lines of vertical blanking.
        if (size->width == 720 && size->height == 512)
            s->destination.height = 486;
        if (size->width == 720 && size->height == 608)
            s->destination.height = 576;
    } else if (kind == "proxy") {
        s->type = kKvFormatMpeg2Proxy;
    } else {
        return *error = "unknown stream kind " + kind, false;
    }
    // Read after the stream kind, so a size given here replaces the heights chosen for D10 above.
    if (a.has("-d")) {
        auto destination = ParseSize(a.options.at("-d"));
        if (!destination)
            return *error = "bad output size " + a.options.at("-d"), false;
        s->destination = *destination;
    }
    s->progressive = a.has("-p");
    return true;
}

// A frame's stream and the picture it decodes to, 16-byte aligned as the codec writes it.
struct DecodeSlot {
    // The two extra words leave 16 bytes for moving the start up to a 16-byte boundary: an address
    // ending in 8 moves by 8, one already aligned by 0. The member storage must stay declared
    // before pixels, which is computed from it.
    explicit DecodeSlot(size_t pictureBytes)
        : storage(std::make_unique_for_overwrite<uint64_t[]>((pictureBytes + 7) / 8 + 2)),
          pixels(reinterpret_cast<uint8_t*>(storage.get()) + (16 - reinterpret_cast<uintptr_t>(storage.get()) % 16) % 16)
    {
    }
    std::vector<uint8_t> coded;
    std::unique_ptr<uint64_t[]> storage;
    uint8_t* pixels;
};

int RunDecode(const Arguments& a)
{
    DecodeSettings s;
    InputFile input;
    if (const int status = OpenCommand("decode", a, Settle, &s, &input); status != kExitOk)
        return status;
    CodedFrameReader frames(input);
    const uint8_t* frame = nullptr;
    size_t frameBytes = 0;
    // The first frame is read before the output is opened, so input that can't be read or doesn't
    // begin with a sequence header leaves the output file alone.
    if (!frames.Next(&frame, &frameBytes) || FindSequenceHeader(frame, 0, frameBytes) != 0) {
        if (frames.failed())
            return Fail("cannot read " + a.operands[0]);
        return Fail(a.operands[0] + ": not MPEG-2 frames back to back (each begins with a sequence header)");
    }

    std::unique_ptr<IKvCodecDecompressionInterface, CodecDeleter> codec(createDecompressionCodec());
    if (!codec)
        return Fail("cannot create the codec");
    // Declared after the codec, so that the surfaces are released before it.
    CodecSurfaces surfaces(*codec);

    // The codec writes whole 32-pixel units into 16-byte-aligned lines; the file gets the picture's bytes.
    const size_t lineBytes = size_t{s.destination.width} * s.bytesPerPixelTimesTwo / 2;
    // At width 720 and 2 bytes per pixel, 23 units of 64 bytes make 1472, while the picture's line
    // has only 1440. At 1920, 60 units make 3840, equal to the line.
    const uint32_t pitch = std::max<uint32_t>(1472, (s.destination.width + 31) / 32 * 16 * s.bytesPerPixelTimesTwo);
    const size_t pictureBytes = size_t{pitch} * s.destination.height;
    OutputFile out;
    std::string error;
    if (!out.Open(a.operands[1], &error))
        return Fail(error);
    DecodeSlot slots[2] = {DecodeSlot(pictureBytes), DecodeSlot(pictureBytes)};
    // Copied, because the side thread's first call of Next ends the life of the reader's frame.
    slots[0].coded.assign(frame, frame + frameBytes);
    auto writePicture = [&](DecodeSlot& slot) {
        // The lines close up in place, so that the frame leaves in one write.
        for (uint32_t line = 1; line < s.destination.height && lineBytes != pitch; ++line)
            std::memmove(slot.pixels + line * lineBytes, slot.pixels + size_t{line} * pitch, lineBytes);
        return out.Write(slot.pixels, lineBytes * s.destination.height);
    };

    const auto started = std::chrono::steady_clock::now();
    // Two slots: the codec decodes frame i from one while a second thread writes frame i - 1's picture from the
    // other and brings frame i + 1's stream into it, so that only the decoding is on the frame's path.
    size_t count = 0;
    bool written = true;
    bool another = true;
    SideThread io;
    for (; another; ++count) {
        DecodeSlot& slot = slots[count % 2];
        DecodeSlot& other = slots[(count + 1) % 2];
        // The side thread touches only the other slot, the reader, the output and the two flags,
        // none of which the decoding uses before Wait.
        io.Start([&, count] {
            written = count == 0 || writePicture(other);
            // A failed write also clears this flag, which ends the loop, and the check after the
            // loop then reports it.
            another = written && frames.Next(&frame, &frameBytes);
            if (another)
                other.coded.assign(frame, frame + frameBytes);
        });
        auto in = Describe(s.source, 0, s.type, slot.coded.size(), slot.coded.data(), s.progressive);
        auto outDescription = Describe(s.destination, pitch, s.format, pictureBytes, slot.pixels, s.progressive);
        KvResult result = surfaces.Assign(&in, &outDescription);
        if (result == KV_NOERROR)
            result = codec->decompressFrame(surfaces.source(), surfaces.destination());
        // Waits before looking at the result, since an early return would destroy locals that the
        // side thread still uses.
        io.Wait();
        if (result != KV_NOERROR)
            return Fail("frame " + std::to_string(count) + ": " + DecodeResultText(result));
    }
    // The loop writes each picture one round late, so the last one is left over. After 3 frames
    // count is 3 and the picture is in slot 0.
    if (!written || !writePicture(slots[(count - 1) % 2]))
        return Fail("cannot write " + a.operands[1]);
    // Next returns false both at the end of the file and on a read error, and only this tells them
    // apart.
    if (frames.failed())
        return Fail("cannot read " + a.operands[0]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!out.Close())
        return Fail("cannot write " + a.operands[1]);
    std::printf("%zu frames, %.3f seconds, %.1f frames per second\n", count, seconds, count / seconds);
    return kExitOk;
}

const Command kDecode{
    "decode",
    "IN OUT",
    "Decodes MPEG-2 4:2:2 intra frames read back to back from IN (one frame from each sequence header to the next) "
    "into raw packed 4:2:2 frames written back to back to OUT ('2vuy': Cb Y0 Cr Y1; with -k alpha the library's "
    "YUYV+alpha layout).",
    {
        {"-s", "WIDTHxHEIGHT", "size of the coded frames (of the full picture for proxies)", nullptr,
         "720x480, 720x486, 720x512, 720x576, 720x608, 1280x720, 1440x1080, 1920x1080"},
        {"-d", "WIDTHxHEIGHT", "size of the output frames",
         "the coded size; 720x486 for d10 720x512, 720x576 for d10 720x608",
         "720x480, 720x486, 720x576, 1280x720, 1440x1080, 1920x1080 as the library converts them"},
        {"-k", "KIND", "stream kind", "standard", "standard, d10, proxy, alpha"},
        {"-p", nullptr, "progressive frames (interlaced otherwise)", nullptr, nullptr},
        {"-t", "THREADS", "processors to use", "every processor this process may use", "1 and up"},
    },
    2,
    RunDecode,
};
// Stands after kDecode, because objects of one file are initialised in the order they are defined.
const CommandRegistration kDecodeRegistration(kDecode);

} // namespace

} // namespace mpeg2i
