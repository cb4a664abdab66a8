// The application's delegate: the user's preferences, the main menu's actions and titles, the preferences panel.
#pragma once

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include <cstdint>

// A forward declaration is enough here, as the header only uses a pointer; the source file
// includes the full class for its calls and casts.
class MainWindowClass;

// Create one instance: the last one constructed is what shared() returns. The menu and preference
// controls hold its address in their actions, so it must outlive them.
class MyApplicationDelegate : public NSObject, public NSApplicationDelegate {
public:
    // Registers the defaults and reads them back.
    MyApplicationDelegate();
    ~MyApplicationDelegate() override;
    // The running application's delegate, or nil.
    static MyApplicationDelegate* shared();

    // False makes the application start, or come back to the front, without creating an empty
    // document.
    bool applicationShouldOpenUntitledFile(NSApplication*) override { return false; }
    void applicationDidFinishLaunching(NSApplication* application) override;
    // Call after changing the timecode format, to update isDropFrame() and redraw the player
    // windows.
    void sendPreferences();
    // The main menu, with the titles below on its items.
    NSMenu* makeMainMenu();

    // Menu actions, on the key window's controller.
    void togglePlayStop(id sender);
    void stop(id sender);
    void playfromInToOut(id sender);
    void previousFrame(id sender);
    void nextFrame(id sender);
    void gotoInPoint(id sender);
    void gotoOutPoint(id sender);
    void setInPoint(id sender);
    void setOutPoint(id sender);
    void fastReverseFromJ(id sender);
    void fastForwardFromL(id sender);
    void openPreferences(id sender);
    void closePreferences(id sender);
    void grabFrameBrowseButtonPressed(id sender);
    // The grab path typed in the preferences: true when it was taken.
    bool _splitValidPath(NSString* typed);

    bool isLooping() const { return m_isLooping; }
    // This setter and the next two also act on the key window's controller, save the preference
    // and retitle the menu item.
    void setIsLooping(bool looping);
    bool muteAudio() const { return m_muteAudio; }
    void setMuteAudio(bool muted);
    bool showFileInfo() const { return m_showFileInfo; }
    void setShowFileInfo(bool shown);
    bool isPlaying() const { return m_isPlaying; }
    // Only reports playback to the menu; it neither starts nor stops anything.
    void setIsPlaying(bool playing);
    bool enableStartAt() const { return m_enableStartAt; }
    // The title getters lend the string held by the field. It may be released at the next title
    // change, so keep a reference if it is needed longer.
    NSString* menuTitleIsLooping() const { return m_menuTitleIsLooping; }
    NSString* menuTitleMuteAudio() const { return m_menuTitleMuteAudio; }
    NSString* menuTitleShowFileInfo() const { return m_menuTitleShowFileInfo; }
    NSString* menuTitlePlayStop() const { return m_menuTitlePlayStop; }
    bool askGrabOverwrite() const { return m_askGrabOverwrite; }
    // The grab option setters raise this flag; this is the way to lower it again.
    void setAskGrabOverwrite(bool ask) { m_askGrabOverwrite = ask; }
    int32_t timecodeFormat() const { return m_timecodeFormat; }
    void setTimecodeFormat(int32_t format);
    bool useCCAudioTrack() const { return m_useCCAudioTrack; }
    void setUseCCAudioTrack(bool use);
    int32_t ccAudioTrack() const { return m_ccAudioTrack; }
    void setCcAudioTrack(int32_t track);
    bool useAFDAudioTrack() const { return m_useAFDAudioTrack; }
    void setUseAFDAudioTrack(bool use);
    int32_t afdAudioTrack() const { return m_afdAudioTrack; }
    void setAfdAudioTrack(int32_t track);
    bool displayFrameGrab() const { return m_displayFrameGrab; }
    void setDisplayFrameGrab(bool display);
    int32_t grabFileFormat() const { return m_grabFileFormat; }
    void setGrabFileFormat(int32_t format);
    double grabQuality() const { return m_grabQuality; }
    void setGrabQuality(double quality);
    int32_t grabSuffixType() const { return m_grabSuffixType; }
    void setGrabSuffixType(int32_t type);
    int32_t grabSuffixNumber() const { return m_grabSuffixNumber; }
    void setGrabSuffixNumber(int32_t number);
    NSString* grabPath() const { return m_grabPath; }
    // Changes the path for this run only. A path typed in the preferences or picked in the panel
    // is saved as well.
    void setGrabPath(NSString* path) { m_grabPath = path; }
    bool isDropFrame() const { return m_isDropFrame; }
    // Holds until the next sendPreferences(), which works the flag out again from the timecode
    // format.
    void setIsDropFrame(bool drop) { m_isDropFrame = drop; }

private:
    // The result can be nullptr and is meant for immediate use, since the key window may change
    // between two actions.
    MainWindowClass* keyWindowController() const;
    void setMenuTitle(NSRef<NSString>& field, const char* key, int tag);
    NSWindow* preferencesWindow();
    void choosePathFromPanel(NSString* startPath, NSWindow* sheetFor);

    // Both stay null until the preferences are first opened, so code outside preferencesWindow()
    // tests them before use.
    NSRef<NSWindow> m_prefWindowPtr;
    NSRef<NSTextField> m_pathEditControl;
    NSRef<NSMenu> m_mainMenu;
    // These initial values and those below are also what the constructor registers as defaults, so
    // changing one changes what a new user starts with.
    bool m_isLooping = true, m_muteAudio = false, m_isPlaying = false, m_showFileInfo = false;
    // True exactly when the suffix type is 1, once the constructor is done.
    bool m_enableStartAt = false;
    NSRef<NSString> m_menuTitleIsLooping, m_menuTitleMuteAudio, m_menuTitleShowFileInfo, m_menuTitlePlayStop;
    bool m_askGrabOverwrite = false;
    // 0 is drop frame, 1 is non-drop frame.
    int32_t m_timecodeFormat = 1;
    bool m_useCCAudioTrack = false;
    int32_t m_ccAudioTrack = 16;
    bool m_useAFDAudioTrack = false;
    int32_t m_afdAudioTrack = 15;
    bool m_displayFrameGrab = true;
    int32_t m_grabFileFormat = 4;
    double m_grabQuality = 100.0;
    int32_t m_grabSuffixType = 0;
    // Kept in memory only, unlike the suffix type above.
    int32_t m_grabSuffixNumber = 0;
    NSRef<NSString> m_grabPath;
    // Follows m_timecodeFormat with a delay: it is brought up to date in sendPreferences(), not
    // when the format is set.
    bool m_isDropFrame = false;
};
