// Result codes of decompressFrame for streams it cannot decode (beside those of KvCodecTypes.h).
#pragma once

#include "KvCodecTypes.h"

// A frame whose stream is damaged or truncated: it was not decoded, or only in part.
constexpr KvResult KV_ERROR_DAMAGED_STREAM = 0xE3FFB0E0;
// A well-formed MPEG-2 stream of a kind this decoder does not read (not a 4:2:2 intra frame picture with
// intra_vlc_format 1, or a frame carrying per-macroblock user data 0x4A4E3317).
constexpr KvResult KV_ERROR_UNSUPPORTED_STREAM = 0xE3FFB0E1;
