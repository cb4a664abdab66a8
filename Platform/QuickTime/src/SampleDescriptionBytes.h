// Sample descriptions in file order: the records a program builds in native order, made big-endian field by field.
#pragma once

#include <QuickTime/Movies.h>

#include <cstdint>
#include <vector>

namespace QuickTimeLayer {

// The 'stsd' entry of a description of a media of this type; empty when the handle is too short for its record.
std::vector<uint8_t> sampleDescriptionFileBytes(OSType mediaType, Handle description);

}  // namespace QuickTimeLayer
