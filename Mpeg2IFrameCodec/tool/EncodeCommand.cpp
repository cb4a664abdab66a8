// mpeg2i encode: raw packed 4:2:2 frames in, MPEG-2 intra frames out, back to back.
#include "CodecSurfaces.h"
#include "CommandOpening.h"
#include "InputFile.h"
#include "KvCodecInterface.h"
#include "Mpeg2iCommand.h"
#include "OutputFile.h"
#include "ProcessorLimit.h"
#include "ResultText.h"
#include "SideThread.h"
#include "ToolValues.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace mpeg2i {

namespace {

using namespace com_velnor_kdt_SDK;

// Encodes a file of raw frames, overlapping the file work with the coding. Settle checks the
// options and fills the codec's compression options, and RunEncode checks the input size,
// configures the codec and alternates between two FrameSlots. While the codec codes the pixels of
// one slot, the side thread writes the stream of the other and loads the next frame there through
// ReadSpread. io.Wait closes each round, and the flags readable and written may be read only after
// it.
constexpr uint32_t kMinimumPitch = 1472;

struct EncodeSettings {
    FrameSize source{};
    FrameSize destination{};
    uint32_t type = kKvFormatMpeg2Sd;
    uint32_t sourceFormat = kKvFormat2vuy;
    uint32_t bytesPerPixel = 2;
    SKvMpeg2CompressionOptions options{};
};

int Fail(const std::string& message, int status = kExitFailure)
{
    return CommandFailure("encode", message, status);
}

bool Settle(const Arguments& a, EncodeSettings* s, std::string* error)
{
    auto size = ParseSize(a.options.at("-s"));
    auto rate = ParseFrameRate(a.options.at("-r"));
    if (!size)
        return *error = "bad size " + a.options.at("-s") + " (expected WIDTHxHEIGHT)", false;
    if (!rate)
        return *error = "unsupported frame rate " + a.options.at("-r"), false;
    s->source = *size;
    static const FrameSize supported[] = {{720, 480}, {720, 486}, {720, 576}, {1280, 720}, {1440, 1080}, {1920, 1080}};
    // Only the input size is held to this list. A coded size given with -d just has to parse.
    if (std::none_of(std::begin(supported), std::end(supported),
                     [&](FrameSize f) { return f.width == size->width && f.height == size->height; }))
        return *error = "unsupported size " + a.options.at("-s") + " (720x480, 720x486, 720x576, 1280x720, 1440x1080 or 1920x1080)", false;
    std::string kind = a.has("-k") ? a.options.at("-k") : "standard";
    bool hd = size->width > 720;
    bool d10 = kind == "d10";
    if (kind == "standard" || kind == "alpha")
        s->type = kind == "alpha" ? (hd ? kKvFormatMpeg2HdAlpha : kKvFormatMpeg2SdAlpha) : (hd ? kKvFormatMpeg2Hd : kKvFormatMpeg2Sd);
    else if (d10)
        s->type = kKvFormatD10;
    else if (kind == "proxy")
        s->type = kKvFormatMpeg2Proxy;
    else
        return *error = "unknown stream kind " + kind, false;
    if (kind == "alpha") {
        s->sourceFormat = kKvFormatYuv422Alpha;
        s->bytesPerPixel = 3;
    }

    s->destination = s->source;
    // The coded height can differ from the input: 486 lines become 480, or 512 for D10, and the
    // 576 lines of D10 become 608. An explicit -d below overrides this.
    if (s->source.width == 720 && s->source.height == 486)
        s->destination.height = d10 ? 512 : 480;
    if (d10 && s->source.width == 720 && s->source.height == 576)
        s->destination.height = 608;
    if (a.has("-d")) {
        auto destination = ParseSize(a.options.at("-d"));
        if (!destination)
            return *error = "bad destination size " + a.options.at("-d"), false;
        s->destination = *destination;
    }

    // The default depends on the input width, not on the stream kind or the coded size.
    uint32_t defaultRate = hd ? 100000000 : 50000000;
    auto bitRate = a.has("-b") ? ParseUnsigned(a.options.at("-b"), 1, 0xFFFFFFFFu) : std::optional<uint32_t>(defaultRate);
    if (!bitRate)
        return *error = "bad bit rate " + a.options.at("-b"), false;
    std::string scan = a.has("-z") ? a.options.at("-z") : "alternate";
    if (scan != "zigzag" && scan != "alternate")
        return *error = "unknown scan " + scan, false;
    std::string rounding = a.has("-u") ? a.options.at("-u") : "custom";
    if (rounding != "iso" && rounding != "custom")
        return *error = "unknown quantiser rounding " + rounding, false;
    auto dcBits = a.has("-c") ? ParseUnsigned(a.options.at("-c"), 8, 11) : std::optional<uint32_t>(8);
    if (!dcBits)
        return *error = "intra DC precision must be 8..11 bits", false;

    SKvMpeg2CompressionOptions& o = s->options;
    o.size = sizeof(o);
    o.bitRate = *bitRate;
    o.frameRateCode = *rate;
    o.scanMode = scan == "zigzag" ? 1 : 2;
    o.quantScaleMode = rounding == "iso" ? 1 : 2;
    // The option counts from 1, so 8 bits become 1 and 11 bits become 4.
    o.intraDcPrecision = *dcBits - 7;
    o.progressive = a.has("-p") ? 1 : 0;
    o.compressionType = s->type;
    return true;
}

// One frame's way through the tool: the pixels the codec reads, read into a buffer of the codec's pitch, and its
// stream.
struct FrameSlot {
    // Both buffers are rounded up to whole 8-byte words and left uninitialised, as each is filled
    // before it is read.
    FrameSlot(size_t bufferBytes, size_t codedBytes)
        : pixels(std::make_unique_for_overwrite<uint64_t[]>((bufferBytes + 7) / 8)),
          coded(std::make_unique_for_overwrite<uint64_t[]>((codedBytes + 7) / 8))
    {
    }
    std::unique_ptr<uint64_t[]> pixels;
    std::unique_ptr<uint64_t[]> coded;
    // Set after a frame is coded and read one round later, when the side thread writes that
    // stream.
    uint32_t codedBytes = 0;
};

// Reads the next frame into `buffer` and spreads its lines from `lineBytes` apart to `pitch` apart.
bool ReadSpread(InputFile* input, uint64_t* buffer, size_t frameBytes, size_t lineBytes, uint32_t pitch, uint32_t lines)
{
    auto* pixels = reinterpret_cast<uint8_t*>(buffer);
    size_t got = 0;
    // A frame cut short counts as a failure, so a file that shrinks during the run is reported and
    // not coded with stale pixels.
    if (!input->Read(pixels, frameBytes, &got) || got != frameBytes)
        return false;
    for (uint32_t line = lines - 1; line > 0 && pitch != lineBytes; --line)
        std::memmove(pixels + size_t(line) * pitch, pixels + line * lineBytes, lineBytes);
    return true;
}

int RunEncode(const Arguments& a)
{
    EncodeSettings s;
    InputFile input;
    if (const int status = OpenCommand("encode", a, Settle, &s, &input); status != kExitOk)
        return status;
    size_t lineBytes = size_t(s.source.width) * s.bytesPerPixel;
    size_t frameBytes = lineBytes * s.source.height;
    // A 720x480 frame of 2 bytes per pixel has 691200 bytes, and the file must be a multiple of
    // that. Refusing an empty file also guarantees at least one frame, which the first load and
    // the last write below rely on.
    if (input.size() == 0 || input.size() % frameBytes != 0) {
        char text[256];
        std::snprintf(text, sizeof(text), "%s: %zu bytes is not a whole number of %ux%u frames of %zu bytes", a.operands[0].c_str(),
                      input.size(), s.source.width, s.source.height, frameBytes);
        return Fail(text);
    }
    size_t frames = input.size() / frameBytes;

    std::unique_ptr<IKvCodecCompressionInterface, CodecDeleter> codec(createCompressionCodec());
    if (!codec)
        return Fail("cannot create the codec");
    KvResult result = codec->setCompressionOption(&s.options);
    // Settings the codec refuses end the command here, before the output file is opened.
    if (result != KV_NOERROR)
        return Fail(ResultText(result));
    // Declared after the codec, so that the surfaces are released first.
    CodecSurfaces surfaces(*codec);

    // Two frame slots: the codec codes frame i in one while a second thread writes frame i - 1's stream from the
    // other and reads frame i + 1 into it, spreading its lines to the codec's pitch in place. The frames are read
    // into the same two buffers rather than coded from a fresh mapping of the input each: every page of a new mapping
    // costs its first reader a page-table fill, which came to more than the copy.
    uint32_t pitch = static_cast<uint32_t>((std::max<size_t>(lineBytes, kMinimumPitch) + 63) / 64 * 64);
    // The pitch is a multiple of 64 and at least the minimum: a 1440-byte line gets 1472, and a
    // 2160-byte alpha line gets 2176. The buffer has to hold the lines at this pitch, not as
    // packed in the file.
    size_t bufferBytes = size_t(pitch) * s.source.height;
    // Room for the frame budget (a constant D10 frame fills it) and for any frame up to its raw size.
    size_t capacity = std::max<size_t>(frameBytes, s.options.bitRate / 8) + 65536;
    // At 50000000 bits per second a stream gets 6250000 + 65536 bytes, far above the 691200 of a
    // raw 720x480 frame.
    FrameSlot slots[2] = {FrameSlot(bufferBytes, capacity), FrameSlot(bufferBytes, capacity)};
    auto loadFrame = [&](FrameSlot* slot) {
        return ReadSpread(&input, slot->pixels.get(), frameBytes, lineBytes, pitch, s.source.height);
    };

    OutputFile out;
    std::string error;
    if (!out.Open(a.operands[1], &error))
        return Fail(error);
    bool progressive = s.options.progressive != 0;
    auto started = std::chrono::steady_clock::now();
    // The first frame is loaded here, before the side thread starts. Later frames are loaded one
    // round ahead.
    bool readable = loadFrame(&slots[0]);
    bool written = true;
    SideThread io;
    for (size_t i = 0; i < frames && readable && written; ++i) {
        FrameSlot& slot = slots[i % 2];
        FrameSlot& other = slots[(i + 1) % 2];
        // Works on the other slot only, so it never shares a buffer with the codec. The stream
        // must be written before the load, as in the code that follows, but both use separate
        // buffers of that slot.
        io.Start([&, i] {
            // In round 0 the other slot holds no stream yet, so there is nothing to write.
            written = i == 0 || out.Write(reinterpret_cast<const uint8_t*>(other.coded.get()), other.codedBytes);
            // In the last round no frame follows, and the flag stays true without a read.
            readable = i + 1 == frames || loadFrame(&other);
        });
        auto in = Describe(s.source, pitch, s.sourceFormat, static_cast<uint32_t>(bufferBytes), slot.pixels.get(),
                           progressive);
        auto outDescription = Describe(s.destination, 0, s.type, static_cast<uint32_t>(capacity), slot.coded.get(),
                                       progressive);
        result = surfaces.Assign(&in, &outDescription);
        if (result == KV_NOERROR)
            result = codec->compressFrame(surfaces.source(), surfaces.destination());
        // Zeroed so that codedBytes is 0 if coding fails. After a success, dataSize gives the
        // length of the stream, which the buffer's capacity doesn't tell.
        SKvSurfaceDescription produced{};
        produced.size = sizeof(produced);
        if (result == KV_NOERROR)
            result = surfaces.destination()->GetSurfaceDescription(&produced);
        slot.codedBytes = produced.dataSize;
        // Must come before the return below, since the side thread still refers to the slots and
        // other locals.
        io.Wait();
        if (result != KV_NOERROR)
            return Fail("frame " + std::to_string(i) + ": " + ResultText(result));
    }
    // Both flags can be false after one round, and the write error is then the one reported.
    if (!written)
        return Fail("cannot write " + a.operands[1]);
    if (!readable)
        return Fail("cannot read " + a.operands[0]);
    // A round writes only the stream of the frame before it, so the last is written here. With 3
    // frames that is frame 2, in slot 0.
    const FrameSlot& last = slots[(frames - 1) % 2];
    if (!out.Write(reinterpret_cast<const uint8_t*>(last.coded.get()), last.codedBytes))
        return Fail("cannot write " + a.operands[1]);
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    if (!out.Close())
        return Fail("cannot write " + a.operands[1]);
    // The time covers the first load up to the last write, without closing the file.
    std::printf("%zu frames, %.3f seconds, %.1f frames per second\n", frames, seconds, frames / seconds);
    return kExitOk;
}

const Command kEncode{
    "encode",
    "IN OUT",
    "Encodes raw packed 4:2:2 frames ('2vuy': Cb Y0 Cr Y1; with -k alpha the library's YUYV+alpha layout) read back to "
    "back from IN into MPEG-2 4:2:2 intra frames written back to back to OUT.",
    {
        {"-s", "WIDTHxHEIGHT", "size of the input frames", nullptr, "720x480, 720x486, 720x576, 1280x720, 1440x1080, 1920x1080"},
        {"-r", "NUM/DEN", "frame rate", nullptr, "24, 24000/1001, 25, 30, 30000/1001, 50, 60, 60000/1001"},
        {"-p", nullptr, "progressive frames (interlaced otherwise)", nullptr, nullptr},
        {"-b", "BITS_PER_SECOND", "bit rate", "50000000 up to 720 wide, 100000000 above",
         "10000000..50000000 for standard definition and d10, 50000000..300000000 for high definition; proxies use their own"},
        {"-t", "THREADS", "processors to use", "every processor this process may use", "1 and up"},
        {"-k", "KIND", "stream kind", "standard", "standard, d10, proxy, alpha"},
        {"-d", "WIDTHxHEIGHT", "coded size", "the input size; 720x480 for 720x486 input (720x512 for d10), 720x608 for d10 of 720x576",
         "1440x1080 also takes 1920x1080 input"},
        {"-z", "SCAN", "coefficient scan (d10 always zigzag)", "alternate", "zigzag, alternate"},
        {"-c", "BITS", "intra DC precision (d10 always 10)", "8", "8..11"},
        {"-u", "ROUNDING", "quantiser rounding: iso truncates, custom rounds to the nearest level", "custom", "iso, custom"},
    },
    2,
    RunEncode,
};
// Stands after kEncode, so that the command is fully built when it is registered.
const CommandRegistration kEncodeRegistration(kEncode);

} // namespace

} // namespace mpeg2i
