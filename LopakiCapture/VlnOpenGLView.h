// The live preview: the last frame the video channel delivered, its first field kept in the view's texture and
// drawn with OpenGL ('2vuy' and 'v210' through one shader, compiled for each).
#pragma once

#include <AppKit/NSOpenGLView.h>

class VlnOpenGLView : public NSOpenGLView {
public:
    explicit VlnOpenGLView(NSRect frame);
    ~VlnOpenGLView() override;

    // A set-up of another size or format forgets the picture; one of the same keeps it.
    void setupOpenGL(int width, int height, bool tenBits);
    // The frame to show: its first field is copied into the texture at once, so the frame's memory (a slot of the
    // capture ring) may go back as soon as this returns. Every repaint draws that copy until the next frame or
    // clearPicture.
    void setData(const void* frame);
    // Black until the next frame: the input changed.
    void clearPicture();
    void isDataValid(bool valid);
    void setSDAnamorphic(bool anamorphic);

    void prepareOpenGL() override;
    void drawRect(NSRect dirty) override;

    float aspectRatio() const { return m_fAspectRatio; }
    bool hasPicture() const { return m_hasPicture; }
    bool isDataValid() const { return m_isDataValid; }

private:
    void setupShader();
    void defineTexture();
    // Bytes of one frame line as the texture takes it: 2vuy pixel pairs or padded v210 words.
    size_t lineBytes() const;

    GLuint m_uiTexture = 0;  // the first field of the last frame
    bool m_hasPicture = false;  // else black is drawn
    bool m_bIs10bits = false;
    int m_uiMovieWidth = 1920, m_uiMovieHeight = 1080;
    float m_fAspectRatio = 1.0f;
    bool m_bIsInitialize = false;
    bool m_needsTexture = true;
    bool m_bIsSDAnamorphic = false;
    bool m_isDataValid = false;
    struct Shader {
        GLuint program = 0, object = 0;
    };
    Shader m_shaders[2];  // for '2vuy', for 'v210'
};
