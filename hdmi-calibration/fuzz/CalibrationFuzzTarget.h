// What the calibration fuzzer drives, shared with the test that replays its corpus: the utility's readers of files a
// person picks or puts in place. The first byte chooses the reader, so that one corpus covers them all: 0 a QGF
// pattern (then the mode's width and height, 16 bits each, big-endian, then the file), 1 an RGB dump, else a
// calibration property list.
#pragma once

#include "CalibrationDump.h"
#include "CalibrationStore.h"
#include "QGFPicture.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace calibration_fuzz {

// The pattern as the output shows it: refused when shorter than the mode needs, else converted into the frame
// buffer (of the size the output holds) for a mode no larger than it.
inline void readPattern(const uint8_t* data, size_t size)
{
    if (size < 4)
        return;
    const int width = data[0] << 8 | data[1];
    const int height = data[2] << 8 | data[3];
    if (width == 0 || height == 0 || size_t(width) * size_t(height) * 2 > QGFPicture::kBufferBytes)
        return;
    const uint8_t* file = data + 4;
    const size_t fileBytes = size - 4;
    if (fileBytes < QGFPicture::requiredBytes(fileBytes, width, height))
        return;
    static std::vector<uint8_t> buffer(QGFPicture::kBufferBytes);
    QGFPicture::convertTo2vuy(file, fileBytes, buffer.data(), width, height);
}

inline void readDump(const uint8_t* data, size_t size)
{
    LookupTables tables{};
    CalibrationDump::apply(std::string(reinterpret_cast<const char*>(data), size), tables);
}

inline void readCalibration(const uint8_t* data, size_t size)
{
    CalibrationStore::calibrationFromBytes(std::vector<uint8_t>(data, data + size));
}

inline void run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    if (data[0] == 0)
        readPattern(data + 1, size - 1);
    else if (data[0] == 1)
        readDump(data + 1, size - 1);
    else
        readCalibration(data + 1, size - 1);
}

}  // namespace calibration_fuzz
