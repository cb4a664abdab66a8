/*
 * Extracts a movie's sound into a ring of blocks ahead of playback, one block per frame period.
 * play() sets the range, seeks and wakes the reader thread, which waits for room, fills the slot
 * at the write head and queues it; getBuffer hands out the slot at the read head on the caller's
 * thread. The ring's heads and count change under m_readerCondition and the extraction session is
 * used under m_extractionLock; where both are held, the condition is locked first. stop() empties
 * the ring and notes the current seek number, by which a block still being extracted is recognised
 * and dropped.
 */
#include "AudioReader.h"
#include "PlayingMode.h"

#include <cstring>
#include <utility>

namespace {

// A box queue of 10000 samples holds 6 whole blocks of 1600, which makes a ring of 60.
constexpr uint32_t kRingBlocksPerHardwareBuffer = 10;
constexpr int32_t kFullSafetyOffset = 10;
// A discrete label is this bit with the channel index in the low bits: channel 3 is 65536 + 3 =
// 65539.
constexpr AudioChannelLabel kDiscreteLabel = 1 << 16;
constexpr AudioFormatFlags kSignedIntegerAlignedHigh = 0x14;

} // namespace

// Gives the samples per frame at 48 kHz, as a cycle where the rate does not divide evenly. At
// 29.97 fps a frame lasts 1601.6 samples, and 1602 + 1601 + 1602 + 1601 + 1602 = 8008 makes five
// frames exact. The first entry has to be the largest of its table, because slots and queue limits
// are sized from it. The tables are static, so a reader can keep a pointer to one.
const std::vector<int16_t>& AudioReader::cadenceForRate(float framesPerSecond)
{
    static const std::vector<int16_t> ntsc = {1602, 1601, 1602, 1601, 1602};
    static const std::vector<int16_t> rate30(5, 1600);
    static const std::vector<int16_t> rate25(5, 1920);
    static const std::vector<int16_t> rate23(5, 2002);
    static const std::vector<int16_t> rate24(5, 2000);
    static const std::vector<int16_t> rate50(5, 960);
    static const std::vector<int16_t> other = {801, 801, 800, 801, 801, 801, 800, 801, 801, 801};
    // The cast drops the fraction: 29.97 selects 29 and 23.976 selects 23, while 59.94 falls to
    // the default, whose ten entries also add up to 8008.
    switch (int(framesPerSecond)) {
    case 29: return ntsc;
    case 30: return rate30;
    case 25: return rate25;
    case 23: return rate23;
    case 24: return rate24;
    case 50: return rate50;
    default: return other;
    }
}

// The numberOfHardwareBuffer argument counts samples, while the member of that name counts whole
// blocks: 10000 / 1602 gives 6.
AudioReader::AudioReader(PlaylistClass* playlist, uint32_t numberOfHardwareBuffer, uint32_t numberOfAudioChannels)
    : m_playlist(playlist), m_currentMovie(playlist->getMovieByIndex(0)),
      m_numberOfAudioChannels(numberOfAudioChannels),
      m_audioSequence(&cadenceForRate(m_currentMovie->movieFps())),
      m_readerCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_queuedCondition(NSRef<NSCondition>::adopt(new NSCondition)),
      m_extractionLock(NSRef<NSLock>::adopt(new NSLock)),
      m_numberOfHardwareBuffer(numberOfHardwareBuffer / uint32_t((*m_audioSequence)[0]))
{
}

AudioReader::~AudioReader()
{
    // The thread has to be joined before the session is ended below.
    terminateObject();
    if (m_audioExtractionSession)
        MovieAudioExtractionEnd(m_audioExtractionSession);
}

AudioReader* AudioReader::readerWithPlaylist(PlaylistClass* playlist, uint32_t numberOfHardwareBuffer,
                                             uint32_t numberOfAudioChannels)
{
    if (!playlist || !playlist->getMovieByIndex(0) || numberOfAudioChannels == 0)
        return nullptr;
    auto* reader = new AudioReader(playlist, numberOfHardwareBuffer, numberOfAudioChannels);
    // A box queue that holds no whole block would give an empty ring, so no reader is made. The
    // thread starts after the session and ring exist, since it uses both at once.
    if (reader->m_numberOfHardwareBuffer == 0 || reader->_createAudioExtractionSession() != noErr) {
        reader->release();
        return nullptr;
    }
    reader->m_readerThread = NSRef<NSThread>::adopt(new NSThread([reader] { reader->readerThread(); }));
    reader->m_readerThread->setThreadPriority(0.7);
    reader->m_readerThread->start();
    return reader;
}

OSStatus AudioReader::_createAudioExtractionSession()
{
    if (OSStatus err = MovieAudioExtractionBegin(m_currentMovie->movie(), 0, &m_audioExtractionSession)) {
        // The status is kept as well as returned: reloadElement ignores the result, and getBuffer
        // passes m_errorStatus on to its caller.
        m_errorStatus = err;
        return err;
    }
    Boolean discrete = true;
    OSStatus err = MovieAudioExtractionSetProperty(m_audioExtractionSession, kQTPropertyClass_MovieAudioExtraction_Movie,
                                                   kQTMovieAudioExtractionMoviePropertyID_AllChannelsDiscrete,
                                                   sizeof(discrete), &discrete);
    if (err == noErr)
        err = setLayoutAndFormat();
    m_errorStatus = err;
    return err;
}

OSStatus AudioReader::setLayoutAndFormat()
{
    AudioStreamBasicDescription format{};
    // The extraction's own format is read first, so that the fields not overwritten below keep its
    // values.
    if (OSStatus err = MovieAudioExtractionGetProperty(
            m_audioExtractionSession, kQTPropertyClass_MovieAudioExtraction_Audio,
            kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof(format), &format, nullptr))
        return err;

    const uint32_t n = m_numberOfAudioChannels;
    // The layout struct ends in an array of variable length, so its size is counted from the
    // array's offset plus n descriptions.
    const size_t layoutSize = offsetof(AudioChannelLayout, mChannelDescriptions) + sizeof(AudioChannelDescription) * n;
    std::vector<uint8_t> storage(layoutSize, 0);
    auto* layout = reinterpret_cast<AudioChannelLayout*>(storage.data());
    layout->mChannelLayoutTag = kAudioChannelLayoutTag_UseChannelDescriptions;
    layout->mNumberChannelDescriptions = n;
    for (uint32_t i = 0; i < n; ++i)
        layout->mChannelDescriptions[i].mChannelLabel = kDiscreteLabel | i;
    // The caption and AFD channels move to the last and second-to-last output channels; a track number that names
    // no output channel, or a box too small to have that channel, leaves the layout as it is.
    auto exchange = [&](int64_t a, int64_t b) {
        // Swapping keeps each label in use once. With 8 channels and caption track 3, indexes 7
        // and 2 change places. Track 0 becomes -1 and is refused, as is n - 2 on a box with a
        // single channel; the signed 64-bit arithmetic is what keeps these values negative.
        if (a >= 0 && b >= 0 && a < int64_t(n) && b < int64_t(n))
            std::swap(layout->mChannelDescriptions[a].mChannelLabel, layout->mChannelDescriptions[b].mChannelLabel);
    };
    if (m_currentMovie->useCCAudioTrack())
        exchange(int64_t(n) - 1, int64_t(m_currentMovie->ccAudioTrack()) - 1);
    if (m_currentMovie->useAFDAudioTrack())
        exchange(int64_t(n) - 2, int64_t(m_currentMovie->afdAudioTrack()) - 1);
    if (OSStatus err = MovieAudioExtractionSetProperty(m_audioExtractionSession,
                                                       kQTPropertyClass_MovieAudioExtraction_Audio,
                                                       kQTMovieAudioExtractionAudioPropertyID_AudioChannelLayout,
                                                       layoutSize, layout))
        return err;

    // The sample rate has to stay at 48000, for which the cadence tables are computed. Samples are
    // interleaved at 4 bytes each, so a frame of 8 channels takes 32 bytes.
    format.mSampleRate = 48000.0;
    format.mFormatFlags = kSignedIntegerAlignedHigh;
    format.mBitsPerChannel = 32;
    format.mChannelsPerFrame = n;
    format.mBytesPerFrame = 4 * n;
    format.mBytesPerPacket = 4 * n;
    if (OSStatus err = MovieAudioExtractionSetProperty(
            m_audioExtractionSession, kQTPropertyClass_MovieAudioExtraction_Audio,
            kQTMovieAudioExtractionAudioPropertyID_AudioStreamBasicDescription, sizeof(format), &format))
        return err;
    // The ring is built once: a reload comes through here again and must keep the slots, which the
    // feeder may be reading. Each slot holds the largest block of the cadence.
    if (m_audioBuffers.empty()) {
        const uint32_t ringSize = kRingBlocksPerHardwareBuffer * m_numberOfHardwareBuffer;
        for (uint32_t i = 0; i < ringSize; ++i) {
            AudioSamples* samples = AudioSamples::samplesWithAudioStreamDescription(format, (*m_audioSequence)[0]);
            if (!samples)
                return -108;
            m_audioBuffers.push_back(NSRef<AudioSamples>::adopt(samples));
        }
    }
    return noErr;
}

// Callers hold m_extractionLock. The time is in units of the movie's time scale and is split into
// two 32-bit halves: 5000000000 becomes hi 1 and lo 705032704.
OSStatus AudioReader::setCurrentTime(int64_t time)
{
    TimeRecord record{};
    record.value.hi = int32_t(time >> 32);
    record.value.lo = uint32_t(time);
    record.scale = m_currentMovie->timeScale();
    return MovieAudioExtractionSetProperty(m_audioExtractionSession, kQTPropertyClass_MovieAudioExtraction_Movie,
                                           kQTMovieAudioExtractionMoviePropertyID_CurrentTime, sizeof(record),
                                           &record);
}

bool AudioReader::play(uint32_t frame, int32_t playingMode)
{
    if (playingMode != kPlaying && playingMode != kPlayingInToOut && playingMode != kScrubbing)
        return false;
    m_isMovieFinished = false;
    m_errorStatus = 0;
    // An offset of 1 lets the first fill use the whole ring; fillBlock raises it once the ring has
    // been full.
    m_safetyOffset = 1;
    m_playingMode = playingMode;
    const int64_t sampleCount = m_currentMovie->sampleCount();
    // Frames arrive counted from 1 and are used from 0, so frame 100 starts at 99. A frame at or
    // past the sample count starts at 0.
    const int64_t start = int64_t(frame) < sampleCount ? int64_t(frame) - 1 : 0;
    int64_t time = 0;
    // Blocks are counted in frame periods of the movie's rate: frames that last longer than one take as many.
    const double rate = m_currentMovie->movieFps();
    if (playingMode == kPlayingInToOut) {
        m_numberOfFramesDecompressed = 0;
        m_startTime = m_currentMovie->frameTime(m_currentMovie->inPoint());
        time = m_startTime;
        // fillBlock ends the range when its count exceeds this difference, so the out frame is
        // played too: with one period per frame, in 100 and out 200 give 100, and the 101st block
        // is the last.
        m_numberOfFrames = m_currentMovie->outputPeriodOf(m_currentMovie->outPoint(), rate) -
                           m_currentMovie->outputPeriodOf(m_currentMovie->inPoint(), rate);
    } else {
        if (playingMode == kPlaying)
            m_numberOfFrames = m_currentMovie->outputPeriodOf(sampleCount, rate);
        m_numberOfFramesDecompressed = m_currentMovie->outputPeriodOf(start, rate);
        // A loop returns to the start of the movie, not to the frame from which play began.
        m_startTime = 0;
        time = m_currentMovie->frameTime(start);
    }
    m_extractionLock->lock();
    const OSStatus err = setCurrentTime(time);
    // The number changes under the same lock as the seek, so a block extracted under that lock can
    // be matched to the seek it followed.
    m_seeks++;
    m_extractionLock->unlock();
    if (err != noErr) {
        m_errorStatus = err;
        return false;
    }
    // The reader is woken after the seek, once the range and counters are in place.
    signal(m_readerCondition);
    return true;
}

void AudioReader::signal(NSCondition* condition)
{
    condition->lock();
    condition->broadcast();
    condition->unlock();
}

void AudioReader::stop()
{
    m_readerCondition->lock();
    m_playingMode = kStopped;
    // Clearing this makes the next play fill the ring again before getBuffer hands out its blocks.
    m_hardwareBufferFull = false;
    // The ring empties where it stands: a block the reader is filling keeps its slot, and is dropped when it is done.
    m_readHeadIndex = m_writeHeadIndex.load();
    m_numberOfQueuedAudioBuffers = 0;
    // If the last play was seek 3, a block still in work carries 3 and is dropped, while the next
    // play raises the number to 4 and its blocks pass.
    m_seeksAtStop = m_seeks;
    m_readerCondition->unlock();
}

void AudioReader::reloadElement()
{
    // The lock keeps the reader out of the session while it is replaced. The position is not
    // restored here; the next play() seeks.
    m_extractionLock->lock();
    if (m_audioExtractionSession)
        MovieAudioExtractionEnd(m_audioExtractionSession);
    m_audioExtractionSession = nullptr;
    _createAudioExtractionSession();
    m_extractionLock->unlock();
}

void AudioReader::readerThread()
{
    while (!m_readerThread->isCancelled()) {
        const uint32_t blockFrames = uint32_t((*m_audioSequence)[m_sequenceIndex]);
        // The cadence runs on from block to block and across plays, which keeps the long-run
        // sample count exact.
        m_sequenceIndex = (m_sequenceIndex + 1) % m_audioSequence->size();
        if (!waitForRoom())
            break;
        fillBlock(blockFrames);
    }
    signal(m_readerCondition);
}

// False once the thread is cancelled.
bool AudioReader::waitForRoom()
{
    const uint32_t ringSize = uint32_t(m_audioBuffers.size());
    m_readerCondition->lock();
    // After the first fill the reader pauses until the safety offset is free: with a ring of 60
    // and an offset of 10 it waits at 51 queued blocks and goes on at 50. The gap matters because
    // getBuffer hands out the slot itself, and the feeder still changes the volume in it after it
    // has left the count. A full gap-free ring would let the reader overwrite that block.
    while (!m_readerThread->isCancelled() &&
           (m_playingMode == kStopped || m_isMovieFinished ||
            (m_hardwareBufferFull && m_numberOfQueuedAudioBuffers > ringSize - uint32_t(m_safetyOffset))))
        m_readerCondition->wait();
    const bool cancelled = m_readerThread->isCancelled();
    m_readerCondition->unlock();
    return !cancelled;
}

void AudioReader::fillBlock(uint32_t blockFrames)
{
    const uint32_t ringSize = uint32_t(m_audioBuffers.size());
    AudioSamples* slot = m_audioBuffers[m_writeHeadIndex].get();
    // The count is the request on the way in and the samples actually delivered on the way out.
    UInt32 frames = blockFrames;
    UInt32 flags = 0;
    // The slot is the reader's until it is queued: its byte size, cut by an earlier short fill, is set back here
    // rather than by a request of another thread while the feeder may be taking a block.
    m_readerCondition->lock();
    slot->resetAudioBufferList();
    m_readerCondition->unlock();
    // Extraction runs without m_readerCondition, so getBuffer can take blocks meanwhile. The seek
    // number is read before the lock is released, or a play() in between could pass old sound off
    // as new.
    m_extractionLock->lock();
    const OSStatus err = m_audioExtractionSession
                             ? MovieAudioExtractionFillBuffer(m_audioExtractionSession, &frames,
                                                              slot->getAudioBufferList(), &flags)
                             : OSStatus(-50);
    const uint32_t seek = m_seeks;
    m_extractionLock->unlock();
    if (err != noErr) {
        if (m_hardwareBufferFull)
            m_errorStatus = err;
        return;
    }
    slot->setNumberOfSamples(frames);
    m_readerCondition->lock();
    // Extracted before the next play's seek, the block is the stopped play's sound.
    if (seek == m_seeksAtStop) {
        m_readerCondition->unlock();
        return;
    }
    // An empty fill takes no slot, but it still counts as a period below, so the range comes to
    // its end.
    if (frames > 0) {
        m_numberOfQueuedAudioBuffers++;
        m_writeHeadIndex = (m_writeHeadIndex + 1) % ringSize;
    }
    m_numberOfFramesDecompressed++;
    if (m_numberOfFramesDecompressed > m_numberOfFrames || (flags & kQTMovieAudioExtractionComplete)) {
        if (m_loopPlayback) {
            // This is where both locks are held together. Code that takes m_readerCondition while
            // holding m_extractionLock could deadlock with it. The seek number stays the same,
            // because looped blocks belong to the same play.
            m_extractionLock->lock();
            if (OSStatus loopErr = setCurrentTime(m_startTime))
                m_errorStatus = loopErr;
            m_extractionLock->unlock();
        } else {
            m_isMovieFinished = true;
            // A short movie may end before the ring is full: 20 blocks in a ring of 60 would
            // otherwise not be handed out, since getBuffer waits for this flag in normal play.
            m_hardwareBufferFull = true;
        }
        m_numberOfFramesDecompressed = 0;
    }
    if (!m_hardwareBufferFull && m_numberOfQueuedAudioBuffers >= ringSize) {
        m_hardwareBufferFull = true;
        m_safetyOffset = kFullSafetyOffset;
    }
    // A scrub extracts exactly one block.
    if (m_playingMode == kScrubbing)
        m_playingMode = kStopped;
    m_readerCondition->unlock();
    signal(m_queuedCondition);
}

// Takes the oldest block without copying it. At the end of the sound or on termination it returns
// 0 with null data. An error status can come together with a block, so callers test both.
int32_t AudioReader::getBuffer(void** data, uint32_t* numSamples)
{
    *data = nullptr;
    *numSamples = 0;
    auto ready = [this] {
        // In normal play nothing is handed out until the first fill is complete, which gives the
        // feeder a reserve. The stopped mode counts as ready because fillBlock sets it as soon as
        // the single block of a scrub is queued.
        return (m_hardwareBufferFull || m_playingMode == kScrubbing || m_playingMode == kStopped) &&
               m_numberOfQueuedAudioBuffers > 0;
    };
    // A stop between the wait and the taking empties the ring: the wait starts again.
    for (;;) {
        m_queuedCondition->lock();
        while (!ready()) {
            if (m_readerThread->isCancelled() || (m_isMovieFinished && m_numberOfQueuedAudioBuffers == 0)) {
                m_queuedCondition->unlock();
                return 0;
            }
            m_queuedCondition->wait();
        }
        m_queuedCondition->unlock();
        m_readerCondition->lock();
        // The wait was on the other condition, so the count is tested again under the lock that
        // guards the ring.
        if (m_numberOfQueuedAudioBuffers > 0)
            break;
        m_readerCondition->unlock();
    }
    AudioSamples* slot = m_audioBuffers[m_readHeadIndex].get();
    m_numberOfQueuedAudioBuffers--;
    m_readHeadIndex = (m_readHeadIndex + 1) % uint32_t(m_audioBuffers.size());
    uint32_t frames = 0;
    void* address = slot->getAddress(&frames);
    // Taking a block may have made the room for which waitForRoom is waiting.
    m_readerCondition->broadcast();
    m_readerCondition->unlock();
    *data = frames ? address : nullptr;
    *numSamples = frames;
    return m_errorStatus;
}

void AudioReader::terminateObject()
{
    if (m_terminated || !m_readerThread)
        return;
    m_terminated = true;
    // The cancel happens under the lock, so waitForRoom cannot miss it between its test and its
    // wait. The second signal frees a caller waiting in getBuffer, which sees the cancelled thread
    // and returns.
    m_readerCondition->lock();
    m_readerThread->cancel();
    m_readerCondition->broadcast();
    m_readerCondition->unlock();
    signal(m_queuedCondition);
    // The thread may be inside the extraction, which ends with this object.
    m_readerThread->join();
}
