// The player window's picture: the frames sent to the box, shown one per tick of the box's frame clock.
#include "VlnOpenGLView.h"

#include <AppKit/NSApplication.h>
#include <Foundation/NSRunLoop.h>

#include <cmath>

namespace {

// Queues decoded 4:2:2 frames, promotes one per clock tick to a single waiting slot, and uploads
// and draws that one on the next repaint. Other threads only touch the queue, the slot and the
// codec announcement under m_lock, then ask the main run loop for a redraw; the GL work is left to
// drawRect and terminateObject. Each queued buffer carries one hold, which is given back exactly
// where the buffer leaves the view: after drawing, when skipped, when flushed or when refused.
// setupOpenGL must come first, since drawRect does nothing before it, and a frame is shown only if
// its size matches the last announcement drawRect took over.
constexpr size_t kStagingBytes = 1920 * 1080 * 4;

// Pairs of 4:2:2 pixels (Cb Y0 Cr Y1) arrive as one RGBA texel; the shader picks the pixel's luma and converts
// with BT.601 up to 576 lines and BT.709 above.
const char* const kShader8bit =
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform sampler2DRect YUVtex;\n"
    "uniform float hd;\n"
    "void main() {\n"
    "  float s = gl_TexCoord[0].s;\n"
    "  vec4 pair = texture2DRect(YUVtex, vec2(floor(s / 2.0) + 0.5, gl_TexCoord[0].t));\n"
    "  float y = (mod(floor(s), 2.0) < 1.0 ? pair.g : pair.a) * 255.0 - 16.0;\n"
    "  float cb = pair.r * 255.0 - 128.0, cr = pair.b * 255.0 - 128.0;\n"
    "  vec3 rgb = hd > 0.5 ? vec3(1.164 * y + 1.793 * cr, 1.164 * y - 0.213 * cb - 0.533 * cr, 1.164 * y + 2.112 * cb)\n"
    "                      : vec3(1.164 * y + 1.596 * cr, 1.164 * y - 0.391 * cb - 0.813 * cr, 1.164 * y + 2.018 * cb);\n"
    "  gl_FragColor = vec4(clamp(rgb / 255.0, 0.0, 1.0), 1.0);\n"
    "}\n";

// The 10-bit (v210) path: six pixels in four words, each word a BGRA texel.
const char* const g_szShader =
    "#extension GL_ARB_texture_rectangle : enable\n"
    "uniform sampler2DRect YUVtex;\n"
    "uniform float width;\n"
    "vec3 repack(vec4 t) {\n"
    "  vec4 b = floor(t * 255.0 + 0.5);\n"
    "  float w0 = b.b + mod(b.g, 4.0) * 256.0;\n"
    "  float w1 = floor(b.g / 4.0) + mod(b.r, 16.0) * 64.0;\n"
    "  float w2 = floor(b.r / 16.0) + mod(b.a, 64.0) * 16.0;\n"
    "  return vec3(w0, w1, w2) / 4.0;\n"
    "}\n"
    "vec3 ycbcr2rgb(float y, float cb, float cr) {\n"
    "  return vec3(floor(1.164 * (y - 16.0) + 1.596 * (cr - 128.0)),\n"
    "              floor(1.164 * (y - 16.0) - 0.813 * (cr - 128.0) - 0.391 * (cb - 128.0)),\n"
    "              floor(1.164 * (y - 16.0) + 2.018 * (cb - 128.0))) / 256.0;\n"
    "}\n"
    "void main() {\n"
    "  float s = gl_TexCoord[0].s, t = gl_TexCoord[0].t;\n"
    "  float group = floor(s / 6.0), p = floor(mod(s, 6.0));\n"
    "  vec3 w0 = repack(texture2DRect(YUVtex, vec2(group * 4.0 + 0.5, t)));\n"
    "  vec3 w1 = repack(texture2DRect(YUVtex, vec2(group * 4.0 + 1.5, t)));\n"
    "  vec3 w2 = repack(texture2DRect(YUVtex, vec2(group * 4.0 + 2.5, t)));\n"
    "  vec3 w3 = repack(texture2DRect(YUVtex, vec2(group * 4.0 + 3.5, t)));\n"
    "  float y = p < 1.0 ? w0.y : p < 2.0 ? w1.x : p < 3.0 ? w1.z : p < 4.0 ? w2.y : p < 5.0 ? w3.x : w3.z;\n"
    "  float cb = p < 2.0 ? w0.x : p < 4.0 ? w1.y : w2.z;\n"
    "  float cr = p < 2.0 ? w0.z : p < 4.0 ? w2.x : w3.y;\n"
    "  gl_FragColor = vec4(ycbcr2rgb(y, cb, cr), 1.0);\n"
    "}\n";

// Only a fragment shader is attached, so the fixed-function vertex stage supplies gl_TexCoord[0].
// Without shaderOut the shader is merely marked for deletion, and GL frees it together with the
// program.
GLuint buildProgram(const char* source, GLuint* shaderOut)
{
    GLuint program = glCreateProgram();
    GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    glAttachShader(program, shader);
    glLinkProgram(program);
    if (shaderOut)
        *shaderOut = shader;
    else
        glDeleteShader(shader);
    return program;
}

// Dividing by 360 rather than 180 gives half of the 45 degree field of view. At the distance of
// 2.4 used by drawPicture the visible half-height is 2.4 * tan(22.5°), about 0.994, so a quad of
// half-height 1 just fills the viewport. The modelview matrix is left selected, which drawPicture
// relies on.
void perspective(double aspect)
{
    constexpr double kNear = 0.1, kFar = 100.0;
    double top = kNear * std::tan(45.0 * M_PI / 360.0);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glFrustum(-top * aspect, top * aspect, -top, top, kNear, kFar);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

NSOpenGLPixelFormat* previewFormat()
{
    const NSOpenGLPixelFormatAttribute attributes[] = {NSOpenGLPFADoubleBuffer, NSOpenGLPFAColorSize, 24, 0};
    return NSAutoreleased<NSOpenGLPixelFormat>(attributes);
}

}  // namespace

VlnOpenGLView::VlnOpenGLView(NSRect frame) : NSOpenGLView(frame, previewFormat()) {}

// Gives back the holds still queued or waiting; the GL objects are deleted in terminateObject.
VlnOpenGLView::~VlnOpenGLView()
{
    flushBuffer();
}

// Makes no GL calls: it records the sizes and raises the flags that let the next drawRect create
// the texture and shaders with the context current.
void VlnOpenGLView::setupOpenGL(uint32_t width, uint32_t height)
{
    if (m_pucBuffer.empty())
        m_pucBuffer.assign(kStagingBytes, 0);
    m_uiLiveWindowWidth = uint32_t(bounds().size.width);
    m_uiLiveWindowHeight = uint32_t(bounds().size.height);
    m_outputResolutionWidth = width;
    m_outputResolutionHeight = height;
    m_outputAspectRatio = height ? float(width) / float(height) : 1.0f;
    m_needOpenGLSetup = true;
    m_bIsInitialize = true;
    setNeedsDisplay(true);
}

void VlnOpenGLView::setupCodecInfo(uint32_t width, uint32_t height, bool mode, float pixelAspectRatio)
{
    // A later announcement replaces one not yet drawn, so size, depth and aspect ratio are stored
    // together with the flag under one lock and drawRect never sees a mixture.
    std::lock_guard<std::mutex> lock(m_lock);
    m_announced = {width, height, mode, pixelAspectRatio};
    m_newCodecInfo = true;
}

void VlnOpenGLView::addBuffer(DecompressedBuffer* buffer)
{
    // Testing the flag and queueing happen under the same lock, so a buffer is either queued
    // before terminateObject flushes or refused here; none can stay behind.
    std::unique_lock<std::mutex> lock(m_lock);
    if (m_terminated) {
        lock.unlock();
        buffer->releasePixelBuffer();  // the window closed: nothing will show it
        return;
    }
    m_decompressedBufferArray.push_back(buffer);
}

void VlnOpenGLView::updateLiveWindow(int32_t playingMode)
{
    DecompressedBuffer* next = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // With nothing queued, the picture on screen and the reported frame number stay as they
        // are.
        if (m_decompressedBufferArray.empty())
            return;
        next = m_decompressedBufferArray.front();
        m_decompressedBufferArray.pop_front();
    }
    // Called without the lock held, so the controller may call back into this view. Frame numbers
    // start at 1 and the controller gets them from 0: frame 1 is reported as 0.
    if ((playingMode == 1 || playingMode == 2) && m_mainWindow)
        m_mainWindow->updateCurrentFrameNumber(next->frameNumber() - 1);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The slot is filled only when drawRect has emptied it. Otherwise the older waiting frame
        // stays and the new one is released below, though its number has already been reported.
        if (!m_lastDecompressedBuffer) {
            m_lastDecompressedBuffer = next;
            next = nullptr;
        }
    }
    if (next)
        next->releasePixelBuffer();  // a slow display skips frames rather than falling behind
    askForRedraw();
}

void VlnOpenGLView::askForRedraw()
{
    // The captured reference keeps the view alive until the main run loop has run the block, even
    // if its other owners let go meanwhile.
    NSRef<VlnOpenGLView> self(this);
    NSRunLoop::mainRunLoop()->perform([self] { self->setNeedsDisplay(true); }, false);
}

void VlnOpenGLView::flushBuffer()
{
    std::deque<DecompressedBuffer*> queued;
    DecompressedBuffer* waiting = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Both holders are emptied under the lock and the buffers released after it, so no release
        // runs with m_lock held. The texture is untouched, so the last picture can still be
        // repainted.
        queued.swap(m_decompressedBufferArray);
        std::swap(waiting, m_lastDecompressedBuffer);
    }
    for (DecompressedBuffer* buffer : queued)
        buffer->releasePixelBuffer();
    if (waiting)
        waiting->releasePixelBuffer();
}

size_t VlnOpenGLView::queuedBuffers()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The frame waiting in m_lastDecompressedBuffer is not counted.
    return m_decompressedBufferArray.size();
}

int64_t VlnOpenGLView::waitingFrameNumber()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastDecompressedBuffer ? m_lastDecompressedBuffer->frameNumber() : 0;
}

int64_t VlnOpenGLView::drawnFrameNumber()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_drawnFrameNumber;
}

void VlnOpenGLView::terminateObject()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set before the flush: in the other order, a buffer added between the two steps would be
        // queued and never released.
        m_terminated = true;
        m_bIsInitialize = false;
    }
    flushBuffer();
    // Zero means no draw has set up GL yet, so there is nothing to delete. Deleting needs this
    // view's context to be current.
    if (m_uiTexture) {
        openGLContext()->makeCurrentContext();
        glDeleteTextures(1, &m_uiTexture);
        if (m_shaderProgram) {
            glDetachShader(m_shaderProgram, m_shaderObject);
            glDeleteShader(m_shaderObject);
            glDeleteProgram(m_shaderProgram);
        }
        if (m_program8bit)
            glDeleteProgram(m_program8bit);
        NSOpenGLContext::clearCurrentContext();
    }
    m_uiTexture = GLuint(-1);
    m_pucBuffer.clear();
}

// Empty because drawRect does the GL setup, once setupOpenGL has supplied the output size.
void VlnOpenGLView::prepareOpenGL() {}

VlnOpenGLView::Viewport VlnOpenGLView::fitViewport(double boundsWidth, double boundsHeight) const
{
    int w = int(boundsWidth), h = int(boundsHeight);
    float shape = m_outputAspectRatio;
    // The side with room to spare is shrunk and the result centred. For a 1920x1080 output with
    // square pixels, an 800x600 view gives 800x450 at y = 75, and a 1000x450 view gives 800x450 at
    // x = 100.
    if (h >= w / shape)
        h = int(w / shape / m_pixelAspectRatio);
    else if (w >= h * shape)
        w = int(h * shape * m_pixelAspectRatio);
    return {int((boundsWidth - w) * 0.5), int((boundsHeight - h) * 0.5), w, h};
}

void VlnOpenGLView::reshape()
{
    NSRect b = bounds();
    Viewport v = fitViewport(b.size.width, b.size.height);
    // An empty viewport would make the divisions by its height below meaningless, so the previous
    // projection stays.
    if (v.width <= 0 || v.height <= 0)
        return;
    // A picture wider than the output is fitted to the viewport's width, others to its height.
    // 2048x1080 on a 1920x1080 output gets a half-height of (1920 / 1080) / (2048 / 1080) =
    // 0.9375, leaving bars above and below.
    if (float(m_codecWidth) * m_pixelAspectRatio > float(m_outputResolutionWidth)) {
        m_displayWidth = float(v.width) / float(v.height);
        m_displayHeight = m_displayWidth / m_fAspectRatio;
    } else {
        m_displayWidth = m_fAspectRatio;
        m_displayHeight = 1.0f;
    }
    glViewport(v.x, v.y, v.width, v.height);
    perspective(double(v.width) / double(v.height));
}

void VlnOpenGLView::setupShader()
{
    // The programs do not depend on the frame size, so they are built once and survive every new
    // codec announcement.
    if (!m_shaderProgram)
        m_shaderProgram = buildProgram(g_szShader, &m_shaderObject);
    if (!m_program8bit)
        m_program8bit = buildProgram(kShader8bit, nullptr);
}

void VlnOpenGLView::_getNewCodecInfo()
{
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    GLint filter = GL_NEAREST;  // the shaders address texels themselves
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, filter);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, filter);
    // A texel is a 4:2:2 pair (8-bit) or a v210 word (10-bit), whose little-endian bytes the 10-bit shader reads
    // as B, G, R, A; the texture holds the first field.
    m_textureFormat = m_bIs10bits ? GL_BGRA : GL_RGBA;
    // The 8-bit texture has one texel per two pixels: 1920x1080 needs 960x540. In 10 bits six
    // pixels take four words, and the factor 8 / 6 allows twice that: 2560 texels for 1920 pixels,
    // of which a 5120-byte line fills 1280. Width 1280 has its own value, above the 1706 the
    // formula would give. The width must not be less than what upload writes.
    uint32_t texels = m_bIs10bits ? (m_codecWidth == 1280 ? 1728 : m_codecWidth * 8 / 6) : m_codecWidth / 2;
    uint32_t rows = m_codecHeight / 2;
    // The staging buffer supplies the starting contents only if it is large enough for the whole
    // texture; otherwise null makes GL allocate without reading memory.
    const uint8_t* initial = size_t(texels) * rows * 4 <= m_pucBuffer.size() ? m_pucBuffer.data() : nullptr;
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, GLsizei(texels), GLsizei(rows), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, initial);
}

void VlnOpenGLView::drawRect(NSRect)
{
    if (!m_bIsInitialize)
        return;
    openGLContext()->makeCurrentContext();
    // Must run before the announcement is handled, because _getNewCodecInfo binds the texture
    // generated here.
    if (m_needOpenGLSetup) {
        glClearColor(0.9294118f, 0.9294118f, 0.9294118f, 0);
        glClearDepth(1.0);
        glDisable(GL_DEPTH_TEST);
        glShadeModel(GL_SMOOTH);
        glDisable(GL_TEXTURE_2D);
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        glGenTextures(1, &m_uiTexture);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        setupShader();
        m_needOpenGLSetup = false;
        m_hasPicture = false;
    }
    // The announcement and the frame are taken under the lock and drawn without it: OpenGL takes locks of its own.
    bool announced = false;
    CodecInfo info;
    DecompressedBuffer* frame = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The swaps take the announcement and the waiting frame exactly once and leave the slot
        // free for the next tick.
        std::swap(announced, m_newCodecInfo);
        info = m_announced;
        std::swap(frame, m_lastDecompressedBuffer);
    }
    // Applied before the frame is uploaded, so a frame arriving together with its announcement is
    // checked against the new size.
    if (announced) {
        m_codecWidth = info.width;
        m_codecHeight = info.height;
        m_bIs10bits = info.is10bits;
        m_pixelAspectRatio = info.pixelAspectRatio;
        m_fAspectRatio = info.height ? float(info.width) * info.pixelAspectRatio / float(info.height) : 1.0f;
        m_hasPicture = false;  // the texture is made again, empty
        _getNewCodecInfo();
        reshape();
    }
    if (frame) {
        if (upload(frame))
            m_hasPicture = true;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Other threads may ask for this number, hence the lock. It advances even when upload
            // turned the frame down.
            m_drawnFrameNumber = frame->frameNumber();
        }
        // glTexSubImage2D has read the pixels by the time it returns, so the buffer is no longer
        // needed.
        frame->releasePixelBuffer();
    }
    // Every repaint draws the picture again (an alert over the window, a play's preroll, a stop): the texture
    // keeps the last frame, the surface does not.
    if (m_hasPicture)
        drawPicture();
}

bool VlnOpenGLView::upload(DecompressedBuffer* frame)
{
    void* base = nullptr;
    uint32_t width = 0, height = 0, pitch = 0;
    int64_t number = 0;
    frame->getBufferInfo(&base, &width, &height, &pitch, &number);
    if (!base || width != m_codecWidth || height != m_codecHeight)
        return false;  // a frame of another size than announced: wait for the next announcement
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    // Two lines per texture row: every upload row skips one line, the first field stretched to the full height.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / 4 * 2));
    GLsizei texels = GLsizei(m_bIs10bits ? pitch / 4 : width / 2);
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, texels, GLsizei(height / 2), m_textureFormat, GL_UNSIGNED_BYTE,
                    base);
    // This setting belongs to the context and would otherwise also change how _getNewCodecInfo's
    // glTexImage2D reads the staging buffer.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    return true;
}

void VlnOpenGLView::drawPicture()
{
    uint32_t width = m_codecWidth, height = m_codecHeight;
    glClear(GL_COLOR_BUFFER_BIT);
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    glTranslatef(0, 0, -2.4f);
    // The clear colour is light grey and also covers the area outside the viewport. When the
    // picture's width differs from the output's, a black quad is laid over the viewport first so
    // that the bars are black. It needs no program and no texturing, and with the depth test off
    // the picture simply covers it.
    if (float(width) * m_pixelAspectRatio != float(m_outputResolutionWidth)) {
        glUseProgram(0);
        glDisable(GL_TEXTURE_RECTANGLE_ARB);
        glColor3f(0, 0, 0);
        glBegin(GL_QUADS);
        glVertex3f(-(1 + m_fAspectRatio), 1, 0);
        glVertex3f(1 + m_fAspectRatio, 1, 0);
        glVertex3f(1 + m_fAspectRatio, -1, 0);
        glVertex3f(-(1 + m_fAspectRatio), -1, 0);
        glEnd();
        glEnable(GL_TEXTURE_RECTANGLE_ARB);
        glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    }
    // The choice must follow the same flag as the texture's format, since each program unpacks
    // only its own layout.
    GLuint program = m_bIs10bits ? m_shaderProgram : m_program8bit;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "YUVtex"), 0);
    // The 8-bit program switches matrix above 576 lines: 576 sends 0 and 720 sends 1.
    glUniform1f(glGetUniformLocation(program, m_bIs10bits ? "width" : "hd"),
                m_bIs10bits ? float(width) : (height > 576 ? 1.0f : 0.0f));
    glColor3f(1, 1, 1);
    // Rectangle textures are not addressed from 0 to 1. Horizontally the coordinate runs over
    // pixels and the shader finds the texel: at 5.5 it reads texel 2 and takes the second luma.
    // Vertically it runs over texture rows, 540 for 1080 lines.
    float w = float(width), h = float(height / 2);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0), glVertex3f(-m_displayWidth, m_displayHeight, 0);
    glTexCoord2f(w, 0), glVertex3f(m_displayWidth, m_displayHeight, 0);
    glTexCoord2f(w, h), glVertex3f(m_displayWidth, -m_displayHeight, 0);
    glTexCoord2f(0, h), glVertex3f(-m_displayWidth, -m_displayHeight, 0);
    glEnd();
    glFlush();
    // Unbinding the program and texture keeps them from affecting the next repaint's
    // fixed-function drawing.
    glUseProgram(0);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, 0);
}
