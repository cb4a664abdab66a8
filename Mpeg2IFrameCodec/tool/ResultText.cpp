// Meanings of the codec library's result codes.
#include "ResultText.h"

#include <cstdio>

namespace mpeg2i {

// Turns a result code into a message by a linear search of a fixed table, always including the
// code in hexadecimal so that even a value without a row can be identified.
std::string ResultText(KvResult result)
{
    struct Entry {
        KvResult code;
        const char* text;
    };
    // Built once and searched in order, so the first row with a matching code gives the text; a
    // new code needs only a new row.
    static const Entry entries[] = {
        {KV_ERROR_BAD_RECORD_SIZE, "a record has the wrong size"},
        {KV_ERROR_SOURCE_NOT_ALIGNED, "the source buffer is not aligned to 16 bytes"},
        {KV_ERROR_BAD_COMPRESSION_OPTION, "an option is out of range"},
        {KV_ERROR_DESTINATION_TOO_SMALL, "the destination buffer is too small"},
        {KV_ERROR_OUT_OF_MEMORY, "out of memory"},
        {KV_ERROR_NULL_POINTER, "a buffer is missing"},
        {KV_ERROR_UNSUPPORTED_SOURCE_SIZE, "the source size is not supported for this destination"},
        {KV_ERROR_UNSUPPORTED_DESTINATION_SIZE, "the destination size is not supported for this stream kind"},
        {KV_ERROR_BIT_RATE_OUT_OF_RANGE, "the bit rate is outside the range of this stream kind"},
        {KV_ERROR_BAD_DIMENSIONS, "width or height outside 1..2048"},
        {KV_ERROR_BAD_SURFACE_FORMAT, "the pixel format does not suit this stream kind"},
        {KV_ERROR_BAD_PITCH, "the line pitch is too small"},
        {KV_ERROR_SOURCE_TOO_SMALL, "the source buffer is smaller than its frame"},
        {KV_ERROR_UNSUPPORTED_WIDTH_PAIR, "no conversion between these widths"},
        {KV_ERROR_UNSUPPORTED_HEIGHT_PAIR, "no conversion between these heights"},
    };
    // "0x", eight digits and the terminating zero take 11 bytes, so 16 are enough. Small values
    // are padded: 5 prints as 0x00000005.
    char code[16];
    std::snprintf(code, sizeof(code), "0x%08X", result);
    for (const Entry& entry : entries) {
        if (entry.code == result)
            return std::string(entry.text) + " (" + code + ")";
    }
    // Reached by any code without a row, success included if it is passed in.
    return std::string("error ") + code;
}

} // namespace mpeg2i
