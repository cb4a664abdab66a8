// The preview's queue of frames, the file information texts and the frame grab's writes.
#include "TemporaryPreferencesRoot.h"
#include "TestMovies.h"
#include "ViewRendering.h"

#include "FileInfoDelegate.h"
#include "FrameGrabDelegate.h"
#include "MyApplicationDelegate.h"
#include "VlnOpenGLView.h"

#include <CoreVideo/CoreVideo.h>
#include <AppKit/NSBitmapImageRep.h>
#include <Foundation/NSData.h>
#include <Foundation/NSUserDefaults.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// A decoded 2vuy frame with one holder, as the feeder hands it on.
DecompressedBuffer* frame(int64_t number)
{
    CVPixelBufferRef pixels = nullptr;
    EXPECT_EQ(CVPixelBufferCreate(nullptr, 64, 32, '2vuy', nullptr, &pixels), kCVReturnSuccess);
    DecompressedBuffer* buffer = DecompressedBuffer::bufferWithPixelBuffer(pixels, number);
    // Gives up the reference that CVPixelBufferCreate returned; from here on the pixels are
    // reached through the buffer alone.
    CVPixelBufferRelease(pixels);
    buffer->retain();  // the preview's hold stands for this reference
    // Takes the hold that the preview gives back when it drops or flushes the frame, which is why
    // the tests expect holders() to be 1 afterwards.
    buffer->retainPixelBuffer();
    return buffer;
}

class RecordingCallback : public ApplicationCallbackProtocol {
public:
    void updateCurrentFrameNumber(int64_t number) override { reported.push_back(number); }
    std::vector<int64_t> reported;
};

TEST(Preview, ShowsOneQueuedFramePerTickAndDropsATickThatComesBeforeTheDraw)
{
    startHeadlessApplication();
    auto view = NSRef<VlnOpenGLView>::adopt(new VlnOpenGLView(NSMakeRect(0, 0, 320, 240)));
    RecordingCallback window;
    view->setMainWindow(&window);
    std::vector<DecompressedBuffer*> frames = {frame(1), frame(2), frame(3)};
    for (DecompressedBuffer* buffer : frames)
        view->addBuffer(buffer);  // before setupOpenGL: they queue all the same
    EXPECT_EQ(view->queuedBuffers(), 3u);
    // Nothing in this test draws the view, so the frame taken by this first tick stays waiting
    // through the ticks that follow.
    view->updateLiveWindow(1);
    EXPECT_EQ(view->waitingFrameNumber(), 1);
    view->updateLiveWindow(1);  // frame 1 not drawn yet: frame 2 is dropped
    EXPECT_EQ(view->waitingFrameNumber(), 1);
    view->updateLiveWindow(3);  // scrubbing: no frame number reported
    // Reported numbers count from 0 while the buffers count from 1: frame 1 reports 0, and the
    // dropped frame 2 still reports 1, so the position moves on even when a picture is skipped.
    EXPECT_EQ(window.reported, (std::vector<int64_t>{0, 1}));
    EXPECT_EQ(frames[1]->holders(), 1);  // the feeder's hold only
    // Clears the waiting frame as well as the queue. A waiting number of 0 means none, which
    // cannot be mistaken for a frame because these start at 1.
    view->flushBuffer();
    EXPECT_EQ(view->queuedBuffers(), 0u);
    EXPECT_EQ(view->waitingFrameNumber(), 0);
    for (DecompressedBuffer* buffer : frames) {
        // Shown, dropped or flushed, a frame must lose the preview's hold exactly once; a second
        // give-back would take the feeder's.
        EXPECT_EQ(buffer->holders(), 1);
        // Balances the retain() in frame().
        buffer->release();
    }
}

TEST(Preview, ViewportKeepsTheOutputShapeCentred)
{
    startHeadlessApplication();
    auto view = NSRef<VlnOpenGLView>::adopt(new VlnOpenGLView(NSMakeRect(0, 0, 640, 340)));
    view->setupOpenGL(1920, 1080);
    view->setupCodecInfo(1920, 1080, false, 1.0f);
    VlnOpenGLView::Viewport v = view->fitViewport(640, 340);
    EXPECT_EQ(v.height, 340);
    // The height limits the fit: 340 * 1920 / 1080 is 604.4, cut to 604, and the 36 points left
    // over are split into 18 on either side.
    EXPECT_EQ(v.width, 604);
    EXPECT_EQ(v.x, 18);
    EXPECT_EQ(v.y, 0);
    view->terminateObject();
    DecompressedBuffer* late = frame(9);
    view->addBuffer(late);  // after the window closed: given back at once
    EXPECT_EQ(view->queuedBuffers(), 0u);
    // The refused frame must still lose the preview's hold, or its pixels would never be freed.
    EXPECT_EQ(late->holders(), 1);
    late->release();
}

TEST(FileInformation, DurationIsRunningTimeAndFieldsReadAsTheyAre)
{
    const double ntsc = double(float(30000.0 / 1001));  // a movie's rate, as its element keeps it
    const struct {
        int64_t frames;
        double fps;
        const char* text;
    } durations[] = {{1800, ntsc, "00:01:00:01"}, {90000, 25, "01:00:00:00"},
                     {107892, ntsc, "00:59:59:29"}, {23, 24, "00:00:00:23"}};
    // The text comes from seconds, not from a count at 30 a second: 1800 frames at 29.97 last
    // 60.06 s, and the 0.06 s left is 1.8 frames, cut to 01. In the same way 107892 frames last
    // 3599.996 s and stay just under the hour.
    for (const auto& d : durations)
        EXPECT_EQ(FileInfoDelegate::durationText(d.frames, float(d.fps)), d.text) << d.frames;
    // A dominance of 0 reads "None" only for progressive scan. In the last row an unlisted scan
    // mode of 3 does not hide the dominance, which still reads "Upper (Odd)".
    const struct {
        uint8_t scan, dominance;
        const char *scanText, *dominanceText;
    } fields[] = {{0, 0, "Unknown", "Unknown"},       {1, 0, "Progressive", "None"},
                  {2, 9, "Interlaced", "Upper (Odd)"}, {2, 14, "Interlaced", "Lower (Even)"},
                  {2, 6, "Interlaced", "Lower (Even)"}, {3, 1, "Unknown", "Upper (Odd)"}};
    for (const auto& f : fields) {
        EXPECT_STREQ(FileInfoDelegate::scanModeText(f.scan), f.scanText);
        EXPECT_STREQ(FileInfoDelegate::fieldDominanceText(f.dominance, f.scan), f.dominanceText);
    }
}

// The texts of a window's labels (fields a person cannot edit), top to bottom.
std::vector<std::string> labelsOf(NSWindow* window)
{
    std::vector<std::pair<double, std::string>> found;
    NSArray* views = window->contentView()->subviews();
    for (NSUInteger i = 0; i < views->count(); ++i) {
        auto* field = dynamic_cast<NSTextField*>(static_cast<NSView*>(views->objectAtIndex(i)));
        // AppKit's y grows upwards, so the negated y makes an ascending sort run from top to
        // bottom. Labels at the same height come out in alphabetical order.
        if (field && !field->isEditable())
            found.emplace_back(-field->frame().origin.y, field->stringValue()->utf8());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> texts;
    for (const auto& label : found)
        texts.push_back(label.second);
    return texts;
}

TEST(FileInformation, ShowsTheWholePathAndTheCodecsOwnName)
{
    startHeadlessApplication();
    const std::string folder = "a folder whose name is much too long for the panel/and one more inside it";
    // The folder has to exist before the movie is made, since ffmpeg does not create the folders
    // of its output path.
    std::filesystem::create_directories(LopakiTestMovies::folder() / folder);
    const std::string movie = LopakiTestMovies::make(
        folder + "/clip.mov", "-f lavfi -i testsrc=size=720x486:rate=30000/1001 -frames:v 3 -c:v prores_ks");
    ASSERT_FALSE(movie.empty());
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(movie));
    ASSERT_NE(element, nullptr);
    auto info = NSRef<FileInfoDelegate>::adopt(new FileInfoDelegate);
    info->setFileElement(element);
    EXPECT_EQ(info->filePathString()->utf8(), movie);
    // The file's own name field holds FFmpeg's encoder tag ("Lavc... prores_ks"); the toolbox names the codec.
    EXPECT_EQ(info->videoFormatString()->utf8(), "Apple ProRes (iCodec Pro)");
    NSTextField* pathLabel = info->filePathLabel();
    EXPECT_EQ(pathLabel->toolTip()->utf8(), movie);
    // The label keeps the full path as its value; the middle is cut only when it is drawn, so the
    // text can be compared whole.
    EXPECT_EQ(pathLabel->stringValue()->utf8(), movie);
    EXPECT_EQ(pathLabel->lineBreakMode(), NSLineBreakByTruncatingMiddle);
}

// 30 frames at 29.97 whose odd ones but the last last two periods: 44 periods, 1.468 s of running time.
TEST(FileInformation, TheDurationIsTheRunningTimeWhenFramesLastDifferentTimes)
{
    startHeadlessApplication();
    const std::string movie = LopakiTestMovies::make(
        "alternating.mov", "-f lavfi -i testsrc=size=320x240:rate=30000/1001 -frames:v 30 -c:v prores_ks "
                           "-video_track_timescale 30000 -bsf:v 'setts=ts=(N+floor(N/2))*1001'");
    ASSERT_FALSE(movie.empty());
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(NSString::string(movie));
    ASSERT_NE(element, nullptr);
    auto info = NSRef<FileInfoDelegate>::adopt(new FileInfoDelegate);
    info->setFileElement(element);
    // 44 periods of 1001/30000 s make 1.468 s, and 0.468 s is 14 frames. Counting the 30 frames at
    // the nominal rate would give 00:00:01:00 instead.
    EXPECT_EQ(info->durationString()->utf8(), "00:00:01:14");
}

struct Grab : ::testing::Test {
    void SetUp() override
    {
        startHeadlessApplication();
        // The members are built before SetUp runs, so the temporary preferences root is already in
        // place when the defaults are reset, and the delegate is created after that.
        NSUserDefaults::resetStandardUserDefaults();
        app = NSRef<MyApplicationDelegate>::adopt(new MyApplicationDelegate);
        // With the options window off, askForFrameGrab() returns without waiting for a person to
        // press OK.
        app->setDisplayFrameGrab(false);
        grabber = NSRef<FrameGrabDelegate>::adopt(new FrameGrabDelegate([this](bool on) { enabled.push_back(on); }));
    }
    void TearDown() override { NSUserDefaults::resetStandardUserDefaults(); }
    static CIImage* image(int width, int height)
    {
        // The cast comes first so that the product is computed in size_t. A 32 x 16 image takes
        // 2048 bytes, in rows of 128.
        std::vector<uint8_t> pixels(size_t(width) * height * 4, 0x80);
        // dataWithBytes copies the bytes, so the image does not depend on the local vector after
        // the return.
        return CIImage::imageWithBitmapData(NSData::dataWithBytes(pixels.data(), pixels.size()), size_t(width) * 4,
                                            NSMakeSize(width, height), kCIFormatRGBA8);
    }
    // A grab asked for and its image delivered, as the window controller passes it on.
    void grab(const std::filesystem::path& base, int32_t format, CIImage* delivered)
    {
        app->setGrabPath(NSString::string(base.string()));
        app->setGrabFileFormat(format);
        // Path and format are set before the grab is asked for, and the image is delivered last,
        // the order the grabber meets in the player.
        grabber->askForFrameGrab(nullptr);
        grabber->saveFrameGrabImage(delivered);
    }

    // Declared first and so destroyed last: the temporary root outlives the delegate and the
    // grabber.
    TemporaryPreferencesRoot preferences;
    NSRef<MyApplicationDelegate> app;
    NSRef<FrameGrabDelegate> grabber;
    std::vector<bool> enabled;
};

TEST_F(Grab, WritesTheImageInTheChosenFormatAndAFormatOutsideTheListAsJpeg)
{
    grab(preferences.path() / "shot.png", 4, image(32, 16));
    // The callback gets false when the grab is asked for and true once the image has been dealt
    // with.
    EXPECT_EQ(enabled, (std::vector<bool>{false, true}));
    // The base already ends in .png, and the file is looked for under that same name: the suffix
    // is not added twice.
    NSBitmapImageRep* png = NSBitmapImageRep::imageRepWithData(
        NSData::dataWithContentsOfFile(NSString::string((preferences.path() / "shot.png").string())));
    ASSERT_NE(png, nullptr);
    EXPECT_EQ(png->pixelsWide(), 32);
    grab(preferences.path() / "odd", 12, image(32, 16));
    std::ifstream jpeg(preferences.path() / "odd.jpg", std::ios::binary);
    unsigned char magic[2] = {};
    jpeg.read(reinterpret_cast<char*>(magic), 2);
    // FF D8 are the two bytes that start a JPEG file, so this checks the content and not just the
    // .jpg suffix.
    EXPECT_EQ(magic[0], 0xFF);
    EXPECT_EQ(magic[1], 0xD8);
}

TEST_F(Grab, TheDefaultFolderIsMadeWhenMissing)
{
    // If the folder were already there, the test would pass without showing that the grabber makes
    // it.
    ASSERT_FALSE(std::filesystem::exists(preferences.home() / "Documents"));
    grabber->askForFrameGrab(nullptr);
    grabber->saveFrameGrabImage(image(32, 16));
    EXPECT_TRUE(std::filesystem::exists(preferences.home() / "Documents" / "VelnorLopakiGrab.png"));
}

TEST_F(Grab, TheOptionsWindowNamesEachControl)
{
    NSWindow* options = grabber->frameGrabWindow();
    EXPECT_EQ(labelsOf(options), (std::vector<std::string>{"Format:", "Suffix:", "Quality:", "Save as:"}));
}

TEST_F(Grab, NoImageWritesNothingAndAnUnwritablePathLogsOneLine)
{
    grab(preferences.path() / "none", 4, nullptr);
    EXPECT_FALSE(std::filesystem::exists(preferences.path() / "none.png"));
    // A grab that ends without an image must still report true, or the control would stay off
    // after it.
    EXPECT_EQ(enabled.back(), true);

    // A file where the folder should be: the write fails whoever runs the test.
    std::filesystem::path blocker = preferences.path() / "not-a-folder";
    // The temporary stream closes at the end of the statement, so the file is on disk before the
    // grab tries to write below it.
    std::ofstream(blocker) << "x";
    ::testing::internal::CaptureStderr();
    grab(blocker / "shot", 4, image(32, 16));
    std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    // The logged path includes the .png that the grabber added to the base name.
    EXPECT_NE(log.find((blocker / "shot.png").string()), std::string::npos) << log;
    EXPECT_EQ(enabled.back(), true);
}

}  // namespace
