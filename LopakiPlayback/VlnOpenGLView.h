// The player window's picture: the frames sent to the box, shown one per tick of the box's frame clock, as a
// 4:2:2 texture drawn with the movie's pixel aspect ratio inside a viewport of the output's shape.
#pragma once

#include "ApplicationCallbackProtocol.h"
#include "DecompressedBuffer.h"

#include <AppKit/NSOpenGLView.h>

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

class VlnOpenGLView : public NSOpenGLView {
public:
    explicit VlnOpenGLView(NSRect frame);
    ~VlnOpenGLView() override;

    void setMainWindow(ApplicationCallbackProtocol* window) { m_mainWindow = window; }
    // The box's output size, once the document is shown.
    void setupOpenGL(uint32_t width, uint32_t height);
    // The decoded frames' size, 10-bit mode and pixel aspect ratio.
    void setupCodecInfo(uint32_t width, uint32_t height, bool mode, float pixelAspectRatio);
    // Video feeder thread: the buffer comes with one hold for the view.
    void addBuffer(DecompressedBuffer* buffer);
    // Frame-clock thread: the oldest queued frame becomes the one to draw (a tick before the last one was drawn
    // drops its frame).
    void updateLiveWindow(int32_t playingMode);
    void flushBuffer();
    void terminateObject();

    void prepareOpenGL() override;
    void reshape() override;
    void drawRect(NSRect dirtyRect) override;

    size_t queuedBuffers();
    // The frame number (1-based) waiting to be drawn, 0 when none.
    int64_t waitingFrameNumber();
    // The most recently drawn frame's number, 0 before the first.
    int64_t drawnFrameNumber();
    // The viewport for view bounds of w x h: centred, of the output's display shape.
    struct Viewport {
        int x, y, width, height;
    };
    Viewport fitViewport(double boundsWidth, double boundsHeight) const;

private:
    void setupShader();
    void _getNewCodecInfo();
    bool upload(DecompressedBuffer* frame);
    void drawPicture();
    void askForRedraw();

    // What setupCodecInfo announced, taken over by the next draw.
    struct CodecInfo {
        uint32_t width = 0, height = 0;
        bool is10bits = false;
        float pixelAspectRatio = 1;
    };

    GLuint m_uiTexture = 0;
    std::vector<uint8_t> m_pucBuffer;
    bool m_bIs10bits = false;
    bool m_newCodecInfo = false;  // with m_announced, under m_lock
    CodecInfo m_announced;
    bool m_needOpenGLSetup = false;
    uint32_t m_uiLiveWindowWidth = 0, m_uiLiveWindowHeight = 0;
    uint32_t m_codecWidth = 0, m_codecHeight = 0;  // these and the rest below, the main thread's
    uint32_t m_outputResolutionWidth = 0, m_outputResolutionHeight = 0;
    float m_fAspectRatio = 1, m_outputAspectRatio = 1, m_pixelAspectRatio = 1;
    float m_displayWidth = 1, m_displayHeight = 1;
    bool m_bIsInitialize = false;
    bool m_terminated = false;
    std::mutex m_lock;
    GLuint m_shaderProgram = 0, m_shaderObject = 0, m_program8bit = 0;
    GLenum m_textureFormat = GL_RGBA;  // of the uploads
    std::deque<DecompressedBuffer*> m_decompressedBufferArray;  // one hold each
    DecompressedBuffer* m_lastDecompressedBuffer = nullptr;      // one hold
    int64_t m_drawnFrameNumber = 0;
    bool m_hasPicture = false;  // the texture holds a frame (main thread)
    ApplicationCallbackProtocol* m_mainWindow = nullptr;
};
