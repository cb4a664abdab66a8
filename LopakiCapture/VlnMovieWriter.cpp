// The capture's movie writer: header, media data from the video and audio writer threads, and the movie atom.
#include "VlnMovieWriter.h"

#include "CaptureLog.h"
#include "MovieDescriptionTables.h"
#include "ShowError.h"

#include <CoreFoundation/CoreFoundation.h>
#include <QuickTime/FileReplacement.h>

#include <cstring>
#include <filesystem>

namespace {

// Builds a movie in a temporary file and gives it its final name once it is complete. setupMovie()
// creates the file, its header and an empty movie; then frames pass through a queue and sound
// through a ring buffer to two threads, which reserve their places with reserveFileSpace() and
// keep references to what they wrote. After stopCompression() the caller waits for
// isWritingDone(), and finishOutputMovie() turns the references into tracks, appends the movie
// atom and renames the file. The first write error stays in m_writeError and stops media writes
// until the next setupMovie().
constexpr int64_t kMdatSizeOffset = 48;
// The 'mdat' atom begins after 'ftyp' (32 bytes) and 'wide' (8 bytes). Its 64-bit size lies 8
// bytes further on, at 48, and is counted from byte 40.
constexpr int64_t kMdatStart = 40;
// Disk space kept free past the media data for the movie atom, so that a full disk still leaves a movie that plays:
// the atom's fixed part, and at most this much for each frame or chunk it refers to.
constexpr int64_t kMovieAtomRoom = 256 * 1024;
// For 1000 pieces the room comes to 262144 + 64 * 1000 = 326144 bytes.
constexpr int64_t kMovieAtomRoomPerPiece = 64;
constexpr int64_t kAllocationStep = 64 * 1024 * 1024;
// Frames and sound are written once and not read back: kept out of the page cache, each write lands in pages just
// given back rather than in memory the system must find anew (on ext4 that held the writer near 120 MB/s).
constexpr UInt16 kMediaWriteMode = UInt16(fsFromStart) | UInt16(noCacheMask);

// Movie files are big-endian on every host: 0x20050300 is stored as the bytes 0x20, 0x05, 0x03,
// 0x00.
void putBig32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

void putBig64(uint8_t* p, uint64_t v)
{
    putBig32(p, static_cast<uint32_t>(v >> 32));
    putBig32(p + 4, static_cast<uint32_t>(v));
}

// 'ftyp' (brand 'qt  ', version 0x20050300), 'wide', and the 'mdat' header whose 64-bit size is set at the end.
void makeHeader(uint8_t (&header)[VlnMovieWriter::kHeaderSize])
{
    // An 'ftyp' of 32 bytes has room for four compatible brands after its first 16 bytes; the
    // zeros set here remain in the last three.
    memset(header, 0, sizeof header);
    putBig32(header, 32);
    memcpy(header + 4, "ftypqt  ", 8);
    putBig32(header + 12, 0x20050300);
    memcpy(header + 16, "qt  ", 4);
    putBig32(header + 32, 8);
    memcpy(header + 36, "wide", 4);
    // A 32-bit size of 1 tells a reader that the real size follows the type as 64 bits. The 16 put
    // there describes an 'mdat' of nothing but its header, until writeMovieAtom() sets the true
    // size.
    putBig32(header + 40, 1);
    memcpy(header + 44, "mdat", 4);
    putBig64(header + kMdatSizeOffset, 16);
}

// One chunk of sound in the media data: `frames` frames of 24-bit samples from `offset`.
SampleReference64Record soundReference(int64_t offset, ByteCount bytes, uint32_t frames)
{
    SampleReference64Record reference{};
    reference.dataOffset.hi = static_cast<int32_t>(offset >> 32);
    reference.dataOffset.lo = static_cast<uint32_t>(offset);
    reference.dataSize = static_cast<uint32_t>(bytes);
    // One sample is one frame across all channels and lasts one unit, so sound durations count in
    // frames. The offset is split into two halves above, which skipSound() joins again.
    reference.durationPerSample = 1;
    reference.numberOfSamples = static_cast<int32_t>(frames);
    return reference;
}

// The File Manager takes names as UTF-16. Text that is not valid UTF-8 gives an empty vector,
// which createFile() answers with bdNamErr.
std::vector<UniChar> utf16(const std::string& text)
{
    CFStringRef string = CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
    if (!string)
        return {};
    std::vector<UniChar> characters(static_cast<size_t>(CFStringGetLength(string)));
    CFStringGetCharacters(string, CFRangeMake(0, CFStringGetLength(string)), characters.data());
    CFRelease(string);
    return characters;
}

}  // namespace

std::unique_ptr<VlnMovieWriter> VlnMovieWriter::initWithWidth(int width, int height)
{
    std::unique_ptr<VlnMovieWriter> writer(new VlnMovieWriter(width, height));
    try {
        // The threads work on the raw pointer, so the writer must outlive them; its destructor
        // joins both.
        writer->m_threadVideo = std::thread([w = writer.get()] { w->writeFrameToHardDriveThread(); });
        writer->m_threadAudio = std::thread([w = writer.get()] { w->writeAudioSampleToHardDriveThread(); });
    } catch (const std::system_error&) {
        return nullptr;  // the destructor ends the thread that did start
    }
    return writer;
}

VlnMovieWriter::VlnMovieWriter(int width, int height)
    : m_iWidth(width), m_iHeight(height), m_audioBuffer(size_t(kAudioRingFrames) * kMaxAudioChannels * 3)
{
}

VlnMovieWriter::~VlnMovieWriter()
{
    {
        // The flag is set under both mutexes, because each thread tests it under its own before it
        // waits: otherwise the wake-up could fall between test and wait and be lost.
        std::lock_guard<std::mutex> video(m_mutexVideo);
        std::lock_guard<std::mutex> audio(m_mutexAudioBuffer);
        m_bFinishedThread = true;
    }
    m_condVideo.notify_all();
    m_condAudio.notify_all();
    // Both threads end before the frames, the fork and the movie are released, since they use all
    // of these.
    if (m_threadVideo.joinable())
        m_threadVideo.join();
    if (m_threadAudio.joinable())
        m_threadAudio.join();
    for (ICMEncodedFrameRef frame : m_videoQueue)
        ICMEncodedFrameRelease(frame);
    // A fork still open here belongs to a recording that was not finished. The file stays under
    // its temporary name, where a later setupMovie() in that folder finds it.
    if (m_IORefNum)
        FSCloseFork(m_IORefNum);
    disposeMovie();
}

// --- Starting a movie -------------------------------------------------------------------------------------------

OSErr VlnMovieWriter::setupMovie(const std::string& path)
{
    // The offsets and the list of sound references are reset without a lock, so this counts on
    // both threads being idle, with no frame queued and no sound left to flush.
    disposeMovie();
    m_stopCompression = false;
    m_dataOffset = m_headerSize = m_pieces = m_allocatedEnd = 0;
    m_numberOfSamples = 0;
    m_elapsedTime = 0;
    m_droppedFrameDetected = false;
    m_writeError = noErr;
    // Set after m_stopCompression was cleared: both being true is what the audio thread takes for
    // a final flush that is due.
    m_compressionStarted = true;
    m_videoStartTime = m_audioStartTime = 0;
    {
        std::lock_guard<std::mutex> guard(m_mutexAudioBuffer);
        m_audioWritePosition = m_audioReadPosition = 0;
    }
    m_audioSampleRefQueue.clear();

    OSErr error = createFile(path);
    if (error)
        return error;
    error = FSOpenFork(&m_fileRef, 0, nullptr, fsWrPerm, &m_IORefNum);
    if (!error)
        error = writeHeader();
    if (!error)
        error = QTNewDataReferenceFromFSRef(&m_fileRef, 0, &m_movieDataRef, &m_dataRefType);
    if (!error) {
        m_outputMovie = NewMovie(0);
        if (!m_outputMovie)
            error = GetMoviesError() ? GetMoviesError() : OSErr(memFullErr);
    }
    if (error) {
        VLN_LOG_ERR(error);
        // Removes the new file, then tells of the kept recordings here, because a failed start is
        // not followed by the finishOutputMovie() that would otherwise tell of them.
        discardNewFile();
        tellKeptRecordings();
    }
    return error;
}

// Wants an absolute path that ends in a file name: "/a/b.mov" splits into "/a" and "b.mov", while
// "b.mov", "/a/" and an empty path are refused with bdNamErr. The file is created under that name
// with the temporary suffix.
OSErr VlnMovieWriter::createFile(const std::string& path)
{
    m_path.clear();
    m_destination.clear();
    size_t slash = path.rfind('/');
    if (path.empty() || path[0] != '/' || slash == std::string::npos || slash + 1 == path.size())
        return bdNamErr;
    std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    std::vector<UniChar> name = utf16(path.substr(slash + 1) + kTemporarySuffix);
    FSRef folderRef;
    Boolean isFolder = false;
    OSErr error = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const UInt8*>(folder.c_str()), &folderRef, &isFolder));
    if (!error && !isFolder)
        error = dirNFErr;
    if (error || name.empty()) {
        VLN_LOG_ERR(error ? error : OSErr(bdNamErr));
        return error ? error : OSErr(bdNamErr);
    }
    // Must come before the new file is created: that file bears the suffix too and would be taken
    // for a left-over, and a left-over of the same name would make the creation fail.
    keepUnfinishedRecordings(folderRef, folder);
    error = FSCreateFileUnicode(&folderRef, name.size(), name.data(), kFSCatInfoNone, nullptr, &m_fileRef, nullptr);
    if (error) {
        VLN_LOG_ERR(error);
        return error;
    }
    // Set only once the file exists, since discardNewFile() deletes the file whenever m_path is
    // not empty.
    m_path = path + kTemporarySuffix;
    m_destination = path;
    return noErr;
}

// Files under a temporary name in the movie folder were left by runs that ended mid-recording, whatever the
// movie's name was then (a name with the date differs at every run): each holds its recording's media data, so it
// is kept under a name that says it was never finished. The person is told where once this recording ends, so that
// the alert stands in the way of no Stop.
void VlnMovieWriter::keepUnfinishedRecordings(const FSRef& folderRef, const std::string& folder)
{
    const std::string suffix = kTemporarySuffix;
    std::error_code error;
    std::vector<std::string> leftOvers;
    // Names are gathered first and renamed afterwards, so that the folder does not change while it
    // is being listed. A folder that cannot be opened gives an empty listing.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        // A name that consists of the suffix alone is passed over, as it would leave no movie
        // name.
        if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            leftOvers.push_back(name);
    }
    for (const std::string& name : leftOvers) {
        std::string kept;
        const std::string movie = name.substr(0, name.size() - suffix.size());
        // For the root folder the folder part is dropped, or the path would begin with two
        // slashes.
        const std::string destination = (folder == "/" ? "" : folder) + "/" + movie;
        if (keepUnfinishedRecording(folderRef, utf16(name), destination, kept) == noErr)
            m_keptRecordings.push_back(kept);
    }
}

void VlnMovieWriter::tellKeptRecordings()
{
    for (const std::string& kept : m_keptRecordings)
        showErrorForKey("UnfinishedRecordingKept", kept);
    // Cleared so that a recording told of by a failed start is not told of again when a later one
    // ends.
    m_keptRecordings.clear();
}

OSErr VlnMovieWriter::keepUnfinishedRecording(
    const FSRef& folder, const std::vector<UniChar>& leftOverName, const std::string& path, std::string& kept)
{
    FSRef leftOver;
    OSErr error = FSMakeFSRefUnicode(&folder, leftOverName.size(), leftOverName.data(), 0, &leftOver);
    // Tries the plain unfinished name first, then the same with "-2", "-3" and so on. A name
    // already taken leads to the next number, while another error ends the search. The text in
    // kept is valid only when noErr is returned.
    for (int n = 1; !error && n <= kMaxUnfinishedRecordings; ++n) {
        kept = path + kUnfinishedSuffix + (n > 1 ? "-" + std::to_string(n) : "");
        std::vector<UniChar> keptName = utf16(kept.substr(kept.rfind('/') + 1));
        error = FSRenameUnicode(&leftOver, keptName.size(), keptName.data(), 0, nullptr);
        if (!error)
            return noErr;
        if (error == dupFNErr)
            error = noErr;
    }
    // When all numbers were taken, error has been reset to noErr by the loop, so the duplicate
    // name is reported here.
    return error ? error : OSErr(dupFNErr);
}

OSErr VlnMovieWriter::writeHeader()
{
    uint8_t header[kHeaderSize];
    makeHeader(header);
    // The movie atom's room is set aside before anything else is written.
    OSErr error = FSAllocateFork(m_IORefNum, kFSAllocDefaultFlags, fsFromStart, 0, kHeaderSize + kMovieAtomRoom, nullptr);
    if (!error)
        error = FSWriteFork(m_IORefNum, fsFromStart, 0, sizeof header, header, nullptr);
    if (!error) {
        // Media data starts right behind the header. reserveFileSpace() compares its needs with
        // m_allocatedEnd, which already includes the movie atom's room.
        m_dataOffset = m_headerSize = kHeaderSize;
        m_allocatedEnd = kHeaderSize + kMovieAtomRoom;
    }
    return error;
}

// The fork is closed before its file is deleted. An empty m_path means there is no new file, and
// m_fileRef is then left alone.
void VlnMovieWriter::discardNewFile()
{
    if (m_IORefNum)
        FSCloseFork(m_IORefNum);
    m_IORefNum = 0;
    if (!m_path.empty())
        FSDeleteObject(&m_fileRef);
    m_path.clear();
    m_compressionStarted = false;
    disposeMovie();
}

void VlnMovieWriter::startRecording()
{
    m_stopCompression = false;
    m_compressionStarted = true;
}

// --- Video ------------------------------------------------------------------------------------------------------

OSErr VlnMovieWriter::addFrameToMovie(ICMEncodedFrameRef frame)
{
    // The caller's reference to the frame passes to the writer: a refused frame is released here,
    // a queued one by the video thread, finishOutputMovie() or the destructor.
    if (m_writeError || !m_IORefNum) {
        ICMEncodedFrameRelease(frame);
        return m_writeError ? m_writeError.load() : OSErr(paramErr);
    }
    OSErr error = noErr;
    // The video media waits for the first frame, which brings the image description, the time
    // scale and the height; the width is the one from setCompressionProperties().
    if (!m_outputVideoMedia) {
        ImageDescriptionHandle description = nullptr;
        error = ICMEncodedFrameGetImageDescription(frame, &description);
        if (!error)
            error = createVideoMedia(description, ICMEncodedFrameGetTimeScale(frame), (**description).height);
    }
    // Comes after the video media, whose time scale the timecode track shares. Parameters that
    // arrive after the first frame still get their track with the next one.
    if (!error && !m_timecodeMedia && m_timecodeParametersSet)
        error = createTimecodeMedia();
    if (error) {
        VLN_LOG_ERR(error);
        ICMEncodedFrameRelease(frame);
        showErrorForKey("MovieCreationError", m_destination);
        return error;
    }
    {
        std::lock_guard<std::mutex> guard(m_mutexVideo);
        // A disk that falls this far behind loses the frame rather than the memory of the machine.
        if (m_videoQueue.size() >= kMaxQueuedFrames) {
            ICMEncodedFrameRelease(frame);
            return codecDroppedFrameErr;
        }
        m_videoQueue.push_back(frame);
    }
    m_condVideo.notify_one();
    // The frame has been queued even when this reports a dropped one: the flag says that writes
    // take too long on average, and it stays set until the next setupMovie().
    return m_droppedFrameDetected ? OSErr(codecDroppedFrameErr) : OSErr(noErr);
}

OSErr VlnMovieWriter::createVideoMedia(ImageDescriptionHandle description, TimeScale timeScale, int height)
{
    m_compressionStarted = true;
    m_iHeight = height;
    m_timeScale = timeScale;
    // The longest acceptable average write in microseconds, which is 100 units of the time scale:
    // at 2500 units a second, 100000000 / 2500 = 40000, the time of one frame at 25 a second.
    m_maxElapsedTime = 100000000.0 / timeScale;
    m_videoTrack = NewMovieTrack(m_outputMovie, Long2Fix(m_iWidth), Long2Fix(m_iHeight), kNoVolume);
    if (!m_videoTrack)
        return invalidTrack;
    SetMovieTimeScale(m_outputMovie, timeScale);
    m_outputVideoMedia = NewTrackMedia(m_videoTrack, VideoMediaType, timeScale, m_movieDataRef, m_dataRefType);
    if (!m_outputVideoMedia)
        return invalidMedia;
    // The description belongs to the frame, so HandToHand() puts a copy in the member. If that
    // fails the member is nulled, or disposeMovie() would dispose of the frame's own handle.
    m_sampleDescHandle = description;
    OSErr error = HandToHand(reinterpret_cast<Handle*>(&m_sampleDescHandle));
    if (error) {
        m_sampleDescHandle = nullptr;
        return error;
    }
    // The extensions go in before the description is added to the sample table, whose entry the
    // samples refer to by m_sampleTableID.
    error = extendDescription();
    if (!error)
        error = static_cast<OSErr>(QTSampleTableCreateMutable(nullptr, timeScale, nullptr, &m_sampleTable));
    if (!error)
        error = static_cast<OSErr>(QTSampleTableAddSampleDescription(
            m_sampleTable, reinterpret_cast<SampleDescriptionHandle>(m_sampleDescHandle), 0, &m_sampleTableID));
    return error;
}

OSErr VlnMovieWriter::extendDescription()
{
    PixelAspectRatioImageDescriptionExtension pasp{1, 1};
    OSStatus status = ICMImageDescriptionGetProperty(
        m_sampleDescHandle, kQTPropertyClass_ImageDescription, 'pasp', sizeof pasp, &pasp, nullptr);
    // A description without a pixel aspect is no failure: the 1:1 set above then stays as the
    // starting value.
    if (status && status != noSuchImageDescriptionExtension) {
        VLN_LOG_ERR_LONG(status);
        return static_cast<OSErr>(status);
    }
    NCLCColorInfoImageDescriptionExtension colr = colorInfoForWidth(m_iWidth);
    CleanApertureImageDescriptionExtension clap = cleanApertureForSize(m_iWidth, m_iHeight);
    FieldInfoImageDescriptionExtension2 fiel = fieldInfoForScanMode(m_scanMode);
    struct Extension {
        QTPropertyID id;
        ByteCount size;
        const void* value;
    };
    std::vector<Extension> extensions = {{'nclc', sizeof colr, &colr}, {'clap', sizeof clap, &clap}};
    if (anamorphicPixelAspect(m_iWidth, m_iHeight, m_bIsSDAnamorphic, &pasp))
        extensions.push_back({'pasp', sizeof pasp, &pasp});
    extensions.push_back({'fiel', sizeof fiel, &fiel});
    for (const Extension& extension : extensions) {
        status = ICMImageDescriptionSetProperty(
            m_sampleDescHandle, kQTPropertyClass_ImageDescription, extension.id, extension.size, extension.value);
        if (status) {
            VLN_LOG_ERR_LONG(status);
            return static_cast<OSErr>(status);
        }
    }
    // Track dimensions are 16.16 fixed-point numbers: 720 becomes 720 * 65536 = 47185920. All
    // three properties get the same full size.
    Fixed dimensions[2] = {Long2Fix(m_iWidth), Long2Fix(m_iHeight)};
    for (QTPropertyID id : {QTPropertyID('cadi'), QTPropertyID('prdi'), QTPropertyID('endi')}) {
        OSErr error = QTSetTrackProperty(m_videoTrack, kQTPropertyClass_VisualTrack, id, sizeof dimensions, dimensions);
        if (error)
            return error;
    }
    return noErr;
}

OSErr VlnMovieWriter::createTimecodeMedia()
{
    m_timecodeTrack = NewMovieTrack(m_outputMovie, Long2Fix(m_iWidth), Long2Fix(20), kNoVolume);
    if (!m_timecodeTrack)
        return invalidTrack;
    SetTrackEnabled(m_timecodeTrack, true);
    m_timecodeMedia = NewTrackMedia(m_timecodeTrack, TimeCodeMediaType, m_timeScale, m_movieDataRef, m_dataRefType);
    if (!m_timecodeMedia)
        return invalidMedia;
    // Cleared memory keeps the fields not set below at zero. The handle stays with the writer
    // until disposeMovie().
    m_timecodeDescription = reinterpret_cast<TimeCodeDescriptionHandle>(NewHandleClear(sizeof(TimeCodeDescription)));
    if (!m_timecodeDescription)
        return memFullErr;
    (**m_timecodeDescription).descSize = sizeof(TimeCodeDescription);
    (**m_timecodeDescription).dataFormat = TimeCodeMediaType;
    (**m_timecodeDescription).timeCodeDef = m_tcDef;
    return noErr;
}

void VlnMovieWriter::writeFrameToHardDriveThread()
{
    std::unique_lock<std::mutex> guard(m_mutexVideo);
    while (!m_bFinishedThread) {
        if (m_videoQueue.empty()) {
            // The wait gives up the mutex, and after a wake-up both the flag and the queue are
            // tested again.
            m_condVideo.wait(guard);
            continue;
        }
        ICMEncodedFrameRef frame = m_videoQueue.front();
        m_videoQueue.pop_front();
        // Set before the lock is given up: the frame is then neither in the queue nor on the disk,
        // and isWritingDone() would overlook it.
        m_videoWriting = true;
        guard.unlock();
        // Runs without the lock, so that addFrameToMovie() can go on queueing while the disk
        // works.
        writeFrameToHardDrive(frame);
        guard.lock();
        m_videoWriting = false;
    }
}

void VlnMovieWriter::writeFrameToHardDrive(ICMEncodedFrameRef frame)
{
    ByteCount size = ICMEncodedFrameGetDataSize(frame);
    TimeValue64 duration = ICMEncodedFrameGetDecodeDuration(frame);
    int64_t offset = 0;
    // After a write error frames are merely released, so the queue still empties and
    // isWritingDone() can come true. The reservation is tested last, so that a frame passed over
    // for the other reasons takes no space.
    if (duration <= 0 || m_writeError || !reserveFileSpace(size, &offset)) {
        ICMEncodedFrameRelease(frame);
        return;
    }
    m_timer.start();
    OSErr error = FSWriteFork(m_IORefNum, kMediaWriteMode, offset, size, ICMEncodedFrameGetDataPtr(frame), nullptr);
    // The reference is added only after the data was written, so the sample table does not point
    // at a frame that failed to reach the disk.
    if (!error)
        error = static_cast<OSErr>(QTSampleTableAddSampleReferences(m_sampleTable, offset, size, duration,
            ICMEncodedFrameGetDisplayOffset(frame), 1, ICMEncodedFrameGetMediaSampleFlags(frame), m_sampleTableID,
            nullptr));
    ++m_numberOfSamples;
    m_timer.stop();
    m_elapsedTime += m_timer.getElapsedTimeInMicroSec();
    // The average over the whole recording counts, not the single write: 99 writes of 10 ms and
    // one of 500 ms give 14.9 ms, which one slow moment does not push over a limit of 40 ms.
    if (m_elapsedTime / static_cast<double>(m_numberOfSamples) > m_maxElapsedTime)
        m_droppedFrameDetected = true;
    ICMEncodedFrameRelease(frame);
    if (error) {
        fprintf(stderr, "AddMediaSample2() failed (%d)\n", error);
        noteWriteFailure(error);
    }
}

// Reserves the piece's place in the media data and the disk space under it and under the movie atom still to come;
// false when the disk has no room, which ends the recording.
bool VlnMovieWriter::reserveFileSpace(ByteCount bytes, int64_t* offset)
{
    // Both writer threads reserve here. The mutex keeps their pieces from overlapping, while the
    // writes themselves run side by side without it.
    std::lock_guard<std::mutex> guard(m_dataOffsetMutex);
    if (m_writeError)
        return false;
    // With m_dataOffset at 10000000, 99 pieces so far and a frame of 500000 bytes, this is
    // 10000000 + 500000 + 262144 + 64 * 100 = 10768544.
    int64_t needed = m_dataOffset + int64_t(bytes) + kMovieAtomRoom + kMovieAtomRoomPerPiece * (m_pieces + 1);
    if (needed > m_allocatedEnd) {
        // Set aside in large steps, so that the disk is asked seldom; a step that does not fit is tried at its least.
        OSErr error = FSAllocateFork(m_IORefNum, kFSAllocDefaultFlags, fsFromStart, m_allocatedEnd,
            UInt64(needed + kAllocationStep - m_allocatedEnd), nullptr);
        if (error)
            error = FSAllocateFork(
                m_IORefNum, kFSAllocDefaultFlags, fsFromStart, m_allocatedEnd, UInt64(needed - m_allocatedEnd), nullptr);
        else
            needed += kAllocationStep;
        if (error) {
            VLN_LOG_ERR(error);
            noteWriteFailure(error);
            return false;
        }
        // Holds the end that was really granted: needed plus the step after the large request,
        // needed alone after the small one.
        m_allocatedEnd = needed;
    }
    *offset = m_dataOffset;
    // The place counts as used from now on. If the write then fails, the bytes stay in the media
    // data without a reference.
    m_dataOffset += static_cast<int64_t>(bytes);
    ++m_pieces;
    return true;
}

// Keeps the first error of either thread: the exchange takes place only while noErr is stored, so
// later failures do not hide the cause.
void VlnMovieWriter::noteWriteFailure(OSErr error)
{
    OSErr none = noErr;
    m_writeError.compare_exchange_strong(none, error);
}

// --- Audio ------------------------------------------------------------------------------------------------------

OSErr VlnMovieWriter::writeAudioToMovie(
    const void* data, long length, long*, TimeValue, VlnSoundFormatSource* audioChan, long)
{
    if (m_writeError)
        return m_writeError;
    if (!m_IORefNum || !data || length < 0)
        return paramErr;
    // The first sound makes the media, which also sets m_audioChannels; the frame count below
    // divides by it.
    if (!m_soundMedia) {
        OSErr error = createSoundMedia(audioChan);
        if (error) {
            VLN_LOG_ERR(error);
            return error;
        }
    }
    // Samples come in with 32 bits and lie in the ring with 24: for two channels 4096 bytes are
    // 4096 / 8 = 512 frames, which take 512 * 6 = 3072 bytes. Bytes short of a whole frame at the
    // end are ignored.
    uint32_t frames = static_cast<uint32_t>(static_cast<unsigned long>(length) / (4 * m_audioChannels));
    uint32_t frameBytes = 3 * m_audioChannels;
    {
        std::unique_lock<std::mutex> guard(m_mutexAudioBuffer);
        if (!waitForAudioRoom(guard, frames))
            return codecDroppedFrameErr;
        const auto* samples = static_cast<const uint8_t*>(data);
        uint32_t done = 0;
        while (done < frames) {
            // A run stops at the end of the ring and the next one goes on at its start: 1000
            // frames with 300 places before the end are copied as 300 and then 700.
            uint32_t run = std::min(frames - done, kAudioRingFrames - m_audioWritePosition);
            AudioProcessing::ConvertBitDepth32To24(m_audioChannels, run * 4 * m_audioChannels,
                samples + size_t(done) * 4 * m_audioChannels, run * frameBytes,
                m_audioBuffer.data() + size_t(m_audioWritePosition) * frameBytes, false);
            m_audioWritePosition = (m_audioWritePosition + run) % kAudioRingFrames;
            done += run;
        }
    }
    m_condAudio.notify_one();
    return noErr;
}

// Audio that would overwrite audio the disk has not taken yet waits while the disk takes it (a burst: the sound
// that waited for a program's reader held back, with the silence standing for what it lost), and is lost, and said
// so, once the disk takes nothing for a while. Under m_mutexAudioBuffer.
bool VlnMovieWriter::waitForAudioRoom(std::unique_lock<std::mutex>& guard, uint32_t frames)
{
    // The ring's size is added before subtracting, so that a write position that has wrapped gives
    // no negative number: in a ring of 1000 frames, write 100 and read 900 give (100 + 1000 - 900)
    // % 1000 = 200.
    auto unwritten = [this] {
        return (m_audioWritePosition + kAudioRingFrames - m_audioReadPosition) % kAudioRingFrames;
    };
    // One place always stays free: a ring filled to the last frame would have equal positions,
    // which stands for empty.
    while (frames >= kAudioRingFrames - unwritten()) {
        const uint32_t taken = m_audioReadPosition;
        // Sound as large as the ring could never fit and is refused at once, as is sound after a
        // write error. A timeout counts only if the read position has not moved, so a slow disk
        // gets another wait.
        if (frames >= kAudioRingFrames || m_writeError
            || (m_condAudioTaken.wait_for(guard, kAudioDiskStuck) == std::cv_status::timeout
                && m_audioReadPosition == taken))
            return false;
    }
    return true;
}

OSErr VlnMovieWriter::createSoundMedia(VlnSoundFormatSource* audioChan)
{
    TimeScale timeScale = 0;
    AudioStreamBasicDescription format{};
    OSErr error = audioChan ? audioChan->getSoundFormat(&timeScale, &format) : OSErr(paramErr);
    if (error)
        return error;
    // The ring was sized for kMaxAudioChannels, so more channels would run past its end.
    if (format.mChannelsPerFrame == 0 || format.mChannelsPerFrame > kMaxAudioChannels || timeScale <= 0)
        return paramErr;
    // Describes the 24-bit samples that writeAudioToMovie() puts in the ring, whatever size the
    // source gave: two channels make 6 bytes a frame.
    format.mBitsPerChannel = 24;
    format.mBytesPerFrame = format.mBytesPerPacket = 3 * format.mChannelsPerFrame;
    error = static_cast<OSErr>(QTSoundDescriptionCreate(
        &format, nullptr, 0, nullptr, 0, kQTSoundDescriptionKind_Movie_AnyVersion, &m_soundDescHandle));
    if (error)
        return error;
    m_soundTrack = NewMovieTrack(m_outputMovie, 0, 0, kFullVolume);
    if (!m_soundTrack)
        return invalidTrack;
    m_soundMedia = NewTrackMedia(m_soundTrack, SoundMediaType, timeScale, m_movieDataRef, m_dataRefType);
    if (!m_soundMedia)
        return invalidMedia;
    // The channel count is set under the ring's mutex before any sound is in the ring, since the
    // audio thread works out its byte counts from it.
    std::lock_guard<std::mutex> guard(m_mutexAudioBuffer);
    m_audioStreamDescription = format;
    m_audioChannels = format.mChannelsPerFrame;
    m_bAsAudio = true;
    return noErr;
}

void VlnMovieWriter::writeAudioSampleToHardDriveThread()
{
    std::unique_lock<std::mutex> guard(m_mutexAudioBuffer);
    while (!m_bFinishedThread) {
        uint32_t available = (m_audioWritePosition + kAudioRingFrames - m_audioReadPosition) % kAudioRingFrames;
        uint32_t frames = 0;
        // Whole chunks come first, even after a stop, and only the rest is left to the final
        // flush. If a chunk were 1000 frames, 2300 waiting at the stop would go out as 1000, 1000
        // and 300.
        if (available >= kAudioChunkFrames)
            frames = kAudioChunkFrames;
        else if (m_compressionStarted && m_stopCompression) {
            m_compressionStarted = false;  // the recording's one final flush
            frames = available;
        } else {
            m_condAudio.wait(guard);
            continue;
        }
        // A stop with an empty ring ends here: clearing m_compressionStarted was all its flush had
        // to do, and the next round waits.
        if (!frames)
            continue;
        guard.unlock();
        writeAudioSampleToHardDrive(frames);
        guard.lock();
        // The position moves on even when the chunk could not be written, so that the ring empties
        // after a disk error and isWritingDone() can come true.
        m_audioReadPosition = (m_audioReadPosition + frames) % kAudioRingFrames;
        // Wakes a writeAudioToMovie() that waits for room in waitForAudioRoom().
        m_condAudioTaken.notify_all();
    }
}

// Writes n frames from the read position; the caller advances it afterwards, so that the drained test sees the
// chunk only once it is on the disk.
void VlnMovieWriter::writeAudioSampleToHardDrive(uint32_t frames)
{
    uint32_t frameBytes = 3 * m_audioChannels;
    ByteCount bytes = ByteCount(frames) * frameBytes;
    int64_t offset = 0;
    if (m_writeError || !reserveFileSpace(bytes, &offset))
        return;
    // A chunk that wraps around the ring's end is written in two parts to one reserved place, so
    // on disk it is a single piece with a single reference.
    uint32_t first = std::min(frames, kAudioRingFrames - m_audioReadPosition);
    const uint8_t* start = m_audioBuffer.data() + size_t(m_audioReadPosition) * frameBytes;
    OSErr error = FSWriteFork(m_IORefNum, kMediaWriteMode, offset, ByteCount(first) * frameBytes, start, nullptr);
    if (!error && first < frames)
        error = FSWriteFork(m_IORefNum, kMediaWriteMode, offset + int64_t(first) * frameBytes,
            ByteCount(frames - first) * frameBytes, m_audioBuffer.data(), nullptr);
    if (error) {
        VLN_LOG_ERR(error);
        noteWriteFailure(error);
        return;
    }
    // No lock guards this list, so finishOutputMovie() must not run before isWritingDone() has
    // come true.
    m_audioSampleRefQueue.push_back(soundReference(offset, bytes, frames));
}

// --- Stopping and finishing ---------------------------------------------------------------------------------------

void VlnMovieWriter::stopCompression()
{
    {
        // The audio thread tests this flag under the same mutex before it waits, so the
        // notification below cannot fall between its test and its wait.
        std::lock_guard<std::mutex> guard(m_mutexAudioBuffer);
        m_stopCompression = true;
    }
    m_condAudio.notify_all();
}

bool VlnMovieWriter::isWritingDone()
{
    {
        std::lock_guard<std::mutex> guard(m_mutexVideo);
        if (!m_videoQueue.empty() || m_videoWriting)
            return false;
    }
    std::lock_guard<std::mutex> guard(m_mutexAudioBuffer);
    // After a stop, done only once the final flush has run.
    return m_audioWritePosition == m_audioReadPosition && !(m_stopCompression && m_compressionStarted);
}

size_t VlnMovieWriter::queuedFrameCount()
{
    std::lock_guard<std::mutex> guard(m_mutexVideo);
    return m_videoQueue.size() + (m_videoWriting ? 1 : 0);
}

OSErr VlnMovieWriter::finishOutputMovie()
{
    tellKeptRecordings();
    {
        // Frames still queued at this point are given up, not written.
        std::lock_guard<std::mutex> guard(m_mutexVideo);
        for (ICMEncodedFrameRef frame : m_videoQueue)
            ICMEncodedFrameRelease(frame);
        m_videoQueue.clear();
    }
    const bool picture = m_sampleTable && QTSampleTableGetNumberOfSamples(m_sampleTable) > 0;
    const bool sound = m_bAsAudio && !m_audioSampleRefQueue.empty();
    // Must happen while the fork is open, because it may have to write silence.
    if (picture && sound && m_IORefNum)
        alignSoundStart();
    // writeMovieAtom() opens a fork of its own, so this one is closed first; without an open
    // recording the result is rfNumErr.
    OSErr error = m_IORefNum ? FSCloseFork(m_IORefNum) : OSErr(rfNumErr);
    m_IORefNum = 0;
    if (!error && !picture && !sound) {
        // Nothing to play: the destination keeps what it held.
        std::string destination = m_destination;
        discardNewFile();
        showErrorForKey("NothingRecorded", destination);
        return invalidMovie;
    }
    if (!error && picture)
        error = addVideoToMovie();
    if (!error && sound)
        error = addSoundToMovie();
    // The ends are aligned before the timecode is added, because its one sample lasts as long as
    // the video track does by then.
    if (!error && picture && sound)
        alignTrackEnds();
    if (!error && picture && m_timecodeMedia)
        error = addTimecodeToMovie();
    if (!error)
        error = writeMovieAtom();
    // On a failure the file keeps its temporary name. The alert names that path, and a later
    // recording in the folder keeps the file as unfinished.
    if (error) {
        VLN_LOG_ERR(error);
        showErrorForKey("CloseMovieHandle", m_path);
    } else if ((error = putInPlace()) != noErr) {
        VLN_LOG_ERR(error);
        showErrorForKey("MovieNotPutInPlace", m_path);
    } else if (!picture) {
        showErrorForKey("SoundOnlyRecorded", m_destination);
    }
    disposeMovie();
    return error;
}

OSErr VlnMovieWriter::addVideoToMovie()
{
    if (!m_outputVideoMedia || !m_sampleTable)
        return invalidMedia;
    // The frames already lie in the file, so the sample table adds only references to them,
    // starting at sample number 1.
    OSErr error = BeginMediaEdits(m_outputVideoMedia);
    if (!error)
        error = AddSampleTableToMedia(
            m_outputVideoMedia, m_sampleTable, 1, QTSampleTableGetNumberOfSamples(m_sampleTable), nullptr);
    if (!error)
        error = EndMediaEdits(m_outputVideoMedia);
    // When frames are shown in another order than they are decoded, the last one can end after the
    // decode durations do. The media is extended first, so that the display duration inserted
    // below is covered.
    if (!error)
        error = ExtendMediaDecodeDurationToDisplayEndTime(m_outputVideoMedia, nullptr);
    if (!error)
        error = InsertMediaIntoTrack(
            m_videoTrack, 0, 0, static_cast<TimeValue>(GetMediaDisplayDuration(m_outputVideoMedia)), fixed1);
    return error;
}

OSErr VlnMovieWriter::addSoundToMovie()
{
    if (m_audioSampleRefQueue.empty())
        return noErr;  // a sound track with no sound: its empty track stays out of the way
    OSErr error = AddMediaSampleReferences64(m_soundMedia, reinterpret_cast<SampleDescriptionHandle>(m_soundDescHandle),
        static_cast<long>(m_audioSampleRefQueue.size()), m_audioSampleRefQueue.data(), nullptr);
    if (!error)
        error = InsertMediaIntoTrack(m_soundTrack, 0, 0, GetMediaDuration(m_soundMedia), fixed1);
    return error;
}

// Sound and picture start together: sound that began after the first frame is preceded by as much silence (at
// most the picture's length), and sound heard before it is left out.
void VlnMovieWriter::alignSoundStart()
{
    // A start time of 0 means that it was not given; the two tracks then simply begin together.
    if (!m_videoStartTime || !m_audioStartTime || m_timeScale <= 0)
        return;
    const int64_t rate = GetMediaTimeScale(m_soundMedia);
    // Nanoseconds become sound frames: sound that starts 0.5 s after the picture at 48000 frames a
    // second gives 500000000 * 48000 / 1000000000 = 24000 frames of silence; 0.5 s before it,
    // 24000 frames are skipped.
    const int64_t lead = (m_audioStartTime - m_videoStartTime) * rate / 1000000000;
    // The picture's length in sound frames, at 100 units a video frame: 50 frames at time scale
    // 2500 are 5000 units or 2 s, which is 96000 frames at 48000.
    const int64_t picture = QTSampleTableGetNumberOfSamples(m_sampleTable) * 100 * rate / m_timeScale;
    if (lead < 0)
        skipSound(uint64_t(-lead));
    else if (lead > 0)
        writeSilence(uint32_t(std::min(lead, picture)));
}

// Silence at the end of the media data, played first; false when the disk has no room for it.
bool VlnMovieWriter::writeSilence(uint32_t frames)
{
    const ByteCount bytes = ByteCount(frames) * 3 * m_audioChannels;
    int64_t offset = 0;
    if (m_writeError || !reserveFileSpace(bytes, &offset))
        return false;
    // A buffer of at most 1048576 bytes is written again and again, so that long silence needs
    // little memory: 2500000 bytes go out as 1048576 twice and then 402848.
    const std::vector<uint8_t> zeros(std::min<ByteCount>(bytes, 1 << 20), 0);
    for (ByteCount done = 0; done < bytes;) {
        const ByteCount piece = std::min<ByteCount>(bytes - done, zeros.size());
        if (FSWriteFork(m_IORefNum, fsFromStart, offset + int64_t(done), piece, zeros.data(), nullptr) != noErr)
            return false;
        done += piece;
    }
    // The order of the references, not the place in the file, decides what plays first. This one
    // is added only after all the silence was written, so a failed write leaves the list as it
    // was.
    m_audioSampleRefQueue.insert(m_audioSampleRefQueue.begin(), soundReference(offset, bytes, frames));
    return true;
}

// Leaves out the first frames of the sound.
void VlnMovieWriter::skipSound(uint64_t frames)
{
    const uint32_t frameBytes = 3 * m_audioChannels;
    auto reference = m_audioSampleRefQueue.begin();
    while (frames && reference != m_audioSampleRefQueue.end()) {
        // Takes whole chunks off the list and shortens the one the cut falls in: with two chunks
        // of 1000 frames, skipping 1500 erases the first and leaves the last 500 of the second.
        // Skipping more than there is empties the list, which addSoundToMovie() accepts.
        const uint64_t skipped = std::min<uint64_t>(frames, uint64_t(reference->numberOfSamples));
        frames -= skipped;
        if (skipped == uint64_t(reference->numberOfSamples)) {
            reference = m_audioSampleRefQueue.erase(reference);
            continue;
        }
        // Moves the start past the skipped frames. Their bytes stay in the media data, without a
        // reference.
        const int64_t offset = (int64_t(reference->dataOffset.hi) << 32 | reference->dataOffset.lo)
            + int64_t(skipped * frameBytes);
        *reference = soundReference(offset, reference->dataSize - ByteCount(skipped * frameBytes),
            uint32_t(reference->numberOfSamples) - uint32_t(skipped));
    }
}

// Video and sound end together: a longer video loses whole hundreds of units, then any sound past it goes.
void VlnMovieWriter::alignTrackEnds()
{
    TimeValue video = GetTrackDuration(m_videoTrack), sound = GetTrackDuration(m_soundTrack);
    // With no sound in its track, as after skipSound() took it all, the picture keeps its full
    // length.
    if (sound <= 0)
        return;
    if (video > sound) {
        // Rounds to the next hundred above the difference: with video 5000 and sound 4750 the cut
        // is (350 / 100) * 100 = 300, which leaves 4700, and the sound then loses its last 50.
        TimeValue cut = ((video - sound + 100) / 100) * 100;
        // A cut that would take the whole video is not made; the sound is still shortened if it is
        // the longer one.
        if (cut < video && DeleteTrackSegment(m_videoTrack, video - cut, cut) == noErr)
            video -= cut;
    }
    sound = GetTrackDuration(m_soundTrack);
    if (sound > video)
        DeleteTrackSegment(m_soundTrack, video, sound - video);
}

// The whole timecode track is one sample: the starting timecode as a big-endian frame number,
// lasting as long as the video track. The later timecodes follow from the definition in the
// sample's description.
OSErr VlnMovieWriter::addTimecodeToMovie()
{
    TimeCodeRecord record{};
    record.t = m_timecode;
    long frameNumber = 0;
    OSErr error = static_cast<OSErr>(
        TCTimeCodeToFrameNumber(GetMediaHandler(m_timecodeMedia), &m_tcDef, &record, &frameNumber));
    TimeValue duration = GetTrackDuration(m_videoTrack);
    uint8_t sample[4];
    putBig32(sample, static_cast<uint32_t>(frameNumber));
    if (!error)
        error = BeginMediaEdits(m_timecodeMedia);
    if (!error)
        error = AddMediaSample2(m_timecodeMedia, sample, sizeof sample, duration, 0,
            reinterpret_cast<SampleDescriptionHandle>(m_timecodeDescription), 1, 0, nullptr);
    if (!error)
        error = EndMediaEdits(m_timecodeMedia);
    if (!error)
        error = InsertMediaIntoTrack(m_timecodeTrack, 0, 0, GetMediaDuration(m_timecodeMedia), fixed1);
    // The reference ties the timecode track to the video track it belongs to.
    if (!error)
        error = AddTrackReference(m_videoTrack, m_timecodeTrack, TimeCodeMediaType, nullptr);
    return error;
}

// The movie atom after the media data, then the media data's size in the 'mdat' header.
OSErr VlnMovieWriter::writeMovieAtom()
{
    Handle moov = NewHandle(0);
    OSErr error = moov ? PutMovieForDataRefIntoHandle(m_outputMovie, m_movieDataRef, m_dataRefType, moov)
                       : OSErr(memFullErr);
    FSIORefNum fork = 0;
    if (!error)
        error = FSOpenFork(&m_fileRef, 0, nullptr, fsWrPerm, &fork);
    // The fork's size is where the media data ends, and so where the movie atom begins.
    SInt64 size = 0;
    if (!error)
        error = FSGetForkSize(fork, &size);
    if (!error)
        error = FSWriteFork(fork, fsFromStart, size, static_cast<ByteCount>(GetHandleSize(moov)), *moov, nullptr);
    uint8_t mdatSize[8];
    // The size counts the 'mdat' header too: media data that ends at byte 1000040 gives 1000040 -
    // 40 = 1000000.
    putBig64(mdatSize, static_cast<uint64_t>(size - kMdatStart));
    if (!error)
        error = FSWriteFork(fork, fsFromStart, kMdatSizeOffset, sizeof mdatSize, mdatSize, nullptr);
    if (!error)  // gives back the disk space set aside past the movie atom
        error = FSSetForkSize(fork, fsFromStart, size + GetHandleSize(moov));
    // The fork is closed after a failure as well, but an error in closing is reported only if
    // nothing failed before it.
    if (fork) {
        OSErr closed = FSCloseFork(fork);
        if (!error)
            error = closed;
    }
    if (moov)
        DisposeHandle(moov);
    return error;
}

// The finished movie takes its destination's name, replacing a movie of that name in one step.
OSErr VlnMovieWriter::putInPlace()
{
    size_t slash = m_destination.rfind('/');
    std::vector<UniChar> name = utf16(m_destination.substr(slash + 1));
    FSRef existing;
    OSErr error = static_cast<OSErr>(FSPathMakeRef(reinterpret_cast<const UInt8*>(m_destination.c_str()), &existing, nullptr));
    // With nothing at the destination a plain rename will do; an existing file is exchanged
    // through FSReplaceObject(). Both update m_fileRef to the file under its new name.
    if (error == fnfErr)
        error = FSRenameUnicode(&m_fileRef, name.size(), name.data(), 0, &m_fileRef);
    else if (!error)
        error = static_cast<OSErr>(FSReplaceObject(&existing, &m_fileRef, nullptr, nullptr, nullptr, 0, &m_fileRef));
    if (!error)
        m_path = m_destination;
    return error;
}

// Runs before, after and between recordings, so it nulls what it frees and can be called again on
// an empty writer. The null media are also what makes the next recording's first frame and first
// sound create new ones.
void VlnMovieWriter::disposeMovie()
{
    if (m_outputMovie)
        DisposeMovie(m_outputMovie);
    if (m_sampleTable)
        QTSampleTableRelease(m_sampleTable);
    for (Handle handle : {reinterpret_cast<Handle>(m_sampleDescHandle), reinterpret_cast<Handle>(m_soundDescHandle),
             reinterpret_cast<Handle>(m_timecodeDescription), m_movieDataRef})
        if (handle)
            DisposeHandle(handle);
    m_outputMovie = nullptr;
    m_sampleTable = nullptr;
    m_sampleDescHandle = nullptr;
    m_soundDescHandle = nullptr;
    m_timecodeDescription = nullptr;
    m_movieDataRef = nullptr;
    m_videoTrack = m_soundTrack = m_timecodeTrack = nullptr;
    m_outputVideoMedia = m_soundMedia = m_timecodeMedia = nullptr;
    // Timecode parameters hold for one movie. As setupMovie() passes through here, they must be
    // given after it.
    m_timecodeParametersSet = false;
    m_bAsAudio = false;
}

// --- Settings -----------------------------------------------------------------------------------------------------

void VlnMovieWriter::setCompressionProperties(int width, int height, TimeValue frameDuration, int32_t scanMode)
{
    // These values are used when the first frame creates the video media; a change after that does
    // not alter the track already made.
    m_iWidth = width;
    m_iHeight = height;
    m_frameDuration = frameDuration;
    m_scanMode = scanMode;
}

void VlnMovieWriter::setTimecodeParameters(const TimeCodeDef& definition, const TimeCodeTime& timecode)
{
    // The first parameters given for a movie stay: later calls change nothing until disposeMovie()
    // clears the flag.
    if (m_timecodeParametersSet)
        return;
    m_tcDef = definition;
    m_timecode = timecode;
    m_timecodeParametersSet = true;
}
