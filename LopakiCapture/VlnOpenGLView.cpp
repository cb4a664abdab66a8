// The live preview: the first field of the last frame, kept in the view's texture and unpacked to RGB by a
// fragment shader ('2vuy' or 'v210').
#include "VlnOpenGLView.h"

#include "PreviewGeometry.h"
#include "ShowError.h"

#include <AppKit/AppKit.h>

#include <string>

namespace {

// Each texel is four bytes of the frame: a '2vuy' pixel pair (Cb Y0 Cr Y1) or one little-endian 'v210' word holding
// three 10-bit values. The output pixel in column s reads its pair, or the four words of its group of six. Compiled
// once for each format (TEN_BITS): a software rasterizer runs both sides of a branch, and the 8-bit preview cost
// half as much again with the 10-bit side beside it. Divisions are multiplications, exact where a floor follows
// (powers of two; a sixth of s + 0.5, never near a whole number), since a software rasterizer divides slowly.
const char* const g_szShader = R"(
#extension GL_ARB_texture_rectangle : enable
uniform sampler2DRect YUVtex;
uniform float width;

vec3 components(vec4 texel)
{
    vec4 b = floor(texel * 255.0 + 0.5);
    vec4 high = floor(b * vec4(1.0, 0.25, 0.0625, 0.015625));
    vec4 low = b - high * vec4(1.0, 4.0, 16.0, 64.0);
    return floor(vec3(b.x + low.y * 256.0, high.y + low.z * 64.0, high.z + low.w * 16.0) * 0.25);
}

void main()
{
    float s = floor(gl_TexCoord[0].s);
    float t = gl_TexCoord[0].t;
    float y, cb, cr;
#if TEN_BITS == 0
    {
        float pair_s = floor(s * 0.5);
        vec4 pair = floor(texture2DRect(YUVtex, vec2(pair_s + 0.5, t)) * 255.0 + 0.5);
        cb = pair.x;
        cr = pair.z;
        y = s - 2.0 * pair_s < 1.0 ? pair.y : pair.w;
    }
#else
    {
        float g = floor((s + 0.5) * (1.0 / 6.0));
        float p = s - 6.0 * g;
        vec3 w0 = components(texture2DRect(YUVtex, vec2(4.0 * g + 0.5, t)));
        vec3 w1 = components(texture2DRect(YUVtex, vec2(4.0 * g + 1.5, t)));
        vec3 w2 = components(texture2DRect(YUVtex, vec2(4.0 * g + 2.5, t)));
        vec3 w3 = components(texture2DRect(YUVtex, vec2(4.0 * g + 3.5, t)));
        if (p < 2.0) {
            cb = w0.x; cr = w0.z; y = p < 1.0 ? w0.y : w1.x;
        } else if (p < 4.0) {
            cb = w1.y; cr = w2.x; y = p < 3.0 ? w1.z : w2.y;
        } else {
            cb = w2.z; cr = w3.y; y = p < 5.0 ? w3.x : w3.z;
        }
    }
#endif
    float luma = 1.164 * (y - 16.0);
    float r = floor(luma + 1.596 * (cr - 128.0));
    float gr = floor(luma - 0.813 * (cr - 128.0) - 0.391 * (cb - 128.0));
    float bl = floor(luma + 2.018 * (cb - 128.0));
    gl_FragColor = vec4(r, gr, bl, 255.0) * (1.0 / 255.0);
}
)";

NSOpenGLPixelFormat* sharedPixelFormat()
{
    static NSOpenGLPixelFormat* format = [] {
        const NSOpenGLPixelFormatAttribute attributes[] = {
            NSOpenGLPFAAccelerated, NSOpenGLPFANoRecovery, NSOpenGLPFAColorSize, 32, 0};
        return new NSOpenGLPixelFormat(attributes);
    }();
    return format;
}

}  // namespace

VlnOpenGLView::VlnOpenGLView(NSRect frame) : NSOpenGLView(frame, sharedPixelFormat()) {}

VlnOpenGLView::~VlnOpenGLView()
{
    if (!m_bIsInitialize)
        return;
    openGLContext()->makeCurrentContext();
    for (const Shader& shader : m_shaders) {
        glDetachShader(shader.program, shader.object);
        glDeleteShader(shader.object);
        glDeleteProgram(shader.program);
    }
}

void VlnOpenGLView::prepareOpenGL()
{
    GLint interval = 1;
    openGLContext()->setValues(&interval, NSOpenGLCPSwapInterval);
    glGenTextures(1, &m_uiTexture);
    setupShader();
    m_bIsInitialize = true;
}

void VlnOpenGLView::setupOpenGL(int width, int height, bool tenBits)
{
    width = width > 0 ? width : 1920;
    height = height > 0 ? height : 1080;
    if (width != m_uiMovieWidth || height != m_uiMovieHeight || tenBits != m_bIs10bits) {
        clearPicture();
        m_needsTexture = true;
    }
    m_uiMovieWidth = width;
    m_uiMovieHeight = height;
    m_bIs10bits = tenBits;
    m_fAspectRatio = float(previewHalfWidth(m_uiMovieWidth, m_uiMovieHeight, m_bIsSDAnamorphic));
    setNeedsDisplay(true);
}

size_t VlnOpenGLView::lineBytes() const
{
    return size_t(previewRowLength(m_uiMovieWidth, m_bIs10bits)) * (m_bIs10bits ? 2 : 1);
}

// The digitizer takes the slot back once the data callback returns: the first field goes into the view's texture
// at once, straight from the frame's lines, and every repaint draws the texture. Without OpenGL there is nothing
// to keep it in.
void VlnOpenGLView::setData(const void* frame)
{
    if (!frame)
        return;
    openGLContext()->makeCurrentContext();
    if (!m_bIsInitialize)
        return;
    if (m_needsTexture)
        defineTexture();
    const auto texels = GLint(lineBytes() / 4);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 2 * texels);  // every second line of the frame
    glTexSubImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, 0, 0, texels, m_uiMovieHeight / 2, GL_RGBA, GL_UNSIGNED_BYTE, frame);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    m_hasPicture = true;
    setNeedsDisplay(true);
}

void VlnOpenGLView::clearPicture()
{
    m_hasPicture = false;
    setNeedsDisplay(true);
}

// The kept picture stays: a released channel leaves the last frame on show, as it leaves it on the box.
void VlnOpenGLView::isDataValid(bool valid)
{
    m_isDataValid = valid;
    setNeedsDisplay(true);
}

void VlnOpenGLView::setSDAnamorphic(bool anamorphic)
{
    m_bIsSDAnamorphic = anamorphic;
    setupOpenGL(m_uiMovieWidth, m_uiMovieHeight, m_bIs10bits);
}

// One program for each format; a failed compile or link of either is told once.
void VlnOpenGLView::setupShader()
{
    bool built = true;
    for (int tenBits = 0; tenBits < 2; ++tenBits) {
        Shader& shader = m_shaders[tenBits];
        const std::string source = "#define TEN_BITS " + std::to_string(tenBits) + "\n" + g_szShader;
        const char* text = source.c_str();
        shader.program = glCreateProgram();
        shader.object = glCreateShader(GL_FRAGMENT_SHADER);
        glShaderSource(shader.object, 1, &text, nullptr);
        glCompileShader(shader.object);
        GLint compiled = 0;
        glGetShaderiv(shader.object, GL_COMPILE_STATUS, &compiled);
        glAttachShader(shader.program, shader.object);
        glLinkProgram(shader.program);
        GLint linked = 0;
        glGetProgramiv(shader.program, GL_LINK_STATUS, &linked);
        built = built && compiled && linked;
    }
    if (!built)
        showErrorForKey("ShaderError");
}

// The texture holds the first field: h / 2 rows of four-byte texels (a line of pixel pairs, or of v210 words).
void VlnOpenGLView::defineTexture()
{
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_RECTANGLE_ARB, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_RECTANGLE_ARB, 0, GL_RGBA8, GLsizei(lineBytes() / 4), m_uiMovieHeight / 2, 0, GL_RGBA,
        GL_UNSIGNED_BYTE, nullptr);
    m_needsTexture = false;
}

void VlnOpenGLView::drawRect(NSRect)
{
    if (!m_bIsInitialize)
        return;
    glViewport(0, 0, GLsizei(bounds().size.width), GLsizei(bounds().size.height));
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    if (!m_hasPicture)
        return;  // black until a frame comes
    const GLuint program = m_shaders[m_bIs10bits ? 1 : 0].program;
    glUseProgram(program);
    glUniform1i(glGetUniformLocation(program, "YUVtex"), 0);
    glUniform1f(glGetUniformLocation(program, "width"), GLfloat(m_uiMovieWidth));
    glEnable(GL_TEXTURE_RECTANGLE_ARB);
    glBindTexture(GL_TEXTURE_RECTANGLE_ARB, m_uiTexture);
    float a = m_fAspectRatio, w = float(m_uiMovieWidth), h = float(m_uiMovieHeight / 2);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-a, 1);
    glTexCoord2f(w, 0);
    glVertex2f(a, 1);
    glTexCoord2f(w, h);
    glVertex2f(a, -1);
    glTexCoord2f(0, h);
    glVertex2f(-a, -1);
    glEnd();
    glFlush();
    glUseProgram(0);
    glDisable(GL_TEXTURE_RECTANGLE_ARB);
}
