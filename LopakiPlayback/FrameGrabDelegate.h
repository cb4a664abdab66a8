// Saves the frame on show as an image file: the options sheet, the next file name, the overwrite question, the
// request to the engine and the write when the image arrives.
#pragma once

#include "PlaybackEngineClass.h"

#include <AppKit/NSButton.h>
#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>
#include <QuartzCore/CIImage.h>

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

class MyApplicationDelegate;

class FrameGrabDelegate : public NSObject {
public:
    // The window's grab button follows the grab: disabled from the request until the file is written.
    using GrabEnabler = std::function<void(bool enabled)>;

    explicit FrameGrabDelegate(GrabEnabler setIsGrabEnabled);
    ~FrameGrabDelegate() override;

    void askForFrameGrab(PlaybackEngineClass* engine);
    // Main thread: writes the image (none: nothing written) and enables the grab button again.
    void saveFrameGrabImage(CIImage* image);

    // Base path, format, suffix type and number, time of the grab: the file to write ("" when the base path is not
    // absolute). Known extensions are removed only at the end of the base path.
    static std::string nextFileName(NSString* path, int32_t fileFormat, int32_t suffixType, int32_t suffixNumber,
                                     std::time_t now);
    // The extension of a format index; "jpg" for an index outside 0 to 5.
    static const char* extensionOf(int32_t fileFormat);

    bool askConfirmation() const { return m_askConfirmation; }
    void setAskConfirmation(bool ask) { m_askConfirmation = ask; }
    bool askOptions() const { return m_askOptions; }
    void setAskOptions(bool ask);
    int32_t fileFormat() const { return m_fileFormat; }
    void setFileFormat(int32_t format);
    double quality() const { return m_quality; }
    void setQuality(double quality);
    int32_t suffixType() const { return m_suffixType; }
    void setSuffixType(int32_t type);
    int32_t suffixNumber() const { return m_suffixNumber; }
    void setSuffixNumber(int32_t number);
    NSString* path() const { return m_path; }
    void setPath(NSString* path) { m_path = path; }
    NSString* pathToSave() const { return m_pathToSave; }
    bool enableStartAt() const { return m_enableStartAt; }

    // The options sheet, made when first asked for.
    NSWindow* frameGrabWindow();
    // The sheet's buttons and path field.
    void OkCancelButtonPressed(id sender);
    void browseButtonPressed(id sender);
    bool _splitValidPath(NSString* typed);

private:
    void overwriteCheck();
    void requestGrab();
    void makeDefaultFolder();
    bool runOptionsSheet();

    GrabEnabler m_setIsGrabEnabled;
    NSRef<NSWindow> m_frameGrabWindowPtr;
    NSRef<NSTextField> m_pathEditControl;
    MyApplicationDelegate* m_appPtr;
    NSRef<PlaybackEngineClass> m_enginePtr;
    bool m_askConfirmation = true;
    bool m_askOptions = false;
    int32_t m_fileFormat = 4;
    double m_quality = 100;
    int32_t m_suffixType = 0;
    int32_t m_suffixNumber = 0;
    NSRef<NSString> m_path, m_pathToSave;
    bool m_enableStartAt = false;
};
