// Decode tables of the MPEG-2 intra VLCs (ISO/IEC 13818-2 Tables B.1, B.12, B.13 and B.15), built at load time.
#include "HuffmanDecodeTables.h"

#include <memory>

#include "Mpeg2StandardTables.h"

namespace com_velnor_kdt_SDK {


namespace {

// Calls fill(index) for every index of a `bits`-wide table whose leading `patternBits` bits are `pattern`.
template <class Fill>
void ForEachIndex(int bits, uint32_t pattern, uint32_t patternBits, Fill fill)
{
    // A 4-bit code in a 10-bit table leaves 6 free bits and so fills 64 neighbouring entries;
    // whatever follows the code, the lookup finds it.
    const uint32_t free = static_cast<uint32_t>(bits) - patternBits;
    for (uint32_t rest = 0; rest < (1u << free); ++rest)
        fill((pattern << free) | rest);
}

// A run-level code and its sign bit; `skipped` leading bits (all zero) are already consumed by the first table.
void PutSigned(SAcEntry* table, int bits, uint32_t skipped, const SMpeg2RunLevelCode& c)
{
    // A 12-bit code has 13 bits with its sign; less the 6 already used, 7 remain and each sign
    // fills 16 of the 2048 entries.
    const uint32_t patternBits = c.vlc.length + 1 - skipped;
    for (uint32_t sign = 0; sign < 2; ++sign) {
        const SAcEntry entry{static_cast<int16_t>(sign ? -c.level : c.level), c.run,
                             static_cast<uint8_t>(c.vlc.length + 1)};
        // The mask drops the consumed leading bits, which must be zero for the lookup to be right.
        const uint32_t pattern = (c.vlc.code << 1 | sign) & ((1u << patternBits) - 1);
        ForEachIndex(bits, pattern, patternBits, [&](uint32_t i) { table[i] = entry; });
    }
}

void BuildAc(SMpeg2DecodeTables& t)
{
    // Everything starts as invalid and real codes overwrite it, so bit patterns without a code are
    // reported by the decoder.
    for (auto& e : t.acFirst)
        e = {0, kAcInvalid, 0};
    for (auto& e : t.acSecond)
        e = {0, kAcInvalid, 0};
    // The 16 first-table entries that begin with six zeros send the decoder on to the second
    // table.
    ForEachIndex(kAcFirstBits, 0, kAcLongPrefix, [&](uint32_t i) { t.acFirst[i] = {0, kAcLongCode, 0}; });
    const auto put = [&](const SMpeg2VlcCode& vlc, uint8_t marker) {
        ForEachIndex(kAcFirstBits, vlc.code, vlc.length,
                     [&](uint32_t i) { t.acFirst[i] = {0, marker, static_cast<uint8_t>(vlc.length)}; });
    };
    put(kMpeg2IntraEndOfBlock, kAcEndOfBlock);
    put(kMpeg2IntraEscape, kAcEscape);
    for (const SMpeg2RunLevelCode& c : g_mpeg2IntraVlcTable) {
        // The sign bit counts too: a 9-bit code still fits the first table, a 10-bit code does
        // not.
        if (c.vlc.length + 1 <= kAcFirstBits)
            PutSigned(t.acFirst, kAcFirstBits, 0, c);
        else
            PutSigned(t.acSecond, kAcSecondBits, kAcLongPrefix, c);
    }
}

void BuildDc(SDcSizeEntry* table, int bits, const SMpeg2VlcCode* codes)
{
    for (uint8_t size = 0; size < 12; ++size) {
        const SMpeg2VlcCode& c = codes[size];
        ForEachIndex(bits, c.code, c.length,
                     [&](uint32_t i) { table[i] = {size, static_cast<uint8_t>(c.length)}; });
    }
}

void BuildMba(SMpeg2DecodeTables& t)
{
    // Increment 0 is what ReadAddressIncrement takes as an invalid code.
    for (auto& e : t.mba)
        e = {0, 0};
    const auto put = [&](const SMpeg2VlcCode& c, uint8_t increment) {
        ForEachIndex(kMbaBits, c.code, c.length,
                     [&](uint32_t i) { t.mba[i] = {increment, static_cast<uint8_t>(c.length)}; });
    };
    for (uint8_t increment = 1; increment <= 33; ++increment)
        put(g_mpeg2AddressIncrementCodes[increment - 1], increment);
    put(kMpeg2MacroblockEscape, kMbaEscape);
}

std::unique_ptr<SMpeg2DecodeTables> Build()
{
    auto t = std::make_unique<SMpeg2DecodeTables>();
    BuildAc(*t);
    BuildDc(t->dcLuma, kDcLumaBits, g_mpeg2LumaDcSizeCodes);
    BuildDc(t->dcChroma, kDcChromaBits, g_mpeg2ChromaDcSizeCodes);
    BuildMba(*t);
    for (int p = 0; p < 64; ++p)
        t->acPos[p] = uint64_t{1} << p;
    // Type 0 is linear, so code 10 means scale 20; type 1 comes from the standard's non-linear
    // table.
    for (int code = 0; code < 32; ++code) {
        t->scaleQuantizer[0][code] = static_cast<uint8_t>(2 * code);
        t->scaleQuantizer[1][code] = g_mpeg2NonLinearQuantiserScale[code];
    }
    return t;
}

} // namespace

const SMpeg2DecodeTables& Mpeg2DecodeTables()
{
    // Built on the first call; the language lets one thread build while others arriving at the
    // same time wait. Afterwards the tables are only read.
    static const std::unique_ptr<SMpeg2DecodeTables> tables = Build();
    return *tables;
}

} // namespace com_velnor_kdt_SDK
