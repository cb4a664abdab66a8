// Encodes captured frames with a compression session set up from the Standard Compression settings the user chose
// (or the application's default), and hands the encoded frames to the movie writer it owns.
#pragma once

#include "VlnMovieWriter.h"

#include <QuickTime/QuickTime.h>

#include <memory>
#include <string>

class VlnCompressor {
public:
    // Nil when the size is empty or the session or the writer cannot be made ("CompressionSessionFailed").
    static std::unique_ptr<VlnCompressor> initWithWidth(int width, int height, TimeScale timeScale);
    ~VlnCompressor();
    VlnCompressor(const VlnCompressor&) = delete;
    VlnCompressor& operator=(const VlnCompressor&) = delete;

    OSErr setCompression(bool showDialog);
    OSErr compressFrame(CVPixelBufferRef buffer, TimeValue64 timeValue);
    OSErr setCompressionProperties(int width, int height, TimeScale timeScale, int32_t scanMode);
    OSErr setPath(const std::string& path) { return m_movieWriterPtr->setupMovie(path); }
    void stopCompression();
    bool isCompressionDone() { return m_movieWriterPtr->isWritingDone(); }
    OSErr stopRecording() { return m_movieWriterPtr->finishOutputMovie(); }
    void setSDAnamorphic(bool anamorphic) { m_movieWriterPtr->setSDAnamorphic(anamorphic); }
    void setVideoStartTime(int64_t nanoseconds) { m_movieWriterPtr->setVideoStartTime(nanoseconds); }
    void setAudioStartTime(int64_t nanoseconds) { m_movieWriterPtr->setAudioStartTime(nanoseconds); }
    void getWidth(int* width, int* height) const;
    CodecType getCodec() const { return m_codecType; }
    VlnMovieWriter* getMovieWriter() { return m_movieWriterPtr.get(); }
    bool isConfigured() const { return m_bIsCompressionConfigured; }

private:
    VlnCompressor(int width, int height, TimeScale timeScale);
    OSErr _createCompressionSession();
    void applySizeOfCodec();
    static OSStatus writeEncodedFrameToMovie(
        void* reference, ICMCompressionSessionRef session, OSStatus error, ICMEncodedFrameRef frame, void* frameRef);

    ICMCompressionSessionRef m_compressionSession = nullptr;
    ICMCompressionSessionOptionsRef m_compressionSessionOptions = nullptr;
    ICMEncodedFrameOutputRecord m_compressorCallback{};
    int m_iWidth, m_iHeight;
    bool m_bIsCompressionConfigured = false;
    TimeScale m_timeScale;
    CodecType m_codecType = 'rle ';
    std::unique_ptr<VlnMovieWriter> m_movieWriterPtr;
};
