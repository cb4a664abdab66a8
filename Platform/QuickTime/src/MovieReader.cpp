// Builds a movie's tracks and media from FFmpeg's view of a file, with the sample descriptions as the file stores
// them where it is a QuickTime or MP4 file, and made from FFmpeg's stream parameters otherwise (MXF).
#include "MovieRecords.h"

#include "ByteOrder.h"
#include "FFmpeg.h"
#include "MovieAtoms.h"
#include "VideoRenderer.h"

#include <QuickTime/FixMath.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <unistd.h>

namespace QuickTimeLayer {

// The last result, kept separately for each thread. setMoviesError stores successes too, so a
// later call that succeeds clears an earlier error.
thread_local OSErr t_moviesError = noErr;

namespace {

// About 2^51: far above any 32-bit time, yet low enough that sums and differences of accepted
// times stay well within 64 bits.
constexpr int64_t kMaxTime = std::numeric_limits<int32_t>::max() * int64_t(1) << 20;

// Times in the media's units: FFmpeg's time base is num/den seconds, the media's time scale den.
bool mediaTime(const AVStream* stream, int64_t value, int64_t& out)
{
    if (value == AV_NOPTS_VALUE)
        return false;
    // Multiplying by num turns ticks of num/den seconds into units of 1/den: with a time base of
    // 1001/30000, timestamp 3 becomes 3003 at scale 30000. The product is formed in 128 bits so
    // that it can be checked before it is narrowed.
    __int128 scaled = static_cast<__int128>(value) * stream->time_base.num;
    if (scaled > kMaxTime || scaled < -kMaxTime)
        return false;
    out = static_cast<int64_t>(scaled);
    return true;
}

// Copies the bytes into a temporary handle, which is disposed of here once the extension has been
// added. If the copy can't be allocated, the description simply goes without the extension.
void appendExtension(ImageDescriptionHandle desc, uint32_t type, const uint8_t* data, size_t size)
{
    Handle extension = nullptr;
    if (PtrToHand(data, &extension, static_cast<long>(size)) == noErr) {
        AddImageDescriptionExtension(desc, extension, static_cast<long>(type));
        DisposeHandle(extension);
    }
}

// An image description made from the stream's parameters, with 'fiel' and 'pasp' where FFmpeg knows them.
OwnedHandle synthesisedImageDescription(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    Handle handle = NewHandleClear(sizeof(ImageDescription));
    if (!handle)
        return nullptr;
    // A reference into the handle's block. Adding an extension can move that block, so all fields
    // are filled in before the first appendExtension.
    auto& d = *reinterpret_cast<ImageDescription*>(*handle);
    d.idSize = sizeof(ImageDescription);
    d.cType = codecTypeOf(p);
    d.dataRefIndex = 1;
    d.width = static_cast<int16_t>(std::clamp(p->width, 0, 32767));
    d.height = static_cast<int16_t>(std::clamp(p->height, 0, 32767));
    d.hRes = d.vRes = Long2Fix(72);
    d.frameCount = 1;
    d.depth = 24;
    d.clutID = -1;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(p->codec_id);
    if (descriptor) {
        // The name is a Pascal string: a length byte followed by at most 31 characters. The long
        // name is preferred, with the short one as a fallback.
        size_t length = std::min<size_t>(strlen(descriptor->long_name ? descriptor->long_name : descriptor->name), 31);
        d.name[0] = static_cast<unsigned char>(length);
        memcpy(d.name + 1, descriptor->long_name ? descriptor->long_name : descriptor->name, length);
    }
    auto desc = reinterpret_cast<ImageDescriptionHandle>(handle);
    // The field count, then the field order detail. The preset 1, 0 stands for progressive video;
    // the interlaced cases replace both bytes.
    uint8_t fields[2] = {1, 0};
    switch (p->field_order) {
    case AV_FIELD_TT: fields[0] = 2; fields[1] = 1; break;
    case AV_FIELD_BB: fields[0] = 2; fields[1] = 6; break;
    case AV_FIELD_TB: fields[0] = 2; fields[1] = 9; break;
    case AV_FIELD_BT: fields[0] = 2; fields[1] = 14; break;
    default: break;
    }
    // An unknown order adds no extension, so that the description doesn't claim the video is
    // progressive.
    if (p->field_order != AV_FIELD_UNKNOWN)
        appendExtension(desc, kFieldInfoImageDescriptionExtension, fields, 2);
    // The container's aspect ratio takes precedence over the codec's, which is used when the
    // stream's numerator is 0.
    AVRational aspect = stream->sample_aspect_ratio.num ? stream->sample_aspect_ratio : p->sample_aspect_ratio;
    if (aspect.num > 0 && aspect.den > 0) {
        uint8_t pasp[8];
        writeBig32(pasp, static_cast<uint32_t>(aspect.num));
        writeBig32(pasp + 4, static_cast<uint32_t>(aspect.den));
        appendExtension(desc, kPixelAspectRatioImageDescriptionExtension, pasp, 8);
    }
    return OwnedHandle(handle);
}

// Builds a version 2 description whatever the stream's format. The always... fields and the struct
// size are fixed values that this layout demands.
OwnedHandle soundDescription(const AVStream* stream)
{
    const AVCodecParameters* p = stream->codecpar;
    Handle handle = NewHandleClear(sizeof(SoundDescriptionV2));
    if (!handle)
        return nullptr;
    auto& d = *reinterpret_cast<SoundDescriptionV2*>(*handle);
    d.descSize = sizeof(SoundDescriptionV2);
    d.dataFormat = codecTypeOf(p);
    d.dataRefIndex = 1;
    d.version = 2;
    d.always3 = 3;
    d.always16 = 16;
    d.alwaysMinus2 = -2;
    d.always65536 = 65536;
    d.sizeOfStructOnly = sizeof(SoundDescriptionV2);
    d.audioSampleRate = p->sample_rate;
    d.numAudioChannels = static_cast<uint32_t>(std::max(p->ch_layout.nb_channels, 0));
    d.always7F000000 = 0x7F000000;
    d.constBitsPerChannel = static_cast<uint32_t>(std::max(p->bits_per_coded_sample, 0));
    d.constLPCMFramesPerAudioPacket = 1;
    // Meaningful for uncompressed sound: 16 bits and 2 channels give 4 bytes per packet. Where no
    // sample width is known, the result is 0.
    d.constBytesPerAudioPacket = d.constBitsPerChannel / 8 * d.numAudioChannels;
    return OwnedHandle(handle);
}

const TrackAtoms* atomsOf(const std::vector<TrackAtoms>& atoms, const AVStream* stream)
{
    // For QuickTime and MP4 files FFmpeg uses the track ID as the stream's id. An ID of 0 means
    // that the track header was not read, so it must not match a stream whose id is 0.
    for (const TrackAtoms& track : atoms)
        if (track.trackId != 0 && static_cast<int>(track.trackId) == stream->id)
            return &track;
    return nullptr;
}

void readCleanAperture(ImageDescriptionHandle desc, TrackRecord& track)
{
    Handle clap = nullptr;
    if (GetImageDescriptionExtension(desc, &clap, kCleanApertureImageDescriptionExtension, 1) != noErr)
        return;
    // The clean aperture starts with width and height as two fractions of 32-bit numbers, 16 bytes
    // in all; only these are used here.
    if (GetHandleSize(clap) >= 16) {
        auto* b = reinterpret_cast<const uint8_t*>(*clap);
        int64_t widthN = static_cast<int32_t>(readBig32(b)), widthD = static_cast<int32_t>(readBig32(b + 4));
        int64_t heightN = static_cast<int32_t>(readBig32(b + 8)), heightD = static_cast<int32_t>(readBig32(b + 12));
        // Positive denominators rule out division by zero, and quotients below 32768 fit the
        // signed 16.16 result. A width of 1440/1 becomes 94371840. The 64-bit operands keep the
        // multiplication by 65536 from overflowing.
        if (widthN > 0 && widthD > 0 && heightN > 0 && heightD > 0 && widthN / widthD < 32768 && heightN / heightD < 32768)
            track.cleanAperture = std::make_pair(static_cast<Fixed>(widthN * 65536 / widthD),
                static_cast<Fixed>(heightN * 65536 / heightD));
    }
    DisposeHandle(clap);
}

// A sample as the file's index or its packets give it, in FFmpeg's units.
struct RawSample {
    int64_t timestamp;
    int64_t size;
    bool key;
    int64_t position = -1;  // in the file, -1 when not known
};
using RawSamples = std::vector<std::vector<RawSample>>;  // per stream

// The samples from FFmpeg's index of each stream (QuickTime, MP4); empty when a stream has none.
RawSamples indexedSamples(AVFormatContext* format)
{
    RawSamples all(format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVStream* stream = format->streams[i];
        int count = avformat_index_get_entries_count(stream);
        for (int e = 0; e < count; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(stream, e);
            if (entry)
                all[i].push_back(
                    RawSample{entry->timestamp, entry->size, (entry->flags & AVINDEX_KEYFRAME) != 0, entry->pos});
        }
    }
    return all;
}

// The samples from reading every packet of the file on a reader of its own, from the start (MXF keeps no index
// FFmpeg hands out).
RawSamples scannedSamples(const std::string& path, unsigned streams)
{
    RawSamples all(streams);
    FormatPointer format = openFormat(path);
    PacketPointer packet(av_packet_alloc());
    // The second reader must find the same number of streams, or its packets could be assigned to
    // the wrong ones. Otherwise every list is returned empty.
    if (!format || !packet || format->nb_streams != streams)
        return all;
    while (av_read_frame(format.get(), packet.get()) >= 0) {
        // Decode time is preferred because the samples are later sorted by it; a packet with
        // neither time can't be placed and is left out.
        int64_t time = packet->dts != AV_NOPTS_VALUE ? packet->dts : packet->pts;
        if (packet->stream_index >= 0 && static_cast<unsigned>(packet->stream_index) < streams && time != AV_NOPTS_VALUE)
            all[packet->stream_index].push_back(RawSample{time, packet->size, (packet->flags & AV_PKT_FLAG_KEY) != 0});
        // Releases the packet's data before the next read reuses it, for the skipped packets too.
        av_packet_unref(packet.get());
    }
    return all;
}

// The samples before the first (in decode order) whose bytes the file, cut short, no longer holds.
size_t intactSamples(const std::vector<RawSample>& raw, int64_t fileSize)
{
    // Finds the earliest timestamp whose bytes reach past the end of the file, then counts the
    // samples before it. Timestamps are compared rather than positions in the list because raw may
    // not be sorted, while media.samples is. If timestamps 0, 10, 20 have the second one cut off,
    // the result is 1, even if the third is whole. With an unknown file size or position nothing
    // counts as lost.
    int64_t firstLost = INT64_MAX;
    for (const RawSample& entry : raw)
        if (fileSize >= 0 && entry.position >= 0 && entry.position + entry.size > fileSize)
            firstLost = std::min(firstLost, entry.timestamp);
    size_t intact = 0;
    for (const RawSample& entry : raw)
        intact += entry.timestamp < firstLost ? 1 : 0;
    return intact;
}

// Converts the raw samples to media time, sorts them, moves them to start at 0 and derives each
// duration from the next sample. One timestamp that can't be converted, or one negative size,
// fails the whole stream.
bool readSamples(const AVStream* stream, const std::vector<RawSample>& raw, MediaRecord& media)
{
    for (const RawSample& entry : raw) {
        Sample sample;
        if (!mediaTime(stream, entry.timestamp, sample.decodeTime) || entry.size < 0)
            return false;
        // The untouched FFmpeg timestamp is kept, because decodeTime is about to be scaled and
        // shifted and no longer matches the stream.
        sample.streamTime = entry.timestamp;
        sample.size = entry.size;
        sample.key = entry.key;
        media.samples.push_back(sample);
    }
    // Must come before the durations, which are differences between neighbours. A stable sort
    // keeps samples with equal times in their given order.
    std::stable_sort(media.samples.begin(), media.samples.end(),
        [](const Sample& a, const Sample& b) { return a.decodeTime < b.decodeTime; });
    int64_t first = media.samples.empty() ? 0 : media.samples.front().decodeTime;
    int64_t end = 0;
    bool known = mediaTime(stream, stream->duration, end) && end > 0;
    for (Sample& sample : media.samples) {
        sample.decodeTime -= first;
        sample.displayTime = sample.decodeTime;
    }
    for (size_t i = 0; i < media.samples.size(); ++i) {
        Sample& sample = media.samples[i];
        // Times 100, 140, 180 become 0, 40, 80, giving durations of 40 and 40. The last sample
        // runs to the stream's end, so 120 gives it 40 as well; with no usable end it repeats the
        // previous duration, and a lone sample gets 0.
        if (i + 1 < media.samples.size())
            sample.duration = media.samples[i + 1].decodeTime - sample.decodeTime;
        else if (known && end > sample.decodeTime)
            sample.duration = end - sample.decodeTime;
        else
            sample.duration = i > 0 ? media.samples[i - 1].duration : 0;
    }
    media.duration = known ? end : (media.samples.empty() ? 0 : media.samples.back().decodeTime + media.samples.back().duration);
    // Without a start time from FFmpeg, the first raw timestamp is used, in stream units and
    // before the shift to 0.
    media.startPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : (raw.empty() ? 0 : raw.front().timestamp);
    return true;
}

OSType mediaTypeOf(const AVStream* stream)
{
    // An attached picture, such as cover art, is reported as a video stream but is no track of the
    // movie. A type of 0 makes readMovie skip the stream.
    if (stream->disposition & AV_DISPOSITION_ATTACHED_PIC)
        return 0;
    switch (stream->codecpar->codec_type) {
    case AVMEDIA_TYPE_VIDEO: return VideoMediaType;
    case AVMEDIA_TYPE_AUDIO: return SoundMediaType;
    case AVMEDIA_TYPE_DATA: return codecTypeOf(stream->codecpar) == TimeCodeMediaType ? OSType(TimeCodeMediaType) : 0;
    case AVMEDIA_TYPE_SUBTITLE: return TextMediaType;
    default: return 0;
    }
}

bool buildTrack(Movie movie, const AVStream* stream, const std::vector<RawSample>& raw,
    const std::vector<TrackAtoms>& atoms, int64_t fileSize, TrackRecord& track)
{
    MediaRecord& media = track.media;
    // The media points back to its track, so the record must already be at its final address;
    // readMovie allocates it on the heap before calling.
    media.track = &track;
    media.mediaType = mediaTypeOf(stream);
    media.streamIndex = stream->index;
    // Checked before any time is converted, since den becomes the time scale and num the factor in
    // mediaTime.
    if (stream->time_base.num <= 0 || stream->time_base.den <= 0)
        return false;
    media.timeScale = stream->time_base.den;
    if (!readSamples(stream, raw, media))
        return false;
    media.intactSamples = intactSamples(raw, fileSize);
    track.movie = movie;
    // Streams without a positive id are numbered from their index, starting at 1, because 0 is not
    // a valid track ID.
    track.trackId = stream->id > 0 ? stream->id : stream->index + 1;
    const TrackAtoms* fileAtoms = atomsOf(atoms, stream);
    if (media.mediaType == VideoMediaType) {
        ImageDescriptionHandle desc = nullptr;
        if (fileAtoms) {
            for (const auto& entry : fileAtoms->sampleDescriptions) {
                // An entry that can't be converted is skipped. Each handle that is produced passes
                // to media.descriptions, which disposes of it.
                if (HL40ImageDescriptionFromFileBytes(entry.data(), static_cast<long>(entry.size()), &desc) == noErr)
                    media.descriptions.emplace_back(reinterpret_cast<Handle>(desc));
            }
        }
        // Used both for files without atoms and for those in which no entry could be converted, so
        // that a video track has at least one description.
        if (media.descriptions.empty())
            media.descriptions.push_back(synthesisedImageDescription(stream));
        if (!media.descriptions.front())
            return false;
        desc = reinterpret_cast<ImageDescriptionHandle>(media.descriptions.front().get());
        readCleanAperture(desc, track);
        // The track header's size is already 16.16 and is the intended display size, so it wins
        // over the first description's pixel size, which has to be converted.
        bool fromHeader = fileAtoms && fileAtoms->width > 0 && fileAtoms->height > 0;
        track.width = fromHeader ? fileAtoms->width : Long2Fix((**desc).width);
        track.height = fromHeader ? fileAtoms->height : Long2Fix((**desc).height);
    } else if (media.mediaType == SoundMediaType) {
        media.descriptions.push_back(soundDescription(stream));
        media.channels = static_cast<uint32_t>(std::max(stream->codecpar->ch_layout.nb_channels, 0));
        if (!media.descriptions.front())
            return false;
    }
    return true;
}

}  // namespace

void HandleDeleter::operator()(Handle h) const { DisposeHandle(h); }

OSErr setMoviesError(OSErr error) { return t_moviesError = error; }

OSErr readMovie(const std::string& path, MovieRecord& movie)
{
    // Tests access first so that a missing or unreadable file gets a different error from one that
    // FFmpeg can't parse.
    if (access(path.c_str(), R_OK) != 0)
        return couldNotResolveDataRef;
    FormatPointer format = openFormat(path);
    if (!format)
        return invalidMovie;
    std::vector<TrackAtoms> atoms;
    // FFmpeg's demuxer name for the QuickTime and MP4 family contains "mov"; for other formats the
    // atom list stays empty and descriptions are made from stream parameters.
    if (strstr(format->iformat->name, "mov"))
        atoms = readMovieAtoms(path);
    movie.path = path;
    RawSamples samples = indexedSamples(format.get());
    bool indexed = true;
    // A single usable stream without index entries is enough to have the whole file scanned, and
    // the scan then replaces the samples of all streams. Streams of type 0 don't count.
    for (unsigned i = 0; i < format->nb_streams; ++i)
        indexed = indexed && (!mediaTypeOf(format->streams[i]) || !samples[i].empty());
    if (!indexed)
        samples = scannedSamples(path, format->nb_streams);
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        const AVStream* stream = format->streams[i];
        if (!mediaTypeOf(stream))
            continue;
        auto track = std::make_unique<TrackRecord>();
        // One track that can't be built fails the whole movie, rather than leaving out a track
        // unnoticed.
        if (!buildTrack(&movie, stream, samples[i], atoms, avio_size(format->pb), *track))
            return invalidMovie;
        movie.tracks.push_back(std::move(track));
    }
    if (movie.tracks.empty())
        return invalidMovie;
    // The first video track alone sets the movie box, with top and left at 0; a movie without
    // video keeps the box it had.
    for (const auto& track : movie.tracks) {
        if (track->media.mediaType == VideoMediaType) {
            movie.box = Rect{0, 0, static_cast<int16_t>(FixRound(track->height)), static_cast<int16_t>(FixRound(track->width))};
            break;
        }
    }
    return noErr;
}

}  // namespace QuickTimeLayer

extern "C" OSErr GetMoviesError(void) { return QuickTimeLayer::t_moviesError; }
