// The preview: frames of the box's output drawn into the host's view (its program monitor), zoomed and panned to
// the visible part of the frame, with safe-title and safe-action frames. Drawn in software: the live-window thread
// converts each frame into a staging image of as many pixels as the view shows (never more than the frame has),
// and the view draws it on the main thread.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <Foundation/NSLock.h>
#include <Foundation/NSObject.h>

#include <cstdint>
#include <mutex>
#include <vector>

class NSBitmapImageRep;
class NSView;
class PreviewSurface;

class VlnOpenGLView {
public:
    VlnOpenGLView();
    ~VlnOpenGLView();
    VlnOpenGLView(const VlnOpenGLView&) = delete;
    VlnOpenGLView& operator=(const VlnOpenGLView&) = delete;

    void setupOpenGL(int32_t width, int32_t height, uint32_t pixelFormat, float pixelAspectRatio);
    // The host's view to draw into (main thread); null draws nothing.
    void setLiveWindowView(NSView* view);
    void setSafeArea(const PlayerSafeArea& area);
    // The visible part of the frame, in fractions: x, y, width, height.
    void reshape(float x, float y, float width, float height);
    void drawImage(const uint8_t* pixels, int32_t pitch, int32_t downSampleFactor, const PlayerViewRect& viewRect);
    void terminate();

    // What the view draws, in the view's device coordinates (-1 to 1): the frame's quad and the safe areas.
    struct Geometry {
        float displayWidth = 1.0f, displayHeight = 1.0f;
        float panX = 0, panY = 0;
        PlayerSafeArea safeArea{};
        float fitX = 1.0f, fitY = 1.0f;  // the whole picture's share of the view across and down
    };
    Geometry geometry();
    static Geometry geometryFor(float displayWidth, float displayHeight, const PlayerViewRect& viewRect,
                                const PlayerSafeArea& area);
    // The whole picture at its own shape (frame size times pixel aspect), centred in a view of another shape:
    // bars at the sides or above and below, never cut off.
    static void fitPicture(Geometry& geometry, float pictureAspect, float viewWidth, float viewHeight);

private:
    friend class PreviewSurface;
    void drawInSurface(NSView* surface);

    static NSRecursiveLock* serializeLock();
    std::mutex m_mutex;  // the staging image and the geometry, between the live-window and the main thread
    NSRef<NSBitmapImageRep> m_staging;
    NSRef<PreviewSurface> m_surface;
    int32_t m_liveWindowWidth = 0, m_liveWindowHeight = 0;
    int32_t m_codecWidth = 0, m_codecHeight = 0;
    std::vector<int32_t> m_columns;  // the frame's column of each staging column
    int32_t m_columnsFrom = 0;
    uint32_t m_pixelFormat = 0;
    float m_outputAspectRatio = 1.0f, m_pixelAspectRatio = 1.0f;
    float m_displayWidth = 1.0f, m_displayHeight = 1.0f;
    PlayerViewRect m_viewRect{0, 0, 1, 1};
    PlayerSafeArea m_safeArea{};
    bool m_hasImage = false;
};
