// The base of the capture's two sequence-grabber channel objects (video and audio).
#pragma once

#include <QuickTime/QuickTime.h>

// Ties a grabber channel to its grabber and compressor, and lets the channel's reference number
// lead back to the object.
class VlnCompressor;
class VlnSequenceGrabber;

class VlnSGChan {
public:
    explicit VlnSGChan(VlnSequenceGrabber* grabber) : m_pSG(grabber) {}
    virtual ~VlnSGChan() = default;
    VlnSGChan(const VlnSGChan&) = delete;
    VlnSGChan& operator=(const VlnSGChan&) = delete;

    virtual bool isVideoChannel() const { return false; }
    virtual bool isAudioChannel() const { return false; }
    void setUsage(long usage) { m_lUsage = usage; }
    long usage() const { return m_lUsage; }
    SGChannel getChannel() const { return m_oChannel; }
    void setCompressor(VlnCompressor* compressor) { m_compressorPtr = compressor; }
    VlnCompressor* getCompressor() const { return m_compressorPtr; }
    VlnSequenceGrabber* getSequenceGrabber() const { return m_pSG; }
    // The channel object a grabber channel's reference names.
    static VlnSGChan* fromReference(long refCon) { return reinterpret_cast<VlnSGChan*>(refCon); }
    // The round trip works only through VlnSGChan, since the number is this base's address. Copies
    // are barred because a copy would have another address.
    long reference() { return reinterpret_cast<long>(this); }

protected:
    SGChannel m_oChannel = nullptr;
    VlnSequenceGrabber* m_pSG;
    // Borrowed, as m_pSG is; the class deletes neither.
    VlnCompressor* m_compressorPtr = nullptr;
    long m_lUsage = 0;
};
