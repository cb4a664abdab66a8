// One direction of an audio engine: sample buffer and formats.
#include <IOKit/audio/IOAudioEngine.h>
#include <IOKit/audio/IOAudioStream.h>

#include <cstring>

// Holds what one direction of an engine offers: the sample buffer it was handed and a list of
// formats, each with a rate range. Format changes are checked against that list, so formats have
// to be added before one can be set. An accepted change is then either passed to the engine or
// stored here.
OSDefineMetaClassAndStructors(IOAudioStream, OSObject)

bool IOAudioStream::initWithAudioEngine(IOAudioEngine* engine, IOAudioStreamDirection direction,
                                        UInt32 startChannelID, const char*, OSDictionary*)
{
    if (!OSObject::init() || !engine)
        return false;
    if (direction != kIOAudioStreamDirectionOutput && direction != kIOAudioStreamDirectionInput)
        return false;
    // No reference is taken, so the engine must outlive the stream's calls into it.
    m_engine = engine;
    m_direction = direction;
    m_startChannelID = startChannelID;
    return true;
}

void IOAudioStream::setSampleBuffer(void* buffer, UInt32 size)
{
    m_sampleBuffer = buffer;
    m_sampleBufferSize = size;
}

void IOAudioStream::addAvailableFormat(const IOAudioStreamFormat* format, const IOAudioSampleRate* minRate,
                                       const IOAudioSampleRate* maxRate)
{
    // Entries are copied, duplicates included; a null argument adds nothing and reports nothing.
    if (format && minRate && maxRate)
        m_formats.push_back({*format, *minRate, *maxRate});
}

namespace {

bool sameFormat(const IOAudioStreamFormat& a, const IOAudioStreamFormat& b)
{
    return a.fNumChannels == b.fNumChannels && a.fSampleFormat == b.fSampleFormat &&
           a.fNumericRepresentation == b.fNumericRepresentation && a.fBitDepth == b.fBitDepth &&
           a.fBitWidth == b.fBitWidth && a.fAlignment == b.fAlignment && a.fByteOrder == b.fByteOrder &&
           a.fIsMixable == b.fIsMixable && a.fDriverTag == b.fDriverTag;
}

UInt64 rateValue(const IOAudioSampleRate& rate)
{
    // The whole part fills the high bits, so one integer comparison orders rates: 48000 with
    // fraction 0 ranks above 44100 with any fraction.
    return (UInt64(rate.whole) << 32) | rate.fraction;
}

}  // namespace

bool IOAudioStream::isFormatAvailable(const IOAudioStreamFormat* format, const IOAudioSampleRate* rate) const
{
    for (const AvailableFormat& available : m_formats) {
        if (!sameFormat(available.format, *format))
            continue;
        // Both bounds are inclusive and a null rate matches any range; on a miss the search goes
        // on, since the same format may be listed again with another range.
        if (!rate || (rateValue(*rate) >= rateValue(available.minRate) &&
                      rateValue(*rate) <= rateValue(available.maxRate)))
            return true;
    }
    return false;
}

IOReturn IOAudioStream::setFormat(const IOAudioStreamFormat* format, bool callDriver)
{
    if (!format || !isFormatAvailable(format, nullptr))
        return kIOReturnUnsupported;
    // On this path m_format is not touched here, and the engine's result is returned as it comes.
    if (callDriver)
        return m_engine->changeFormat(this, format, nullptr);
    m_format = *format;
    return kIOReturnSuccess;
}
