/*
 * Shows the update's progress, messages and closing question in a progress window and in alerts.
 * The display methods first decide whether to say anything at all, then pass the window work
 * through onMainThread, which blocks the calling worker until it is done. Names and counters kept
 * by the base class go into the labels each time these are rebuilt. InitProgressBar stores the
 * status text that later IncrementProgressBar calls show, so it has to come before them.
 */
#include "CCallbackUIForCocoa.h"

#include "CCommandLineParser.h"
#include "CProgressWindow.h"
#include "FirmwareMessages.h"

#include <AppKit/AppKit.h>

#include <cstdio>

namespace {

// Only on the main thread, whose loop drains the autoreleased strings.
std::string localized(const char* key, const char* defaultText)
{
    // A key without a translation yields the default text, and so does a null result.
    NSString* text = NSBundle::mainBundle()->localizedStringForKey(NSString::string(key), NSString::string(defaultText),
                                                                   nullptr);
    return text ? text->utf8() : defaultText;
}

std::string messageText(int message)
{
    // A message without a text of its own is passed through FormatImpossible together with its
    // number.
    LocalizedText entry = FirmwareMessage(message);
    std::string text = localized(entry.key, entry.defaultText);
    return FirmwareMessageHasOwnText(message) ? text : FormatImpossible(text, message);
}

// A format with %d and %@ conversions, filled in order from `numbers` and then `texts` as they come.
std::string fill(const std::string& format, std::vector<int> numbers, const std::string& text)
{
    // For example "step %d of %d (%@)" with 3, 7 and "Erase" gives "step 3 of 7 (Erase)". A %d
    // beyond the last number becomes nothing, each %@ takes the same text, and any other % is
    // copied as it stands.
    std::string out;
    size_t next = 0;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd') {
            out += next < numbers.size() ? std::to_string(numbers[next++]) : "";
            ++i;
        } else if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == '@') {
            out += text;
            ++i;
        } else {
            out += format[i];
        }
    }
    return out;
}

// Every window change and alert happens on the main thread; the worker waits for it.
void onMainThread(std::function<void()> work)
{
    // The true makes the call wait, so the work may capture the caller's locals by reference and
    // leave results in them.
    NSApplication::sharedApplication()->performSelectorOnMainThread(std::move(work), true);
}

// `escape`: the index of the button that answers Escape, if any.
NSModalResponse runAlert(const std::string& title, const std::string& text, NSAlertStyle style,
                         const std::vector<std::string>& buttons, int escape = -1)
{
    NSAlert* alert = new NSAlert();
    alert->setMessageText(NSString::string(title));
    alert->setInformativeText(NSString::string(text));
    alert->setAlertStyle(style);
    for (size_t i = 0; i < buttons.size(); ++i) {
        NSButton* added = alert->addButtonWithTitle(NSString::string(buttons[i]));
        // With the default of -1 no index matches and no button is given the Escape key.
        if (int(i) == escape)
            added->setKeyEquivalent(NSSTR("\x1b"));
    }
    NSApplication::sharedApplication()->activateIgnoringOtherApps(true);
    NSModalResponse response = alert->runModal();
    alert->release();
    return response;
}

}  // namespace

// Only m_flags is filled here; ValidateUserFlags derives m_force from it.
CCallbackUIForCocoa::CCallbackUIForCocoa(CProgressWindow& window, const std::vector<std::string>& arguments)
    : m_window(window)
{
    // "-help" and unknown switches were answered before the launch: only the flag word is left to read.
    CCommandLineParser(arguments)._AnalyzeCommandLine(m_flags, stdout);
}

void CCallbackUIForCocoa::SetProductName(const std::string& name)
{
    static const std::string suffix = " (Safety recovery mode)";
    std::string stripped = name;
    // Each round removes one occurrence and searches again from the start until none is left:
    // "HL40 (Safety recovery mode)" becomes "HL40".
    for (size_t at; (at = stripped.find(suffix)) != std::string::npos;)
        stripped.erase(at, suffix.size());
    CCallbackForUI::SetProductName(stripped);
}

std::string CCallbackUIForCocoa::productLabel() const
{
    return m_productName + " (" + m_serialNumber + ")";
}

// Returns only once the alert is dismissed, because the modal loop runs inside the waiting
// main-thread call. Silent mode drops errors too.
void CCallbackUIForCocoa::DisplayMessage(int message, int type)
{
    // A person who asked to quit still learns of an error, but is kept by no information.
    if (silent() || (type != kMessageError && m_window.quitAsked()))
        return;
    onMainThread([&] {
        bool error = type == kMessageError;
        // The window behind the alert says the same, under the box it is about once one is known.
        if (!m_productName.empty())
            m_window.setProductLabel(productLabel());
        m_window.setProgressLabel(messageText(message));
        runAlert(error ? localized("ErrorDlgPrimary", "Error message") : localized("InfoDlgPrimary", "Information message"),
                 messageText(message), error ? NSCriticalAlertStyle : NSInformationalAlertStyle,
                 {localized("OkButton", "Ok")});
    });
}

void CCallbackUIForCocoa::InitProgressBar(int status)
{
    if (silent())
        return;
    onMainThread([&] {
        LocalizedText entry = FirmwareStatus(status);
        // Kept for the labels of IncrementProgressBar, which reads it on the main thread as well.
        m_statusText = localized(entry.key, entry.defaultText);
        m_window.setProductLabel(productLabel());
        m_window.setProgressLabel(localized("Prepare", "Preparing..."));
        m_window.setProgressBar(0);
    });
}

void CCallbackUIForCocoa::IncrementProgressBar(int state, int percent)
{
    if (silent())
        return;
    onMainThread([&] {
        // Device and step counters start at 0 but are shown from 1: m_currentStep 2 with
        // m_stepCount 8 reads "step 3 of 8". The device part appears only from two devices up.
        std::string label =
            m_deviceCount < 2
                ? fill(localized("UpdateStatusFormatStringSingleDevice", "Updating device, step %d of %d (%@)"),
                       {m_currentStep + 1, m_stepCount}, m_statusText)
                : fill(localized("UpdateStatusFormatStringMultipleDevice", "Updating device %d of %d, step %d of %d (%@)"),
                       {m_currentDevice + 1, m_deviceCount, m_currentStep + 1, m_stepCount}, m_statusText);
        m_window.setProgressLabel(label);
        m_window.setProgressBar(percent);
    });
}

bool CCallbackUIForCocoa::AskForReboot()
{
    // Once the user has asked to quit, no question is put: a note goes to stderr and the answer is
    // not to shut down.
    if (m_window.quitAsked()) {
        std::fprintf(stderr, "hl40-firmware-updater: the update is done; the new firmware runs once the box is "
                             "power-cycled (shut down later)\n");
        return false;
    }
    // Stays false in the setup case, where the return leaves only the lambda after an alert with a
    // single button.
    bool shutDown = false;
    onMainThread([&] {
        std::string title = localized("AskForRebootTitle", "Velnor Firmware Updater");
        if (m_flags & kUserFlagSetup) {
            runAlert(title,
                     localized("SHUTDOWN_INFO",
                               "After the software installation is complete, shut down your system with your Velnor "
                               "hardware still connected to your computer to complete the firmware update. If "
                               "updating the firmware for Velnor HL40 Tesk, you must unplug your HL40 Tesk from the "
                               "AC outlet, and then re-plug it before restarting your system."),
                     NSWarningAlertStyle, {localized("OkButton", "Ok")});
            return;
        }
        shutDown = runAlert(title, messageText(kMessageAskShutdown), NSWarningAlertStyle,
                            {localized("ShutdownButton", "Shut down now"),
                             localized("NoShutdownButton", "Shut down later")},
                            1) == NSAlertFirstButtonReturn;  // Escape: later, as a cancel does nothing now
    });
    return shutDown;
}
