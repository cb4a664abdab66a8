// One opened movie: checked against the box before any window is shown, then handed to its window controller.
#include "MyDocument.h"

#include "PlayerDefaults.h"
#include "UtilityClass.h"

#include <Foundation/NSDictionary.h>

// Opens a movie in two stages. Reading the file builds a one-element playlist and an engine, takes
// the hardware once to see whether the engine accepts the movie, then gives it back. The window
// stage creates the window controller and, when its nib has loaded, passes it the playlist, the
// engine and the size, then drops the document's own references. Each refusal while reading goes
// through fail, which clears both references, so close finds an engine only if that handover has
// not happened.
bool MyDocument::readFromFile(NSString* path, NSString*, NSError** error)
{
    // Checked before the file is touched: with 4 documents already listed, one more is refused
    // with code 9.
    if (NSDocumentController::sharedDocumentController()->documents()->count() >= kMaxDocuments)
        return fail(9, UtilityClass::errorToString(9), error);
    std::string refusal;
    PlaylistElementClass* element = PlaylistElementClass::elementWithPath(path, &refusal);
    if (!element)
        return fail(5, unusableFile(path, refusal), error);
    // The tracks are set on the element before the playlist and the engine are built from it.
    applyAudioTrackPreferences(element);
    m_playlistPtr = PlaylistClass::playlistWithElement(element);
    m_playlistPtr->getResolution(&m_resolutionWidth, &m_resolutionHeight, &m_resolutionIsSdAnamorphic,
                                 &m_resolutionIsInterlaced, &m_isFirstFieldTop);
    m_resolutionRate = m_playlistPtr->frameRate();
    int32_t code = 0;
    m_enginePtr = PlaybackEngineClass::engineWithPlaylist(m_playlistPtr, true, &code);
    if (!m_enginePtr)
        return fail(code, UtilityClass::errorToString(code), error);
    m_enginePtr->setCurentMovieInPlaylist(0);
    int32_t result = m_enginePtr->takeHardwareControl();
    if (result != 0) {
        // Code 3 also names the format, for example (1920x1080 @25.000000 fps). The size is still
        // the movie's own here, as getMatchingResolution has not replaced it yet.
        NSString* suggestion =
            result == 3 ? NSString::stringWithFormat("%@\n(%dx%d @%f fps)", UtilityClass::errorToString(3),
                                                     m_resolutionWidth, m_resolutionHeight, m_resolutionRate)
                        : UtilityClass::errorToString(result);
        // A refused engine still runs its threads and may hold the SDK: end it before letting go.
        m_enginePtr->terminateObject();
        return fail(3, suggestion, error);
    }
    // Replaces the movie's size with the engine's matching one, which is what the window later
    // receives.
    m_enginePtr->getMatchingResolution(&m_resolutionWidth, &m_resolutionHeight);
    m_enginePtr->resignHardwareControl();
    return true;
}

NSString* MyDocument::unusableFile(NSString* path, const std::string& refusal)
{
    return NSString::stringWithFormat("%@\n\n\"%@\": %s.", UtilityClass::errorToString(5), path->lastPathComponent(),
                                      refusal.c_str());
}

bool MyDocument::fail(int32_t code, NSString* suggestion, NSError** error)
{
    // Null when the refusal comes before an engine exists. The constant false result lets callers
    // return this call directly.
    if (m_enginePtr)
        m_enginePtr->terminateObject();
    m_enginePtr = nullptr;
    m_playlistPtr = nullptr;
    if (error)
        *error = playerError(code, suggestion);
    return false;
}

// The player's name heads the alert, as it heads the engine's (the text below it gives the code once): without a
// description of its own, the error's would be the platform's, which names the raw domain and the code again.
NSError* MyDocument::playerError(int32_t code, NSString* suggestion)
{
    return NSError::errorWithDomain(
        NSString::string(kErrorDomain), code,
        NSDictionary::dictionaryWithObjectsAndKeys(
            {{NSLocalizedDescriptionKey, UtilityClass::localizedStringForKey(NSSTR("ErrorTitle"))},
             {NSLocalizedRecoverySuggestionErrorKey, suggestion}}));
}

void MyDocument::applyAudioTrackPreferences(PlaylistElementClass* element)
{
    using namespace PlayerDefaults;
    int32_t n = element->audioChannelCount();
    element->setUseCCAudioTrack(boolValue(kUseCCAudioTrack, false));
    int64_t cc = integerValue(kCcAudioTrack, 16, 0, 16);
    // 0 becomes track 1, and a number past the last channel becomes the last: with 8 channels, the
    // default 16 gives 8.
    cc = cc == 0 ? 1 : cc > n ? n : cc;
    element->setCcAudioTrack(int32_t(cc));
    element->setUseAFDAudioTrack(boolValue(kUseAFDAudioTrack, false));
    int64_t afd = integerValue(kAfdAudioTrack, 15, 0, 16);
    // A number past the last channel gives the one before the last, so the two defaults stay
    // apart: with 8 channels, 15 gives 7 beside the caption track's 8.
    afd = afd == 0 ? 1 : afd > n ? n - 1 : afd;
    element->setAfdAudioTrack(int32_t(afd));
}

NSData* MyDocument::dataOfType(NSString*, NSError** error)
{
    if (error)
        *error = NSError::errorWithDomain(NSOSStatusErrorDomain, -4, nullptr);
    return nullptr;
}

void MyDocument::makeWindowControllers()
{
    m_mainWindowPtr = NSRef<MainWindowClass>::adopt(new MainWindowClass);
    addWindowController(m_mainWindowPtr);
}

void MyDocument::close()
{
    if (m_enginePtr)
        m_enginePtr->terminateObject();
    m_enginePtr = nullptr;
    m_playlistPtr = nullptr;
    NSDocument::close();
}

void MyDocument::windowControllerDidLoadNib(NSWindowController*)
{
    m_enginePtr->setAppCallback(m_mainWindowPtr);
    m_mainWindowPtr->updateFromDocument(m_playlistPtr, m_enginePtr, m_resolutionWidth, m_resolutionHeight);
    // With both references cleared, a later close does not call terminateObject on the engine the
    // window was given.
    m_playlistPtr = nullptr;
    m_enginePtr = nullptr;
}
