// Scripted input: a person's actions, read from the file HL40_SCRIPT names, played into the real windows
// through Qt's event queue.
#pragma once

#include <Machine/Clock.h>

#include <memory>
#include <string>
#include <vector>

class QObject;
class QWidget;

namespace AppKit {

// The property of an open or save panel's dialog that holds the path a script chose.
constexpr const char* kScriptAnswerProperty = "hl40ScriptAnswer";

// One line of the script: a command and its arguments (quoted or bare words).
struct ScriptStep {
    int line = 0;
    std::string command;
    std::vector<std::string> arguments;
};

// Commands:
//   wait <seconds>                 machine time
//   wait window "<title>"          until a window with the title is shown
//   press "<title>"                a button by its title or accessible name (the modal window's first)
//   alert "<button>"               the same, in the alert on screen
//   panel "<path>" | panel cancel  the open or save panel on screen: chooses the path, or cancels
//   choose "<menu>" "<item>"       a menu item by its menu's and its own title
//   type "<text>"                  keys into the focused control
//   key <name>                     tab, backtab, return, escape, space, left, right, up, down, delete
//   open "<path>"                  opens a file as the Finder would
//   quit                           as the Quit menu item
// A step that waits for something on screen gives up after `timeout` seconds of machine time (10 unless a
// `timeout <seconds>` line says otherwise) and fails the run.
class Script {
public:
    // Parses the text; on a bad line, false and the error ("line 3: unknown command 'prss'").
    static bool parse(const std::string& text, std::vector<ScriptStep>& steps, std::string& error);

    // Starts playing the steps on the main thread's loop; replaces a script that was playing.
    static void start(std::vector<ScriptStep> steps);
    // Reads and starts the script HL40_SCRIPT names, if any; false (after a report) when it cannot be read.
    static bool startFromEnvironment();
    // Whether a script is playing, and whether one failed (its report is on standard error).
    static bool isPlaying();
    static bool failed();

    // The rules a step's search follows, shared with tests.
    static QWidget* findButton(const std::string& title);
    static QWidget* findWindow(const std::string& title);
};

}  // namespace AppKit
