// The application's alert: every failure a person is told of, by its key, with the built-in English text.
#pragma once

#include <functional>
#include <string>

class NSString;

// The text of an alert key ("NoInputFound", ...) from the application's bundle, else the built-in English text.
NSString* alertText(const char* key);
// Shows the message as a sheet on the main window with one "OK" button, without waiting for the person.
void showError(NSString* message);
// Shows the alert of the key.
void showErrorForKey(const char* key);
// Shows the alert of the key with the file or folder it is about on a line of its own.
void showErrorForKey(const char* key, const std::string& path);
// The same with the cause's text (another key) on a line between them.
void showErrorForKey(const char* key, const char* causeKey, const std::string& path);
// While one lives (at start-up, before the window is up), alerts wait; at its end the first of them is shown (or the
// cause, see showCause), so that a person is told once what is wrong, on the window, rather than under it.
// Shows an alert that explains those before it (no box, no components): while alerts are held, it is the one shown.
void showCause(NSString* message);
class FirstAlertOnly {
public:
    FirstAlertOnly();
    ~FirstAlertOnly();
    FirstAlertOnly(const FirstAlertOnly&) = delete;
    FirstAlertOnly& operator=(const FirstAlertOnly&) = delete;
};
// Tests: every message goes to the observer in place of a sheet (an empty function restores the sheet).
void setShowErrorObserver(std::function<void(const std::string&)> observer);
