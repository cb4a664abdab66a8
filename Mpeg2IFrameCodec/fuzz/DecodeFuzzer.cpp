// libFuzzer entry of the decoder: every input is one frame for one of the accepted surface pairs.
#include "DecodeFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static decode_fuzz::Harness harness;
    harness.Run(data, size);
    return 0;
}
