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
// Tests: every message goes to the observer in place of a sheet (an empty function restores the sheet).
void setShowErrorObserver(std::function<void(const std::string&)> observer);
