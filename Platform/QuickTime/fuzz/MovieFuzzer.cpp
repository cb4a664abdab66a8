// libFuzzer entry of the movie parsers: the 'moov' walk with sample descriptions, and atom containers.
#include "MovieFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    movie_fuzz::run(data, size);
    return 0;
}
