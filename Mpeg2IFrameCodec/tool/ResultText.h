// Plain-words meaning of the codec library's result codes, for the mpeg2i messages.
#pragma once

#include "KvCodecTypes.h"

#include <string>

namespace mpeg2i {

std::string ResultText(KvResult result);

} // namespace mpeg2i
