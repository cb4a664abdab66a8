// Decodes the sound tracks on the extraction's own reader of the file, converts each to planar 32-bit integers at
// the output rate (libswresample), and interleaves the discrete channels in the caller's layout.
#include "AudioExtraction.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace QuickTimeLayer {

namespace {

constexpr uint32_t kMaxChannels = 64;
constexpr double kMaxRate = 768000;
// 4,194,304 samples are about 87 seconds at 48 kHz, or 16 MiB for each channel of 32-bit samples.
constexpr size_t kMaxPending = 1 << 22;  // samples a lagging track may hold back per channel

}  // namespace

// Opens the movie's file a second time, so reading here has its own position. The result reaches
// out only once every track has a decoder and a resampler; on an earlier return the partly built
// object is destroyed.
OSStatus AudioExtraction::begin(Movie movie, std::unique_ptr<AudioExtraction>& out)
{
    std::vector<int> streams;
    for (const auto& track : movie->tracks)
        if (track->media.mediaType == SoundMediaType)
            streams.push_back(track->media.streamIndex);
    if (streams.empty())
        return noSoundTrackInMovieErr;
    std::unique_ptr<AudioExtraction> extraction(new AudioExtraction);
    extraction->m_format = openFormat(movie->path);
    extraction->m_packet.reset(av_packet_alloc());
    extraction->m_frame.reset(av_frame_alloc());
    if (!extraction->m_format || !extraction->m_packet || !extraction->m_frame)
        return invalidMovie;
    AVFormatContext* format = extraction->m_format.get();
    // Everything is discarded first and the sound streams are switched back on below, so the
    // demuxer can drop packets nobody will decode.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        format->streams[i]->discard = AVDISCARD_ALL;
    double rate = 0;
    for (int index : streams) {
        // The index was recorded when the movie was opened, so it is checked against the streams
        // of this new opening.
        if (index < 0 || static_cast<unsigned>(index) >= format->nb_streams)
            return invalidMovie;
        SoundTrack track;
        track.stream = format->streams[index];
        track.stream->discard = AVDISCARD_DEFAULT;
        track.codec = openDecoder(track.stream, 1);
        int channels = track.stream->codecpar->ch_layout.nb_channels;
        if (!track.codec || channels <= 0 || channels > static_cast<int>(kMaxChannels))
            return invalidMovie;
        track.channels = static_cast<uint32_t>(channels);
        // One queue per channel. The channel check above guarantees at least one, which lets later
        // code take pending[0] as the length of the whole track.
        track.pending.resize(track.channels);
        if (rate == 0)
            rate = track.stream->codecpar->sample_rate;
        extraction->m_tracks.push_back(std::move(track));
    }
    uint32_t channels = extraction->discreteChannels();
    if (channels > kMaxChannels)
        return invalidMovie;
    // Proposed: planar floats at the first track's rate, every discrete channel.
    AudioStreamBasicDescription& o = extraction->m_output;
    o.mSampleRate = rate > 0 ? rate : 48000;
    o.mFormatID = kAudioFormatLinearPCM;
    o.mFormatFlags = kAudioFormatFlagsNativeFloatPacked | kAudioFormatFlagIsNonInterleaved;
    o.mBitsPerChannel = 32;
    o.mChannelsPerFrame = channels;
    o.mFramesPerPacket = 1;
    // In a non-interleaved format these sizes describe a single channel's buffer, so they stay 4
    // whatever the channel count.
    o.mBytesPerFrame = o.mBytesPerPacket = 4;
    for (uint32_t c = 0; c < channels; ++c)
        extraction->m_sources.push_back(static_cast<int>(c));
    // Has to follow the setting of m_output, because openResampler takes its target rate from
    // there.
    for (SoundTrack& track : extraction->m_tracks)
        if (!extraction->openResampler(track))
            return invalidMovie;
    out = std::move(extraction);
    return noErr;
}

// Discrete channels are numbered through the tracks in order: a stereo track followed by a mono
// one gives 0 and 1, then 2, a total of 3.
uint32_t AudioExtraction::discreteChannels() const
{
    uint32_t total = 0;
    for (const SoundTrack& track : m_tracks)
        total += track.channels;
    return total;
}

// Builds a fresh resampler from the decoder's format to the current output rate. Any samples held
// inside the previous one are lost with it, which is what seek relies on to forget the old
// position.
bool AudioExtraction::openResampler(SoundTrack& track)
{
    SwrContext* context = nullptr;
    const AVCodecContext* codec = track.codec.get();
    AVChannelLayout input;
    if (av_channel_layout_copy(&input, &codec->ch_layout) < 0)
        return false;
    // A layout that carries only a count is given the default arrangement for that count, so two
    // channels become stereo.
    if (input.order == AV_CHANNEL_ORDER_UNSPEC)
        av_channel_layout_default(&input, static_cast<int>(track.channels));
    // Same channels in and out: the resampler only converts the sample format and the rate, never mixes.
    int result = swr_alloc_set_opts2(&context, &input, AV_SAMPLE_FMT_S32P, static_cast<int>(m_output.mSampleRate),
        &input, codec->sample_fmt, codec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&input);
    track.resampler.reset(context);
    return result >= 0 && context && swr_init(context) >= 0;
}

// Builds the variable-length structure by hand: a header up to mChannelDescriptions, then one
// description per entry of m_sources. With a 12-byte header and 20-byte descriptions, two channels
// take 52 bytes.
std::vector<uint8_t> AudioExtraction::layoutBytes() const
{
    size_t count = m_sources.size();
    std::vector<uint8_t> bytes(offsetof(AudioChannelLayout, mChannelDescriptions) + count * sizeof(AudioChannelDescription));
    AudioChannelLayout header{};
    header.mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    header.mNumberChannelDescriptions = static_cast<uint32_t>(count);
    memcpy(bytes.data(), &header, offsetof(AudioChannelLayout, mChannelDescriptions));
    for (size_t c = 0; c < count; ++c) {
        AudioChannelDescription description{};
        description.mChannelLabel = m_sources[c] < 0 ? uint32_t(kAudioChannelLabel_Unused)
                                                     : uint32_t(kAudioChannelLabel_Discrete | m_sources[c]);
        memcpy(bytes.data() + offsetof(AudioChannelLayout, mChannelDescriptions) + c * sizeof description, &description,
            sizeof description);
    }
    return bytes;
}

OSStatus AudioExtraction::propertyInfo(QTPropertyClass propertyClass, QTPropertyID id, QTPropertyValueType* type,
    ByteCount* size)
{
    // The layout's size depends on m_sources, which a concurrent setProperty may replace, so even
    // a size query takes the lock.
    std::lock_guard<std::mutex> guard(m_lock);
    ByteCount bytes = 0;
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio && id == kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout)
        bytes = layoutBytes().size();
    else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio
        && id == kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription)
        bytes = sizeof(AudioStreamBasicDescription);
    else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie && id == kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete)
        bytes = sizeof(Boolean);
    else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie && id == kQTMovieAudioExtractionMoviePropertyID_CurrentTime)
        bytes = sizeof(TimeRecord);
    else
        return kQTPropertyNotSupportedErr;
    if (type)
        *type = id;
    if (size)
        *size = bytes;
    return noErr;
}

// Gathers the value into a byte vector first, so one size check and one copy serve every property.
// The sizes have to agree with those propertyInfo reports, since callers can allocate from them.
OSStatus AudioExtraction::getProperty(QTPropertyClass propertyClass, QTPropertyID id, ByteCount size, void* value,
    ByteCount* used)
{
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<uint8_t> bytes;
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio && id == kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout) {
        bytes = layoutBytes();
    } else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio
        && id == kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription) {
        auto* p = reinterpret_cast<const uint8_t*>(&m_output);
        bytes.assign(p, p + sizeof m_output);
    } else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie
        && id == kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete) {
        bytes.push_back(m_discrete);
    } else if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie
        && id == kQTMovieAudioExtractionMoviePropertyID_CurrentTime) {
        // The current time is the next output position, expressed in a scale equal to the output
        // rate: m_target 96000 at 48000 Hz reads as two seconds. The time base stays null.
        TimeRecord time{};
        int64_t rate = static_cast<int64_t>(m_output.mSampleRate);
        time.value.hi = static_cast<int32_t>(m_target >> 32);
        time.value.lo = static_cast<uint32_t>(m_target);
        time.scale = static_cast<TimeScale>(rate);
        auto* p = reinterpret_cast<const uint8_t*>(&time);
        bytes.assign(p, p + sizeof time);
    } else {
        return kQTPropertyNotSupportedErr;
    }
    // A larger buffer is accepted and used tells how much of it was filled; a null or short one
    // fails without being written to.
    if (!value || size < bytes.size())
        return kQTPropertyBadValueSizeErr;
    memcpy(value, bytes.data(), bytes.size());
    if (used)
        *used = bytes.size();
    return noErr;
}

OSStatus AudioExtraction::setProperty(QTPropertyClass propertyClass, QTPropertyID id, ByteCount size, const void* value)
{
    // The mutex is not recursive, so seek, setFormat and setLayout run under this lock and must
    // not take it themselves.
    std::lock_guard<std::mutex> guard(m_lock);
    if (!value)
        return paramErr;
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie && id == kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete) {
        if (size != sizeof(Boolean))
            return kQTPropertyBadValueSizeErr;
        m_discrete = *static_cast<const Boolean*>(value) != 0;
        return noErr;
    }
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Movie && id == kQTMovieAudioExtractionMoviePropertyID_CurrentTime) {
        if (size != sizeof(TimeRecord))
            return kQTPropertyBadValueSizeErr;
        return seek(*static_cast<const TimeRecord*>(value));
    }
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio
        && id == kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription) {
        if (size != sizeof(AudioStreamBasicDescription))
            return kQTPropertyBadValueSizeErr;
        return setFormat(*static_cast<const AudioStreamBasicDescription*>(value));
    }
    // The only property of variable length, so setLayout checks the size itself.
    if (propertyClass == kQTPropertyClass_MovieAudioExtraction_Audio && id == kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout)
        return setLayout(static_cast<const AudioChannelLayout*>(value), size);
    return kQTPropertyNotSupportedErr;
}

// Accepts packed native-endian 32-bit linear PCM, either float or signed integer, and changes
// nothing when the format is refused by the checks.
OSStatus AudioExtraction::setFormat(const AudioStreamBasicDescription& f)
{
    bool interleaved = (f.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    bool integer = (f.mFormatFlags & kAudioFormatFlagIsFloat) == 0;
    // The rate test is written as a negated range so that a NaN fails it as well. Bytes per frame
    // must match the packing: six channels need 24 when interleaved and 4 when not.
    if (f.mFormatID != kAudioFormatLinearPCM || f.mBitsPerChannel != 32 || !(f.mSampleRate > 0 && f.mSampleRate <= kMaxRate)
        || f.mChannelsPerFrame == 0 || f.mChannelsPerFrame > kMaxChannels || (f.mFormatFlags & kAudioFormatFlagIsBigEndian)
        || f.mBytesPerFrame != 4 * (interleaved ? f.mChannelsPerFrame : 1) || f.mFramesPerPacket != 1
        || (integer && !(f.mFormatFlags & kAudioFormatFlagIsSignedInteger)))
        return paramErr;
    // Compared before m_output is overwritten, as the old rate is gone afterwards.
    bool rateChanged = f.mSampleRate != m_output.mSampleRate;
    m_output = f;
    // Channels that remain keep their source, and added ones start silent. The loop then gives
    // each silent entry the discrete channel of the same number where there is one: going from 2
    // to 4 outputs on a two-channel movie turns 0, 1 into 0, 1, -1, -1. Because it also fills
    // silences chosen by a layout, a layout that wants them must be set after the format.
    m_sources.resize(f.mChannelsPerFrame, -1);
    for (size_t c = 0; c < m_sources.size(); ++c)
        if (m_sources[c] < 0 && c < discreteChannels())
            m_sources[c] = static_cast<int>(c);
    if (rateChanged) {
        for (SoundTrack& track : m_tracks)
            if (!openResampler(track))
                return paramErr;
    }
    return noErr;
}

// Collects the new mapping in a local vector, so a refused layout leaves the previous one in
// force. The output's channel count is not touched: outputs beyond the mapping play silence, and
// surplus entries are not read.
OSStatus AudioExtraction::setLayout(const AudioChannelLayout* layout, ByteCount size)
{
    constexpr ByteCount header = offsetof(AudioChannelLayout, mChannelDescriptions);
    // Must come before the tag is read, since the caller may have passed fewer bytes than the
    // header.
    if (size < header)
        return kQTPropertyBadValueSizeErr;
    std::vector<int> sources;
    if (layout->mChannelLayoutTag == kAudioChannelLayoutTag_UseChannelDescriptions) {
        uint32_t count = layout->mNumberChannelDescriptions;
        // The count is bounded before it enters the size calculation, so the descriptions read
        // below all lie within the caller's bytes.
        if (count == 0 || count > kMaxChannels || size < header + count * sizeof(AudioChannelDescription))
            return kQTPropertyBadValueSizeErr;
        for (uint32_t c = 0; c < count; ++c) {
            AudioChannelDescription description;
            memcpy(&description, reinterpret_cast<const uint8_t*>(layout) + header + c * sizeof description, sizeof description);
            uint32_t label = description.mChannelLabel;
            bool discrete = (label & 0xFFFF0000) == kAudioChannelLabel_Discrete && (label & 0xFFFF) < discreteChannels();
            sources.push_back(discrete ? static_cast<int>(label & 0xFFFF) : -1);
        }
    } else if ((layout->mChannelLayoutTag & 0xFFFF0000) == kAudioChannelLayoutTag_DiscreteInOrder) {
        // The tag's low 16 bits hold the channel count. Asking for four channels in order on a
        // two-channel movie gives 0, 1, -1, -1.
        uint32_t count = AudioChannelLayoutTag_GetNumberOfChannels(layout->mChannelLayoutTag);
        if (count == 0 || count > kMaxChannels)
            return paramErr;
        for (uint32_t c = 0; c < count; ++c)
            sources.push_back(c < discreteChannels() ? static_cast<int>(c) : -1);
    } else {
        return paramErr;  // named layouts would need a mix, which no caller asks for
    }
    m_sources = std::move(sources);
    return noErr;
}

// Moves the shared reader and resets every track, then leaves it to take to trim or pad the first
// decoded frames to the exact sample.
OSStatus AudioExtraction::seek(const TimeRecord& time)
{
    // Going through uint32_t keeps the shift unsigned and stops sign extension, so hi 1 and lo 0
    // give 4294967296, while a negative hi still ends up as a negative value.
    int64_t value = static_cast<int64_t>(static_cast<uint64_t>(static_cast<uint32_t>(time.value.hi)) << 32 | time.value.lo);
    if (time.scale <= 0 || value < 0)
        return paramErr;
    // The demuxer seeks in microseconds: value 1500 at scale 600 is 2.5 seconds, so 2500000.
    // Seeking backward lands at or before that point, because samples that come too early can be
    // dropped but missing ones cannot be recovered.
    int64_t timestamp = av_rescale(value, AV_TIME_BASE, time.scale);
    if (av_seek_frame(m_format.get(), -1, timestamp, AVSEEK_FLAG_BACKWARD) < 0 && value != 0)
        return invalidMovie;
    // The same 2.5 seconds becomes position 120000 at 48000 Hz.
    m_target = av_rescale(value, static_cast<int64_t>(m_output.mSampleRate), time.scale);
    for (SoundTrack& track : m_tracks) {
        // Flushing also takes a drained decoder out of its end-of-stream state, without which it
        // would accept no packets after a seek back from the end.
        avcodec_flush_buffers(track.codec.get());
        for (auto& channel : track.pending)
            channel.clear();
        // Makes the next frame fix the track's position from its timestamp again instead of
        // counting on from the old place.
        track.nextPosition = -1;
        track.ended = false;
        if (!openResampler(track))
            return invalidMovie;
    }
    return noErr;
}

// Appends a decoded frame to the track's pending samples, dropping what lies before the position asked for and
// filling a gap before the first frame with silence.
void AudioExtraction::take(SoundTrack& track, AVFrame* frame)
{
    int rate = static_cast<int>(m_output.mSampleRate);
    // Only the first frame after begin or a seek is placed by its timestamp; later ones are taken
    // to follow on directly, with nextPosition advancing by the samples produced.
    if (track.nextPosition < 0) {
        int64_t start = track.stream->start_time != AV_NOPTS_VALUE ? track.stream->start_time : 0;
        int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp - start : 0;
        // Measured from the stream's start time, then rescaled: 22050 ticks of 1/44100 become
        // position 24000 at 48000 Hz.
        track.nextPosition = av_rescale_q(pts, track.stream->time_base, AVRational{1, rate});
        // A first sample at 4800 with the target at 0 puts 4800 zeros in front, keeping this track
        // in step with the others. Only gaps under ten seconds are filled, which bounds the
        // allocation.
        if (track.nextPosition > m_target && track.nextPosition - m_target < rate * 10)
            for (auto& channel : track.pending)
                channel.insert(channel.end(), static_cast<size_t>(track.nextPosition - m_target), 0);
    }
    // An upper limit that includes samples the resampler still holds, so the planes may be larger
    // than needed and only the first produced samples count.
    int capacity = swr_get_out_samples(track.resampler.get(), frame->nb_samples);
    if (capacity <= 0)
        return;
    std::vector<std::vector<int32_t>> converted(track.channels, std::vector<int32_t>(static_cast<size_t>(capacity)));
    std::vector<uint8_t*> planes(track.channels);
    for (uint32_t c = 0; c < track.channels; ++c)
        planes[c] = reinterpret_cast<uint8_t*>(converted[c].data());
    int produced = swr_convert(track.resampler.get(), planes.data(), capacity,
        const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    // Zero is normal here: the resampler may keep a short input back until more arrives.
    if (produced <= 0)
        return;
    // With the target at 1000, the position at 600 and 1024 samples produced, 400 are skipped and
    // 624 kept. A block wholly before the target is skipped entirely, and one at or past it loses
    // nothing.
    int64_t skip = std::clamp<int64_t>(m_target - track.nextPosition, 0, produced);
    track.nextPosition += produced;
    for (uint32_t c = 0; c < track.channels; ++c)
        track.pending[c].insert(track.pending[c].end(), converted[c].begin() + skip, converted[c].begin() + produced);
}

// Reads one packet and decodes it into its track; false once the file has nothing more.
bool AudioExtraction::pump()
{
    int read = av_read_frame(m_format.get(), m_packet.get());
    for (SoundTrack& track : m_tracks) {
        // A null packet starts draining, so the decoder hands out the frames it still holds. Any
        // read error is handled like the end of the file.
        if (read < 0 && !track.ended) {
            avcodec_send_packet(track.codec.get(), nullptr);
        } else if (read >= 0 && m_packet->stream_index == track.stream->index) {
            avcodec_send_packet(track.codec.get(), m_packet.get());
        } else {
            continue;
        }
        // A packet can yield several frames or none. The loop leaves on the first negative result,
        // which is either a request for more input, the end of draining or a decoding error.
        for (;;) {
            int result = avcodec_receive_frame(track.codec.get(), m_frame.get());
            if (result == AVERROR_EOF)
                track.ended = true;
            if (result < 0)
                break;
            take(track, m_frame.get());
            av_frame_unref(m_frame.get());
        }
        // Set whatever the decoder answered, so that fill's loop can end even when draining fails.
        if (read < 0)
            track.ended = true;
    }
    av_packet_unref(m_packet.get());
    return read >= 0;
}

size_t AudioExtraction::available() const
{
    // Tracks that have ended count as silence; the others limit what can go out together.
    size_t ready = SIZE_MAX, longest = 0;
    for (const SoundTrack& track : m_tracks) {
        // All channels of a track grow and shrink together, so the first one's length stands for
        // the track.
        longest = std::max(longest, track.pending[0].size());
        if (!track.ended)
            ready = std::min(ready, track.pending[0].size());
    }
    // Live tracks holding 300 and 500 samples allow 300. Once all have ended the longest decides,
    // and sampleFor pads the shorter ones with zeros.
    return ready == SIZE_MAX ? longest : ready;
}

bool AudioExtraction::finished() const
{
    return std::all_of(m_tracks.begin(), m_tracks.end(),
        [](const SoundTrack& track) { return track.ended && track.pending[0].empty(); });
}

// Walks the tracks, subtracting each one's channels until the number falls inside one: with a
// stereo track then a mono one, source 2 becomes 0 in the second track. A source of -1 stays
// negative throughout and ends at the final zero.
int32_t AudioExtraction::sampleFor(size_t outputChannel, size_t frame) const
{
    int source = outputChannel < m_sources.size() ? m_sources[outputChannel] : -1;
    for (const SoundTrack& track : m_tracks) {
        if (source >= 0 && static_cast<uint32_t>(source) < track.channels)
            return frame < track.pending[source].size() ? track.pending[source][frame] : 0;
        source -= static_cast<int>(track.channels);
    }
    return 0;
}

// Writes frames from the front of the queues and then removes them. The caller must have checked
// that the buffers match the format and have room for that many frames.
bool AudioExtraction::writeFrames(size_t frames, AudioBufferList* data)
{
    uint32_t channels = m_output.mChannelsPerFrame;
    bool interleaved = (m_output.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    bool isFloat = (m_output.mFormatFlags & kAudioFormatFlagIsFloat) != 0;
    for (size_t c = 0; c < channels; ++c) {
        AudioBuffer& buffer = data->mBuffers[interleaved ? 0 : c];
        // Interleaved channels share buffer 0: in stereo, channel 1 starts at byte 4 and moves on
        // by 8 per frame.
        auto* out = static_cast<uint8_t*>(buffer.mData) + (interleaved ? c * 4 : 0);
        size_t stride = interleaved ? 4 * channels : 4;
        for (size_t f = 0; f < frames; ++f, out += stride) {
            int32_t sample = sampleFor(c, f);
            if (isFloat) {
                // Dividing by 2 to the power 31 maps the integer range to -1.0 up to about 1.0.
                float value = static_cast<float>(sample / 2147483648.0);
                memcpy(out, &value, 4);
            } else {
                memcpy(out, &sample, 4);
            }
        }
    }
    // Left until all outputs are written, because sampleFor indexes from the front of the queues.
    // An ended track may hold fewer samples than were delivered, hence the minimum.
    for (SoundTrack& track : m_tracks)
        for (auto& channel : track.pending)
            channel.erase(channel.begin(), channel.begin() + static_cast<long>(std::min(frames, channel.size())));
    // Keeps m_target level with the front of the queues, and so the current time property with the
    // next frame to go out.
    m_target += static_cast<int64_t>(frames);
    for (uint32_t b = 0; b < (interleaved ? 1 : channels); ++b)
        data->mBuffers[b].mDataByteSize = static_cast<uint32_t>(frames * (interleaved ? 4 * channels : 4));
    return true;
}

// Decodes until the request can be met, then delivers what is ready. Fewer frames than asked for,
// even none, is still noErr, so callers must read the count back.
OSStatus AudioExtraction::fill(UInt32* frames, AudioBufferList* data, UInt32* flags)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (!frames || !data)
        return paramErr;
    bool interleaved = (m_output.mFormatFlags & kAudioFormatFlagIsNonInterleaved) == 0;
    uint32_t buffers = interleaved ? 1 : m_output.mChannelsPerFrame;
    size_t frameBytes = interleaved ? 4u * m_output.mChannelsPerFrame : 4u;
    if (data->mNumberBuffers != buffers)
        return paramErr;
    size_t wanted = *frames;
    for (uint32_t b = 0; b < buffers; ++b) {
        if (!data->mBuffers[b].mData)
            return paramErr;
        // The byte size is the capacity on entry, and the smallest buffer limits the request: 4096
        // bytes of interleaved stereo hold 512 frames. writeFrames overwrites it with the bytes
        // delivered, so a caller reusing the list must restore it before the next call.
        wanted = std::min<size_t>(wanted, data->mBuffers[b].mDataByteSize / frameBytes);
    }
    if (flags)
        *flags = 0;
    while (available() < wanted && !finished()) {
        bool more = pump();
        // When one track's data lies far ahead of another's in the file, its queue grows while the
        // other stays short. Stopping here bounds that memory at the price of a short delivery.
        bool lagging = std::any_of(m_tracks.begin(), m_tracks.end(),
            [](const SoundTrack& track) { return track.pending[0].size() > kMaxPending; });
        if ((!more && std::all_of(m_tracks.begin(), m_tracks.end(), [](const SoundTrack& t) { return t.ended; })) || lagging)
            break;
    }
    size_t delivered = std::min(wanted, available());
    writeFrames(delivered, data);
    *frames = static_cast<UInt32>(delivered);
    // Tested after writeFrames has emptied the queues, so the flag can arrive together with the
    // last samples.
    if (flags && finished())
        *flags |= kQTMovieAudioExtractionComplete;
    return noErr;
}

}  // namespace QuickTimeLayer

// What a MovieAudioExtractionRef points to; it owns the extraction, and deleting it closes the
// session.
struct MovieAudioExtractionRefRecord {
    std::unique_ptr<QuickTimeLayer::AudioExtraction> extraction;
};

extern "C" {

OSStatus MovieAudioExtractionBegin(Movie m, UInt32 flags, MovieAudioExtractionRef* outSession)
{
    if (!m || !outSession)
        return paramErr;
    *outSession = nullptr;
    // Held by a unique_ptr until begin succeeds, so a failure frees it and the caller is left with
    // a null session.
    auto session = std::make_unique<MovieAudioExtractionRefRecord>();
    if (OSStatus status = QuickTimeLayer::AudioExtraction::begin(m, session->extraction))
        return status;
    *outSession = session.release();
    return noErr;
}

// The mutex goes away with the session, so no other call on it may still be running.
OSStatus MovieAudioExtractionEnd(MovieAudioExtractionRef session)
{
    if (!session)
        return paramErr;
    delete session;
    return noErr;
}

OSStatus MovieAudioExtractionGetPropertyInfo(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, QTPropertyValueType* outPropType, ByteCount* outPropValueSize, UInt32* outPropertyFlags)
{
    if (!session)
        return paramErr;
    if (outPropertyFlags)
        *outPropertyFlags = 3;  // readable and writable
    return session->extraction->propertyInfo(inPropClass, inPropID, outPropType, outPropValueSize);
}

OSStatus MovieAudioExtractionGetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, QTPropertyValuePtr outPropValueAddress,
    ByteCount* outPropValueSizeUsed)
{
    // Only the session is checked here; a null value address comes back from getProperty as a size
    // error, whereas setProperty answers paramErr.
    if (!session)
        return paramErr;
    return session->extraction->getProperty(inPropClass, inPropID, inPropValueSize, outPropValueAddress,
        outPropValueSizeUsed);
}

OSStatus MovieAudioExtractionSetProperty(MovieAudioExtractionRef session, QTPropertyClass inPropClass,
    QTPropertyID inPropID, ByteCount inPropValueSize, ConstQTPropertyValuePtr inPropValueAddress)
{
    if (!session)
        return paramErr;
    return session->extraction->setProperty(inPropClass, inPropID, inPropValueSize, inPropValueAddress);
}

// Null frame count or buffer list is refused inside fill, while outFlags may be null.
OSStatus MovieAudioExtractionFillBuffer(MovieAudioExtractionRef session, UInt32* ioNumFrames, AudioBufferList* ioData,
    UInt32* outFlags)
{
    if (!session)
        return paramErr;
    return session->extraction->fill(ioNumFrames, ioData, outFlags);
}

}  // extern "C"
