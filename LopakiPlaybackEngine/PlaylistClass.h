// An ordered list of movie elements with the output resolution and frame rate of its first element and the total
// in-to-out duration. The player always puts exactly one element in it.
#pragma once

#include "PlaylistElementClass.h"

#include <Foundation/NSArray.h>

class PlaylistClass : public NSObject
{
public:
    static PlaylistClass* playlistWithElement(PlaylistElementClass* element);
    static PlaylistClass* playlistWithPath(NSString* path);
    PlaylistClass();
    ~PlaylistClass() override;

    void appendMovie(PlaylistElementClass* element);
    void insertMovie(PlaylistElementClass* element, uint32_t index);
    void removeMovie(int32_t movieId);
    // Null for an index at or beyond the count.
    PlaylistElementClass* getMovieByIndex(uint32_t index) const;
    uint32_t getMovieCount() const;
    PlaylistElementClass* getNextMovieById(int32_t movieId) const;

    void setResolution(int32_t width, int32_t height, bool isSdAnamorphic, bool isInterlaced, bool isFirstFieldTop);
    void getResolution(int32_t* width, int32_t* height, bool* isSdAnamorphic, bool* isInterlaced,
                       bool* isFirstFieldTop) const;
    void computeDuration();

    int64_t durationInFrames() const { return m_durationInFrames; }
    void setDurationInFrames(int64_t value) { m_durationInFrames = value; }
    double frameRate() const { return m_frameRate; }
    void setFrameRate(double value) { m_frameRate = value; }
    NSString* playlistPath() const { return m_playlistPath.get(); }
    void setPlaylistPath(NSString* value) { m_playlistPath = value; }

private:
    NSRef<NSString> m_playlistName;
    NSRef<NSString> m_playlistPath;
    NSRef<NSMutableArray> m_movieArray;
    int32_t m_width = 0;
    int32_t m_height = 0;
    bool m_isSdAnamorphic = false;
    bool m_isInterlaced = false;
    bool m_isFirstFieldTop = false;
    int64_t m_durationInFrames = 0;
    double m_frameRate = 0.0;
};
