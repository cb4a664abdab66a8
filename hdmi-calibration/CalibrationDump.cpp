// Writing and reading the LUT dump and the gamma ramp.
#include "CalibrationDump.h"

#include <cctype>
#include <charconv>
#include <sstream>
#include <vector>

namespace CalibrationDump {

namespace {

// The ramp header is compared against when reading and the dump header is only written, so in
// apply a first word that is neither a number nor the ramp header is read as a plain table.
constexpr const char* kDumpHeader = "#VLN_RGB_TABLE";
constexpr const char* kRampHeader = "#GammaRamp";
constexpr uint64_t kRampEntries = 256;
constexpr uint64_t kRampMaximum = 65535;
constexpr int kEntriesPerRampStep = 4;

// The whole word must be digits. The from_chars call stops at the first other character, so "12x"
// fails the end test, and a number too large for 64 bits fails through the error code.
bool unsignedInteger(const std::string& word, uint64_t& value)
{
    if (word.empty() || !std::isdigit(static_cast<unsigned char>(word[0])))
        return false;
    auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// The caller keeps entry below 1024. Values come in the order red, green, blue, and one above
// 1023, such as 5000, is stored as 1023.
void setEntry(LookupTables& tables, uint64_t entry, const uint64_t* values)
{
    for (int colour = 0; colour < 3; ++colour)
        tables[colour].entries[entry] = ValueIn10bitUnsigned(double(values[colour]));
}

}  // namespace

std::string format(const LookupTables& tables)
{
    std::string text = std::string(kDumpHeader) + "\n";
    for (int i = 0; i < 1024; ++i) {
        text += std::to_string(i) + "\t" + std::to_string(tables[0].entries[i]) + "\t"
            + std::to_string(tables[1].entries[i]) + "\t" + std::to_string(tables[2].entries[i]) + "\n";
    }
    return text;
}

bool apply(const std::string& text, LookupTables& tables)
{
    std::istringstream in(text);
    std::string header;
    uint64_t ignored;
    if (!(in >> header) || unsignedInteger(header, ignored))
        return false;
    std::vector<uint64_t> items;
    for (std::string word; in >> word;) {
        uint64_t value;
        if (!unsignedInteger(word, value))
            return false;
        items.push_back(value);
    }
    // A header with nothing after it passes, and the tables then stay as they were.
    if (items.size() % 4 != 0)
        return false;
    // Starting from the current tables lets a partial text change just the codes it names. If an
    // index repeats, the later group wins.
    LookupTables result = tables;
    const bool ramp = header == kRampHeader;
    for (size_t group = 0; group < items.size(); group += 4) {
        const uint64_t index = items[group];
        const uint64_t* values = &items[group + 1];
        if (!ramp) {
            if (index < 1024)
                setEntry(result, index, values);
            continue;
        }
        if (index >= kRampEntries)
            continue;
        // A ramp value can be any unsigned integer: scaled in 64 bits, then clamped.
        uint64_t scaled[3];
        // The division by 1023 in the test keeps the product from wrapping; larger values become
        // UINT64_MAX and end at 1023 in setEntry. For example, 32768 * 1023 / 65535 gives 511.
        for (int colour = 0; colour < 3; ++colour)
            scaled[colour] = values[colour] > UINT64_MAX / 1023 ? UINT64_MAX : values[colour] * 1023 / kRampMaximum;
        // A ramp has a quarter of the codes, so each group fills four equal entries: index 10
        // fills 40 to 43, and 255 fills 1020 to 1023.
        for (int k = 0; k < kEntriesPerRampStep; ++k)
            setEntry(result, index * kEntriesPerRampStep + k, scaled);
    }
    tables = result;
    return true;
}

}  // namespace CalibrationDump
