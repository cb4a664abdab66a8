// The live preview: the last frame the video channel delivered, its first field drawn with OpenGL from the
// digitizer's buffer ('2vuy' through the YCbCr texture format, 'v210' through a shader).
#pragma once

#include <AppKit/NSOpenGLView.h>

#include <mutex>
#include <vector>

class VlnOpenGLView : public NSOpenGLView {
public:
    explicit VlnOpenGLView(NSRect frame);
    ~VlnOpenGLView() override;

    void setupOpenGL(int width, int height, bool tenBits);
    // The frame to show; its memory must stay valid until the next setData, set-up or isDataValid(false).
    void setData(const void* frame);
    void isDataValid(bool valid);
    void setSDAnamorphic(bool anamorphic);

    void prepareOpenGL() override;
    void drawRect(NSRect dirty) override;

    float aspectRatio() const { return m_fAspectRatio; }
    const void* frameAddress();
    bool isDataValid() const { return m_isDataValid; }

private:
    void setupShader();
    void defineTexture();

    GLuint m_uiTexture = 0;
    std::vector<uint8_t> m_pucBuffer;
    bool m_bIs10bits = false;
    int m_uiMovieWidth = 1920, m_uiMovieHeight = 1080;
    float m_fAspectRatio = 1.0f;
    bool m_bIsInitialize = false;
    bool m_needsTexture = true;
    bool m_bIsSDAnamorphic = false;
    bool m_isDataValid = false;
    std::mutex m_lock;
    const void* m_data = nullptr;
    GLuint m_shaderProgram = 0, m_shaderObject = 0;
};
