// Opening movies as documents on the emulated box: the refusals with their codes and no window, the limit of
// four, and the caption and AFD choices clamped to the movie's channels.
#include "PlayerFixture.h"
#include "TestMovies.h"

#include <filesystem>

#include <gtest/gtest.h>

namespace {

// Opens movies through the shared NSDocumentController and checks what the caller gets back.
// Refused opens go through refusal(), which expects no document and turns the NSError into its
// code and suggestion; the missing file is handled apart because its error has another domain.
// Tests that need a document use the fixture's open(), where 0 means success. Document counts
// after a refusal show that the failed open left nothing behind.
class PlayerDocument : public PlayerFixture {
protected:
    // The code of a refused open, checked to be in the player's domain, and its recovery suggestion.
    int refusal(const std::string& path, std::string* suggestion = nullptr)
    {
        NSError* error = nullptr;
        withTimeRunning([&] {
            EXPECT_EQ(NSDocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(
                          NSString::string(path), false, &error),
                      nullptr);
        });
        // An open that set no error gives -1, which matches none of the codes the tests expect,
        // and leaves the caller's suggestion as it was.
        if (!error)
            return -1;
        EXPECT_STREQ(error->domain()->UTF8String(), MyDocument::kErrorDomain);
        // The alert's heading is the player's name: the code shows once, in the text under it.
        EXPECT_STREQ(error->localizedDescription()->UTF8String(), "Velnor LoPaKi Playback");
        if (suggestion)
            *suggestion = error->localizedRecoverySuggestion()->utf8();
        return int(error->code());
    }
};

// The alert's text: the player's own for code 5, then the file's name and what is wrong with it.
TEST_F(PlayerDocument, FilesThePlayerCannotPlayAreRefusedWithCode5TheirNameAndCauseAndNoDocument)
{
    const struct {
        std::string file;
        const char* cause;
    } cases[] = {
        {LopakiTestMovies::textFile(), "the file cannot be read as a movie"},
        {LopakiTestMovies::truncated(LopakiTestMovies::ntsc(), 2000), "the file cannot be read as a movie"},
        {LopakiTestMovies::make("audio-only.mov", "-f lavfi -i sine=sample_rate=48000:duration=1 -c:a pcm_s16le"),
         "it has no video track"},
        {LopakiTestMovies::make("one-frame.mov", "-f lavfi -i testsrc=size=720x486:rate=30000/1001 -frames:v 1 "
                                                 "-c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy"),
         "it has no second video frame to time its frames by"},
    };
    for (const auto& c : cases) {
        std::string suggestion;
        EXPECT_EQ(refusal(c.file, &suggestion), 5) << c.file;
        EXPECT_NE(suggestion.find("error 5"), std::string::npos) << suggestion;
        const std::string name = std::filesystem::path(c.file).filename().string();
        // The quote stands right before the bare file name, so a full path would not match: the
        // third case needs "audio-only.mov": it has no video track.
        EXPECT_NE(suggestion.find("\"" + name + "\": " + c.cause + "."), std::string::npos) << suggestion;
    }
    EXPECT_EQ(documentCount(), 0u);
}

TEST_F(PlayerDocument, AMissingFileGetsTheSystemsNoSuchFileErrorNamingIt)
{
    std::string missing = (LopakiTestMovies::folder() / "gone.mov").string();
    // refusal() does not fit here: it expects the player's own error domain, and this error comes
    // from Cocoa's.
    NSError* error = nullptr;
    withTimeRunning([&] {
        EXPECT_EQ(NSDocumentController::sharedDocumentController()->openDocumentWithContentsOfFile(
                      NSString::string(missing), false, &error),
                  nullptr);
    });
    ASSERT_NE(error, nullptr);
    EXPECT_TRUE(error->domain()->isEqualToString(NSCocoaErrorDomain));
    // Cocoa's NSFileReadNoSuchFileError.
    EXPECT_EQ(error->code(), 260);
    EXPECT_NE(error->localizedDescription()->utf8().find("gone.mov"), std::string::npos)
        << error->localizedDescription()->utf8();
    EXPECT_EQ(documentCount(), 0u);
}

TEST_F(PlayerDocument, AMovieNoOutputModeSuitsIsRefusedWithItsSizeAndRate)
{
    std::string movie = LopakiTestMovies::make(
        "xga.mov", "-f lavfi -i testsrc=size=1024x768:rate=25 -frames:v 4 -c:v rawvideo -pix_fmt uyvy422 -tag:v 2vuy");
    std::string suggestion;
    EXPECT_EQ(refusal(movie, &suggestion), 3);
    // The leading newline puts the size on a line of its own, and the rate carries six decimals:
    // 25 reads 25.000000.
    EXPECT_NE(suggestion.find("\n(1024x768 @25.000000 fps)"), std::string::npos) << suggestion;
    EXPECT_EQ(documentCount(), 0u);
}

TEST_F(PlayerDocument, AFifthMovieIsRefusedWithCode9UntilOneCloses)
{
    // The names differ so that four separate files are open, not one file asked for four times.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(open(LopakiTestMovies::ntsc("ntsc-" + std::to_string(i) + ".mov")), 0) << i;
    // The same file opens at the end of the test, so this refusal comes from the count of open
    // movies and not from the file.
    EXPECT_EQ(refusal(LopakiTestMovies::ntsc("ntsc-4.mov")), 9);
    withTimeRunning([] {
        static_cast<NSDocument*>(NSDocumentController::sharedDocumentController()->documents()->objectAtIndex(0))->close();
    });
    EXPECT_EQ(open(LopakiTestMovies::ntsc("ntsc-4.mov")), 0);
}

TEST_F(PlayerDocument, OpenedMovieTakesTheOutputSizeOfItsMode)
{
    MyDocument* document = nullptr;
    // Has to stop the test on failure: document may still be null and is dereferenced next.
    ASSERT_EQ(open(LopakiTestMovies::ntsc(), false, &document), 0);
    EXPECT_EQ(document->resolutionWidth(), 720);
    EXPECT_EQ(document->resolutionHeight(), 486);
}

TEST_F(PlayerDocument, WithoutABoxTheOpenFailsWithCode4AndSaysWhatToDo)
{
    // Has to come before the open, which is what looks for the box.
    bootMachine("none");
    std::string suggestion;
    EXPECT_EQ(refusal(LopakiTestMovies::ntsc(), &suggestion), 4);
    EXPECT_NE(suggestion.find("(error 4). Check that the box is connected and switched on"), std::string::npos)
        << suggestion;
    EXPECT_EQ(documentCount(), 0u);
}

}  // namespace
