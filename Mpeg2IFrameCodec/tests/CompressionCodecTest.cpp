// The compression codec through its interface: options, checks of each frame, and the frames it writes.
#include "EncodeTestSupport.h"
#include "Mpeg2Bitstream.h"

#include <gtest/gtest.h>

#include <thread>

using namespace encode_test;

namespace {

// Drives the codec as an application would: it sets options, wraps pixel and output buffers in
// surfaces, compresses a frame and then takes the resulting stream apart. The helpers here read
// back header fields, find user data blocks by identifier and decode the row index, and the tests
// compare those with values worked out by hand. Options stay in the codec from one call to the
// next, so a test sets them before encoding, and the cases that share one codec can see what an
// earlier case left behind.
struct Sequence {
    uint32_t width, height, aspect, frameRateCode, bitRateValue;
    uint32_t intraDcPrecision, alternateScan, framePredFrameDct, progressiveFrame;
};

// The fields of the sequence header and picture coding extension of one frame.
Sequence ParseHeaders(const std::vector<uint8_t>& s)
{
    // Zeroed first, so a stream that lacks one of the two headers reads as 0 in that header's
    // fields instead of as leftover memory.
    Sequence q{};
    for (const StartCode& c : StartCodes(s)) {
        BitReader r(s.data() + c.offset + 4, s.size() - c.offset - 4);
        if (c.value == 0xB3) {
            q.width = r.Read(12);
            q.height = r.Read(12);
            q.aspect = r.Read(4);
            q.frameRateCode = r.Read(4);
            q.bitRateValue = r.Read(18);
        } else if (c.value == 0xB5 && (s[c.offset + 4] >> 4) == 8) {
            // Reads are sequential, so fields nobody asks for still have to be consumed: here the
            // 4-bit extension identifier, already tested as 8 above, and the four 4-bit f_code
            // values.
            r.Read(4 + 16);
            q.intraDcPrecision = r.Read(2);
            // Passes over picture_structure (2 bits) and top_field_first (1 bit).
            r.Read(2 + 1);
            q.framePredFrameDct = r.Read(1);
            // Passes over concealment_motion_vectors, q_scale_type and intra_vlc_format, one bit
            // each.
            r.Read(1 + 1 + 1);
            q.alternateScan = r.Read(1);
            // Passes over repeat_first_field and chroma_420_type.
            r.Read(1 + 1);
            q.progressiveFrame = r.Read(1);
        }
    }
    return q;
}

// Returns the offset of the first byte after the identifier, that is 4 bytes of start code plus 4
// of identifier past the match. A payload can therefore never begin before offset 8, which leaves
// 0 free to mean that no such block exists.
size_t UserDataPayload(const std::vector<uint8_t>& s, uint32_t identifier)
{
    for (const StartCode& c : StartCodes(s)) {
        if (c.value == 0xB2 && BitReader(s.data() + c.offset + 4, 4).Read(32) == identifier)
            return c.offset + 8;
    }
    return 0;
}

// Entries take 3 bytes each, low byte first, and carry a 20-bit value; the upper four bits of the
// third byte do not belong to it and are masked off. Bytes 01 01 F0 give 1 + 256 + 0 = 257.
uint32_t SliceIndexEntry(const std::vector<uint8_t>& s, size_t payload, uint32_t k)
{
    return s[payload + 3 * k] | s[payload + 3 * k + 1] << 8 | (s[payload + 3 * k + 2] & 0x0F) << 16;
}

} // namespace

TEST(CompressionCodec, OptionsStartAtTheDefaultsAndRefuseWhatTheyCannotWrite)
{
    Encoder e;
    // The size goes in as 0 and is expected back as 32, so the getter fills it in and does not
    // demand it from the caller.
    SKvMpeg2CompressionOptions o{};
    ASSERT_EQ(e.codec()->getCompressionOption(&o), KV_NOERROR);
    EXPECT_EQ(o.size, 32u);
    EXPECT_EQ(o.bitRate, 50000000u);
    EXPECT_EQ(o.frameRateCode, 5u);
    EXPECT_EQ(o.scanMode, 2u);
    EXPECT_EQ(o.quantScaleMode, 2u);
    EXPECT_EQ(o.intraDcPrecision, 1u);
    EXPECT_EQ(o.progressive, 1u);

    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        void (*change)(SKvMpeg2CompressionOptions&);
        KvResult expected;
    };
    const Case cases[] = {
        {"SD at 10 Mbit/s", [](SKvMpeg2CompressionOptions& x) { x.bitRate = 10000000; }, KV_NOERROR},
        {"SD below range", [](SKvMpeg2CompressionOptions& x) { x.bitRate = 9999999; }, KV_ERROR_BIT_RATE_OUT_OF_RANGE},
        {"D10 above range", [](SKvMpeg2CompressionOptions& x) { x.compressionType = 27; x.bitRate = 50000001; }, KV_ERROR_BIT_RATE_OUT_OF_RANGE},
        {"HD at 300 Mbit/s", [](SKvMpeg2CompressionOptions& x) { x.compressionType = 36; x.bitRate = 300000000; }, KV_NOERROR},
        {"HD below range", [](SKvMpeg2CompressionOptions& x) { x.compressionType = 26; }, KV_ERROR_BIT_RATE_OUT_OF_RANGE},
        {"unknown type", [](SKvMpeg2CompressionOptions& x) { x.compressionType = 54; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"frame-rate code 9", [](SKvMpeg2CompressionOptions& x) { x.frameRateCode = 9; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"frame-rate code 0 (no rate)", [](SKvMpeg2CompressionOptions& x) { x.frameRateCode = 0; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"scan mode 3", [](SKvMpeg2CompressionOptions& x) { x.scanMode = 3; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"DC precision 12 bits", [](SKvMpeg2CompressionOptions& x) { x.intraDcPrecision = 5; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"rounding mode 0", [](SKvMpeg2CompressionOptions& x) { x.quantScaleMode = 0; }, KV_ERROR_BAD_COMPRESSION_OPTION},
        {"record of 28 bytes", [](SKvMpeg2CompressionOptions& x) { x.size = 28; }, KV_ERROR_BAD_RECORD_SIZE},
    };
    // Every case starts from the same SD record and applies its own change, so the expected code
    // can be traced to that change alone. The codec is shared, however, and an accepted case
    // alters its state, which is why the record before the call is fetched anew each time.
    for (const Case& c : cases) {
        SKvMpeg2CompressionOptions x = Options(kKvFormatMpeg2Sd, 30000000, 3);
        c.change(x);
        SKvMpeg2CompressionOptions before{};
        e.codec()->getCompressionOption(&before);
        EXPECT_EQ(e.codec()->setCompressionOption(&x), c.expected) << c.name;
        SKvMpeg2CompressionOptions after{};
        e.codec()->getCompressionOption(&after);
        if (c.expected != KV_NOERROR) {
            EXPECT_EQ(0, std::memcmp(&before, &after, sizeof(after))) << c.name << ": a refused record changes nothing";
        }
    }
    // The proxy type ignores the requested rate and writes its own into the caller's record: 123
    // goes in and 8,000,000 comes back.
    SKvMpeg2CompressionOptions proxy = Options(kKvFormatMpeg2Proxy, 123);
    EXPECT_EQ(e.codec()->setCompressionOption(&proxy), KV_NOERROR);
    EXPECT_EQ(proxy.bitRate, 8000000u);
}

TEST(CompressionCodec, CreateSurfaceChecksItsArguments)
{
    Encoder e;
    // A recognisable value that is never dereferenced; finding it unchanged after the refused
    // calls shows that createSurface leaves the output pointer alone on failure.
    IKvSurface* surface = reinterpret_cast<IKvSurface*>(0x1);
    EXPECT_EQ(e.codec()->createSurface(nullptr, kKvScanModeQuickTime), KV_ERROR_NULL_POINTER);
    EXPECT_EQ(e.codec()->createSurface(&surface, static_cast<EKvScanMode>(0)), KV_ERROR_BAD_SCAN_MODE_OR_FACE);
    EXPECT_EQ(e.codec()->createSurface(&surface, static_cast<EKvScanMode>(6)), KV_ERROR_BAD_SCAN_MODE_OR_FACE);
    EXPECT_EQ(surface, reinterpret_cast<IKvSurface*>(0x1));
    // Scan modes 0 and 6 are refused just above while 5 is accepted, which pins the upper end of
    // the range.
    ASSERT_EQ(e.codec()->createSurface(&surface, static_cast<EKvScanMode>(5)), KV_NOERROR);
    surface->Release();
    // Both calls return the new count. The pair has to stay balanced, because the remaining
    // reference is the one Encoder holds.
    EXPECT_EQ(e.codec()->addRef(), 2);
    EXPECT_EQ(e.codec()->release(), 1);
}

TEST(CompressionCodec, RefusesFramesItCannotCode)
{
    struct Case {
        const char* name;
        uint32_t sourceWidth, sourceHeight, sourcePitch, sourceFormat, type, width, height;
        size_t capacity;
        KvResult expected;
    };
    // The pitch rows rest on simple sums: a 1920-pixel line needs 3840 bytes, so 3000 is short,
    // and an alpha line needs 720 x 3 = 2160, so 1472 is short while 2176 suffices. A pitch of
    // 1440 equals 720 x 2 exactly and is expected to be refused all the same.
    const Case cases[] = {
        {"HD size as SD type", 1920, 1080, 0, kKvFormat2vuy, kKvFormatMpeg2Sd, 1920, 1080, 1 << 20, KV_ERROR_UNSUPPORTED_DESTINATION_SIZE},
        {"720-line picture 720 wide", 720, 480, 0, kKvFormat2vuy, kKvFormatMpeg2Sd, 720, 720, 1 << 20, KV_ERROR_UNSUPPORTED_DESTINATION_SIZE},
        {"1280 x 1080 destination", 1280, 720, 0, kKvFormat2vuy, kKvFormatMpeg2Hd, 1280, 1080, 1 << 20, KV_ERROR_UNSUPPORTED_DESTINATION_SIZE},
        {"pitch 1440", 720, 480, 1440, kKvFormat2vuy, kKvFormatMpeg2Sd, 720, 480, 1 << 20, KV_ERROR_BAD_PITCH},
        {"pitch short of a 1920 line", 1920, 1080, 3000, kKvFormat2vuy, kKvFormatMpeg2Hd, 1920, 1080, 1 << 22, KV_ERROR_BAD_PITCH},
        {"destination below the budget", 720, 480, 0, kKvFormat2vuy, kKvFormatMpeg2Sd, 720, 480, 1000, KV_ERROR_DESTINATION_TOO_SMALL},
        {"480 lines into D10 525", 720, 480, 0, kKvFormat2vuy, kKvFormatD10, 720, 512, 1 << 20, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
        {"1920 into 1280", 1920, 1080, 0, kKvFormat2vuy, kKvFormatMpeg2Hd, 1280, 720, 1 << 22, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
        {"576 lines into 480", 720, 576, 0, kKvFormat2vuy, kKvFormatMpeg2Sd, 720, 480, 1 << 20, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
        {"unsupported source width", 704, 480, 0, kKvFormat2vuy, kKvFormatMpeg2Sd, 720, 480, 1 << 20, KV_ERROR_UNSUPPORTED_SOURCE_SIZE},
        {"alpha into D10", 720, 486, 2176, kKvFormatYuv422Alpha, kKvFormatD10, 720, 512, 1 << 20, KV_ERROR_BAD_SURFACE_FORMAT},
        {"alpha into type 25", 720, 480, 2176, kKvFormatYuv422Alpha, kKvFormatMpeg2Sd, 720, 480, 1 << 20, KV_ERROR_BAD_SURFACE_FORMAT},
        {"alpha pitch short of 3 bytes a pixel", 720, 480, 1472, kKvFormatYuv422Alpha, kKvFormatMpeg2SdAlpha, 720, 480, 1 << 20, KV_ERROR_BAD_PITCH},
        {"uncompressed destination", 720, 480, 0, kKvFormat2vuy, kKvFormatYuv422, 720, 480, 1 << 20, KV_ERROR_BAD_SURFACE_FORMAT},
    };
    Encoder e;
    for (const Case& c : cases) {
        // HD gets 100 Mbit/s because the options test shows 50 Mbit/s refused for that type; the
        // other types use 50 Mbit/s, which is also the D10 maximum.
        SKvMpeg2CompressionOptions o = Options(c.type, c.type == kKvFormatMpeg2Hd ? 100000000 : 50000000);
        // For alpha and uncompressed destinations the codec keeps the options of the case before,
        // so those rows test the refusal by compressFrame and not by the option check.
        if (c.type == kKvFormatMpeg2Sd || c.type == kKvFormatMpeg2Hd || c.type == kKvFormatD10) {
            ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR) << c.name;
        }
        // Alpha sources take 3 bytes a pixel and the rest 2, which sets how much memory the frame
        // needs.
        Frame source(c.sourceWidth, c.sourceHeight, c.sourceFormat == kKvFormatYuv422Alpha ? 3 : 2, c.sourcePitch);
        std::vector<uint8_t> out;
        EXPECT_EQ(e.Encode(source, c.type, c.width, c.height, c.capacity, &out, kKvPolarityInterlacedFrame, c.sourceFormat), c.expected) << c.name;
    }
}

TEST(CompressionCodec, RefusesUnalignedAndShortSources)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 50000000);
    e.codec()->setCompressionOption(&o);
    Frame source(720, 480);
    std::vector<uint8_t> coded(1 << 20);
    IKvSurface *in = nullptr, *out = nullptr;
    e.codec()->createSurface(&in, kKvScanModeQuickTime);
    e.codec()->createSurface(&out, kKvScanModeQuickTime);
    auto dst = Describe(720, 480, kKvFormatMpeg2Sd, 0, coded.data(), static_cast<uint32_t>(coded.size()));
    out->AssignUserBufferReference(&dst);
    // This record breaks two rules at once: its address is 4 bytes off and it is one line short.
    // Expecting the alignment error fixes the order of the two checks. The 479 lines also keep the
    // shifted range inside the buffer.
    auto unaligned = Describe(720, 480, kKvFormat2vuy, 1472, source.data + 4, 1472 * 479);
    in->AssignUserBufferReference(&unaligned);
    EXPECT_EQ(e.codec()->compressFrame(in, out), KV_ERROR_SOURCE_NOT_ALIGNED);
    // The same length at the aligned address leaves the missing line as the reason: 1472 x 479 =
    // 705,088 bytes, where 480 full lines take 706,560.
    auto shortSource = Describe(720, 480, kKvFormat2vuy, 1472, source.data, 1472 * 479);
    in->AssignUserBufferReference(&shortSource);
    EXPECT_EQ(e.codec()->compressFrame(in, out), KV_ERROR_SOURCE_TOO_SMALL);
    EXPECT_EQ(e.codec()->compressFrame(nullptr, out), KV_ERROR_NULL_POINTER);
    in->Release();
    out->Release();
}

TEST(CompressionCodec, StandardDefinitionFrameHasTheLayoutOfTheFormat)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 50000000, 5);
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source = MakePicture(720, 480);
    std::vector<uint8_t> s;
    ASSERT_EQ(e.Encode(source, kKvFormatMpeg2Sd, 720, 480, 1 << 20, &s), KV_NOERROR);
    ASSERT_EQ(s.size() % 8, 0u);

    std::vector<StartCode> codes = StartCodes(s);
    // Collects the codes up to the first slice. Slice codes run from 0x01 to 0xAF, so the picture
    // start code 0x00 still belongs to the list.
    std::vector<uint8_t> order;
    for (const StartCode& c : codes) {
        if (c.value > 0x00 && c.value <= 0xAF)
            break;
        order.push_back(c.value);
        if (c.value == 0xB2) {
            EXPECT_EQ(c.offset % 4, 0u);
        }
    }
    // Sequence header and extension, slice index and captions, display extension, GOP, picture, its extension.
    EXPECT_EQ(order, (std::vector<uint8_t>{0xB3, 0xB5, 0xB2, 0xB2, 0xB5, 0xB8, 0x00, 0xB5}));
    Sequence q = ParseHeaders(s);
    EXPECT_EQ(q.width, 720u);
    EXPECT_EQ(q.height, 480u);
    EXPECT_EQ(q.aspect, 2u);
    EXPECT_EQ(q.frameRateCode, 4u);
    // The header counts the rate in units of 400 bit/s: 50,000,000 / 400 = 125,000.
    EXPECT_EQ(q.bitRateValue, 125000u);
    EXPECT_EQ(q.alternateScan, 1u);

    size_t index = UserDataPayload(s, kUserDataSliceIndex);
    ASSERT_NE(index, 0u);
    // The entries are one for the header part and one for each of the 30 rows, 31 x 3 = 93 bytes,
    // so byte 93 is the first one left over.
    EXPECT_EQ(s[index + 3 * 31], 0x55) << "94 payload bytes: 31 entries then filler";
    size_t captions = UserDataPayload(s, kUserDataCaptions);
    ASSERT_NE(captions, 0u);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + captions, s.begin() + captions + 9),
              (std::vector<uint8_t>{0x03, 0xE2, 0xFF, 0xF8, 0xFF, 0xFF, 0xF9, 0xFF, 0xFF}));

    // Entry 0 is the offset of the first slice; every row starts where the entries before it add up to, and
    // every row holds five slices.
    size_t offset = SliceIndexEntry(s, index, 0);
    EXPECT_EQ(offset % 8, 0u);
    // 480 lines make 30 macroblock rows of 16 lines. A slice start code carries its row number
    // counted from 1, hence the subtraction below.
    std::vector<int> slicesPerRow(30, 0);
    for (const StartCode& c : codes) {
        if (c.value >= 0x01 && c.value <= 0xAF)
            ++slicesPerRow[c.value - 1];
    }
    for (uint32_t row = 0; row < 30; ++row) {
        // Byte 3 of a slice start code is the row number, so a wrong offset in the index shows up
        // here at the first row it affects.
        ASSERT_EQ(s[offset + 3], row + 1) << "row " << row;
        ASSERT_EQ(s[offset], 0);
        EXPECT_EQ(slicesPerRow[row], 5) << row;
        // Entry 0 belongs to the header part, so the length of a row sits one place further on
        // than the row's number.
        uint32_t length = SliceIndexEntry(s, index, row + 1);
        // No row may be recorded as exactly 256 bytes long; the D10 test below sees the same rule
        // in the header part, where 256 becomes 257.
        EXPECT_NE(length, 256u);
        offset += length;
    }
    EXPECT_LE(offset, s.size());
    // After the loop the offset is the end of the last row. Together with the multiple-of-8 check
    // above, the two bounds say that the stream is that end rounded up to 8: rows ending at 1001
    // would give 1008 bytes.
    EXPECT_GT(offset + 8, s.size());
}

TEST(CompressionCodec, D10FrameHasItsConstantSizeAndASliceForEveryMacroblock)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatD10, 50000000, 5);
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source = MakePicture(720, 486);
    std::vector<uint8_t> s;
    ASSERT_EQ(e.Encode(source, kKvFormatD10, 720, 512, 300000, &s), KV_NOERROR);
    // 50,000,000 bits / 8 / 30 = 208,333.3, with the fraction dropped. The buffer is larger, so
    // the size comes from the rate and not from the capacity.
    EXPECT_EQ(s.size(), 208333u);
    // The constant size is reached by filling up, so the last byte is a zero and not slice data.
    EXPECT_EQ(s.back(), 0);
    Sequence q = ParseHeaders(s);
    EXPECT_EQ(q.height, 512u);
    EXPECT_EQ(q.intraDcPrecision, 2u);
    EXPECT_EQ(q.alternateScan, 0u);
    size_t slices = 0;
    for (const StartCode& c : StartCodes(s))
        slices += (c.value >= 0x01 && c.value <= 0xAF) ? 1 : 0;
    // 512 / 16 = 32 rows of 720 / 16 = 45 macroblocks, each macroblock opening its own slice: 1440
    // in all, against five a row for SD.
    EXPECT_EQ(slices, 32u * 45);

    // The header part of this size measures 256 bytes: one zero byte makes it 257, and its entry says so.
    size_t index = UserDataPayload(s, kUserDataSliceIndex);
    ASSERT_NE(index, 0u);
    EXPECT_EQ(SliceIndexEntry(s, index, 0), 257u);
    EXPECT_EQ(s[256], 0);
    EXPECT_EQ(std::vector<uint8_t>(s.begin() + 257, s.begin() + 261), (std::vector<uint8_t>{0, 0, 1, 1}));
}

TEST(CompressionCodec, D10AtARateTooLowToFitIsCutToItsConstantSizeAfterBoundedRetries)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatD10, 10000000, 7); // 20 833 bytes a frame
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source(720, 486);
    // Noise hardly compresses, which forces the frame over its size, and the fixed seed makes each
    // run code the same picture.
    std::mt19937 random(1);
    for (size_t i = 0; i < source.Bytes(); ++i)
        source.data[i] = uint8_t(random());
    std::vector<uint8_t> s;
    testing::internal::CaptureStderr();
    ASSERT_EQ(e.Encode(source, kKvFormatD10, 720, 512, 100000, &s), KV_NOERROR);
    std::string log = testing::internal::GetCapturedStderr();
    // The buffer holds 100,000 bytes, so it is the constant D10 size that cuts the frame.
    EXPECT_EQ(s.size(), 20833u);
    // The wording of the log line is part of what is tested; changing it in the codec means
    // changing it here.
    EXPECT_NE(log.find("D10 frame cut to its constant size"), std::string::npos);
    EXPECT_EQ(StartCodes(s)[0].value, 0xB3);
}

TEST(CompressionCodec, A486LineSourceIsCodedFromItsLinesFiveTo484)
{
    // Each test here that compares whole streams byte for byte holds this object. It is declared
    // ahead of the encoders and so is destroyed after them.
    OneProcessor one;
    Frame tall = MakePicture(720, 486, 7);
    Frame cropped(720, 480);
    // Five lines are dropped at the top and one at the bottom (5 + 480 + 1 = 486). Because 5 is
    // odd, the first coded line comes from an odd source line; a different offset would select
    // other lines and might swap the fields.
    for (uint32_t y = 0; y < 480; ++y)
        std::memcpy(cropped.Line(y), tall.Line(y + 5), 1440);
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 40000000);
    e.codec()->setCompressionOption(&o);
    std::vector<uint8_t> fromTall, fromCropped;
    ASSERT_EQ(e.Encode(tall, kKvFormatMpeg2Sd, 720, 480, 1 << 20, &fromTall), KV_NOERROR);
    ASSERT_EQ(e.Encode(cropped, kKvFormatMpeg2Sd, 720, 480, 1 << 20, &fromCropped), KV_NOERROR);
    EXPECT_EQ(fromTall, fromCropped);
}

TEST(CompressionCodec, AnyPitchThatCoversTheLineGivesTheSameFrame)
{
    OneProcessor one;
    Frame narrow = MakePicture(720, 480, 3);
    Frame wide(720, 480, 2, 1480); // not a multiple of 16
    // Only the 1440 picture bytes of a line are copied. The 40 bytes behind them are not set here,
    // so equal streams also show that the codec does not code the padding.
    for (uint32_t y = 0; y < 480; ++y)
        std::memcpy(wide.Line(y), narrow.Line(y), 1440);
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 40000000);
    e.codec()->setCompressionOption(&o);
    std::vector<uint8_t> a, b;
    ASSERT_EQ(e.Encode(narrow, kKvFormatMpeg2Sd, 720, 480, 1 << 20, &a), KV_NOERROR);
    ASSERT_EQ(e.Encode(wide, kKvFormatMpeg2Sd, 720, 480, 1 << 20, &b), KV_NOERROR);
    EXPECT_EQ(a, b);
}

TEST(CompressionCodec, ProxyCodesAQuarterPictureAndDeclaresItsOwnRate)
{
    struct Case {
        uint32_t width, height, codedWidth, codedHeight, declared;
    };
    // Width and height are each divided by four, 1920 x 1080 to 480 x 270, while the destination
    // is still described with the full source size.
    for (Case c : {Case{1920, 1080, 480, 270, 8000160}, Case{1280, 720, 320, 180, 3785760}}) {
        Encoder e;
        SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Proxy, 0);
        ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
        Frame source = MakePicture(c.width, c.height);
        std::vector<uint8_t> s;
        // The two calls bracket the limit: 59,999 bytes are refused and 60,000 accepted, for both
        // picture sizes.
        EXPECT_EQ(e.Encode(source, kKvFormatMpeg2Proxy, c.width, c.height, 59999, &s), KV_ERROR_DESTINATION_TOO_SMALL);
        ASSERT_EQ(e.Encode(source, kKvFormatMpeg2Proxy, c.width, c.height, 60000, &s), KV_NOERROR);
        Sequence q = ParseHeaders(s);
        EXPECT_EQ(q.width, c.codedWidth);
        EXPECT_EQ(q.height, c.codedHeight);
        EXPECT_EQ(q.progressiveFrame, 0u);
        // Encoding changes the stored options: the rate read back afterwards is the one declared
        // for this picture size and no longer the value held after setCompressionOption.
        SKvMpeg2CompressionOptions after{};
        e.codec()->getCompressionOption(&after);
        EXPECT_EQ(after.bitRate, c.declared);
        // Rounds up to whole units of 400 bit/s: 8,000,160 gives 20,001 and 3,785,760 gives 9,465.
        EXPECT_EQ(q.bitRateValue, (c.declared + 399) / 400);
        size_t index = UserDataPayload(s, kUserDataSliceIndex);
        // The high half of the third byte is not part of the entry and is set to F; the low half
        // is 0 because the first slice starts far below 65,536.
        EXPECT_EQ(s[index + 2], 0xF0);
    }
}

TEST(CompressionCodec, Squeezes1920WideSourcesInto1440WideFrames)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Hd, 80000000);
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source = MakePicture(1920, 1080);
    std::vector<uint8_t> s;
    ASSERT_EQ(e.Encode(source, kKvFormatMpeg2Hd, 1440, 1080, 1 << 21, &s), KV_NOERROR);
    Sequence q = ParseHeaders(s);
    EXPECT_EQ(q.width, 1440u);
    EXPECT_EQ(q.height, 1080u);
    // Aspect code 3 is 16:9 in MPEG-2, which lets a player stretch the 1440 coded samples back to
    // the full width.
    EXPECT_EQ(q.aspect, 3u);
}

TEST(CompressionCodec, FrameLargerThanItsDestinationIsCutAtAPieceAndReportsItsSize)
{
    Encoder e;
    // The budget is 10,000,000 / 8 / 24 = 52,083 bytes. The 52,090 offered below are just enough
    // to pass the check against the budget, yet too few for a frame of noise.
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 10000000, 1); // budget 52 083 bytes
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source(720, 480);
    std::mt19937 random(2);
    for (size_t i = 0; i < source.Bytes(); ++i)
        source.data[i] = uint8_t(random());
    std::vector<uint8_t> s;
    ASSERT_EQ(e.Encode(source, kKvFormatMpeg2Sd, 720, 480, 52090, &s), KV_NOERROR); // guard bytes checked there
    EXPECT_LE(s.size(), 52090u);
    size_t index = UserDataPayload(s, kUserDataSliceIndex);
    ASSERT_NE(index, 0u);
    // Entry 30 belongs to the thirtieth and last row. A row that was cut off leaves the filler in
    // its place, so a reader of the index can tell that it is absent.
    EXPECT_EQ(s[index + 3 * 30], 0x55) << "the last row was not finished, so it has no entry";
}

TEST(CompressionCodec, AlphaFramesCarryTheAlphaIndexAndAlphaSlicesAfterThePicture)
{
    Encoder e;
    SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2SdAlpha, 50000000);
    ASSERT_EQ(e.codec()->setCompressionOption(&o), KV_NOERROR);
    Frame source(720, 480, 3);
    for (uint32_t y = 0; y < 480; ++y) {
        uint8_t* line = source.Line(y);
        // A group is 24 bytes for 8 pixels, 16 of picture samples followed by 8 of alpha, and 90
        // groups make 720 pixels. The alpha rises by one every second line, from 0 to 239.
        for (uint32_t group = 0; group < 90; ++group) {
            for (int i = 0; i < 16; ++i)
                line[24 * group + i] = (i & 1) ? 128 : uint8_t(40 + group);
            for (int i = 16; i < 24; ++i)
                line[24 * group + i] = uint8_t(y / 2);
        }
    }
    std::vector<uint8_t> s;
    ASSERT_EQ(e.Encode(source, kKvFormatMpeg2SdAlpha, 720, 480, 1 << 20, &s, kKvPolarityInterlacedFrame, kKvFormatYuv422Alpha), KV_NOERROR);
    // An alpha stream carries the alpha index but no caption block.
    EXPECT_EQ(UserDataPayload(s, kUserDataCaptions), 0u);
    size_t alphaIndex = UserDataPayload(s, kUserDataAlphaIndex);
    size_t index = UserDataPayload(s, kUserDataSliceIndex);
    ASSERT_NE(alphaIndex, 0u);
    size_t offset = 0;
    // Adds the header part and all 30 rows, 31 entries, which lands on the first byte after the
    // picture.
    for (uint32_t k = 0; k <= 30; ++k)
        offset += SliceIndexEntry(s, index, k);
    // Alpha rows follow the picture, each starting with its marker 00 00 02 row+1.
    for (uint32_t row = 0; row < 30; ++row) {
        ASSERT_EQ(s[offset + 2], 0x02) << row;
        ASSERT_EQ(s[offset + 3], row + 1) << row;
        // Alpha row lengths are 16-bit, low byte first, unlike the 3-byte entries of the picture
        // index.
        offset += s[alphaIndex + 2 * row] | s[alphaIndex + 2 * row + 1] << 8;
    }
    // 30 rows x 2 bytes = 60, so this is the first filler byte.
    EXPECT_EQ(s[alphaIndex + 60], 0x55);
}

TEST(CompressionCodec, TwoEncodersWithDifferentSettingsDoNotInterfere)
{
    OneProcessor one;
    Frame picture = MakePicture(720, 576, 5);
    auto options = [](uint32_t scan, uint32_t rounding) {
        SKvMpeg2CompressionOptions o = Options(kKvFormatMpeg2Sd, 30000000, 3);
        o.scanMode = scan;
        o.quantScaleMode = rounding;
        return o;
    };
    Encoder zigzag, alternate;
    SKvMpeg2CompressionOptions a = options(1, 1), b = options(2, 2);
    zigzag.codec()->setCompressionOption(&a);
    alternate.codec()->setCompressionOption(&b);
    std::vector<uint8_t> aloneA, aloneB;
    ASSERT_EQ(zigzag.Encode(picture, kKvFormatMpeg2Sd, 720, 576, 1 << 20, &aloneA), KV_NOERROR);
    ASSERT_EQ(alternate.Encode(picture, kKvFormatMpeg2Sd, 720, 576, 1 << 20, &aloneB), KV_NOERROR);
    // If both settings gave the same stream, interference could not be noticed, so the test stops
    // here in that case.
    ASSERT_NE(aloneA, aloneB);
    // Repeated because threads interleave differently each time. Each thread uses its own encoder
    // and output vector and shares just the source picture.
    for (int round = 0; round < 3; ++round) {
        std::vector<uint8_t> togetherA, togetherB;
        std::thread other([&] { alternate.Encode(picture, kKvFormatMpeg2Sd, 720, 576, 1 << 20, &togetherB); });
        zigzag.Encode(picture, kKvFormatMpeg2Sd, 720, 576, 1 << 20, &togetherA);
        // togetherB may only be read once the other thread has ended.
        other.join();
        EXPECT_EQ(togetherA, aloneA);
        EXPECT_EQ(togetherB, aloneB);
    }
}
