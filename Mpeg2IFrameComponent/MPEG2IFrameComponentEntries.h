// The exported entry points of the MPEG-2 intra components: what the bundle's manifest names, CanDo of each table,
// and the run-time registration of the decompressor.
#pragma once

#include <QuickTime/Components.h>

#define MPEG2_IFRAME_EXPORT __attribute__((visibility("default")))

extern "C" {

MPEG2_IFRAME_EXPORT ComponentResult CVlnMPEG2IFrameCompressorComponentDispatch(
    ComponentParameters* params, Handle storage);
MPEG2_IFRAME_EXPORT ComponentResult CVlnMPEG2IFrameCompressorCanDo(SInt16 selector);

MPEG2_IFRAME_EXPORT ComponentResult CVlnMPEG2IFrameDecompressorComponentDispatch(
    ComponentParameters* params, Handle storage);
// Answers for the decompressor instance whose storage is given (its base decompressor answers the rest).
MPEG2_IFRAME_EXPORT ComponentResult CVlnMPEG2IFrameDecompressorCanDo(Handle storage, SInt16 selector);
MPEG2_IFRAME_EXPORT Component RegisterKvMPEG2IFrameDecomp(void);

}
