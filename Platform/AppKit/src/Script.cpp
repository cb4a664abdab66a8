// Scripted input played into the real windows through Qt's event queue, one step at a time on the main loop.
#include "Script.h"

#include <AppKit/HL40Script.h>

#include <AppKit/NSApplication.h>
#include <AppKit/NSMenu.h>
#include <Machine/Environment.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPointer>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

namespace AppKit {

namespace {

// How often a waiting step looks again, in machine time.
constexpr int kPollMilliseconds = 20;

// parse() checks these counts before a step exists, so perform() can index its arguments without
// looking. Only `wait` has a range, for `wait 2` and `wait window Title`, which parse() then tells
// apart.
const std::map<std::string, std::pair<int, int>>& argumentCounts()
{
    // command -> {fewest, most} arguments
    static const std::map<std::string, std::pair<int, int>> counts = {
        {"wait", {1, 2}}, {"press", {1, 1}}, {"alert", {1, 1}}, {"panel", {1, 1}}, {"choose", {2, 2}},
        {"type", {1, 1}}, {"key", {1, 1}},   {"open", {1, 1}},  {"quit", {0, 0}},  {"timeout", {1, 1}},
    };
    return counts;
}

// Each name gives the Qt key and the text its event carries, since text fields insert the text and
// not the key code. `delete` sends Backspace, so it erases before the cursor.
const std::map<std::string, std::pair<int, const char*>>& namedKeys()
{
    static const std::map<std::string, std::pair<int, const char*>> keys = {
        {"tab", {Qt::Key_Tab, "\t"}},       {"backtab", {Qt::Key_Backtab, ""}}, {"return", {Qt::Key_Return, "\r"}},
        {"escape", {Qt::Key_Escape, "\x1b"}}, {"space", {Qt::Key_Space, " "}}, {"left", {Qt::Key_Left, ""}},
        {"right", {Qt::Key_Right, ""}},     {"up", {Qt::Key_Up, ""}},          {"down", {Qt::Key_Down, ""}},
        {"delete", {Qt::Key_Backspace, "\b"}},
    };
    return keys;
}

// Splits at white space; a word that starts with a quote runs to the next quote, with no escapes.
// `choose File "Save As"` gives three words, and `""` an empty one. Inside a bare word a quote is
// an ordinary character. False means a quote was left open.
bool splitWords(const std::string& line, std::vector<std::string>& words)
{
    size_t i = 0;
    while (i < line.size()) {
        if (isspace(static_cast<unsigned char>(line[i]))) {
            ++i;
        } else if (line[i] == '"') {
            size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            words.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            size_t end = i;
            while (end < line.size() && !isspace(static_cast<unsigned char>(line[end])))
                ++end;
            words.push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// strtod() must use up the whole text: `2.5` passes, `2s` stops at the s and fails, and `-1` fails
// on its sign. The empty text needs its own test, as `end` then points at the terminator too.
bool isNumber(const std::string& text)
{
    char* end = nullptr;
    double value = strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && value >= 0;
}

// Drops Qt's mnemonic marks, so that a script says `Open` for `&Open`. Every & goes, so a title
// that shows one is written without it too.
QString plainText(QString text)
{
    return text.remove('&');
}

// The windows a step looks in: a modal window alone while one is up, as a person could reach no other.
QWidgetList reachableWindows()
{
    if (QWidget* modal = QApplication::activeModalWidget())
        return {modal};
    QWidgetList windows;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible())
            windows.append(window);
    }
    return windows;
}

// When Qt reports no focus, as can happen while the program is not the active one, the keys go to
// the widget the first reachable window remembers, or else to that window.
QWidget* focusTarget()
{
    if (QWidget* focus = QApplication::focusWidget())
        return focus;
    QWidgetList windows = reachableWindows();
    return windows.isEmpty() ? nullptr : windows.first()->focusWidget() ? windows.first()->focusWidget()
                                                                         : windows.first();
}

// Where a person clicks a widget: its centre, or for a check box or radio button the centre of its box and label,
// which take a click only there and may be far narrower than the widget.
QPointF clickPoint(QWidget* widget)
{
    const bool radio = qobject_cast<QRadioButton*>(widget) != nullptr;
    auto* button = qobject_cast<QAbstractButton*>(widget);
    if (!button || (!radio && !qobject_cast<QCheckBox*>(widget)))
        return QPointF(widget->width() / 2.0, widget->height() / 2.0);
    // initFrom() fills in only what any widget has, such as state, rectangle and palette. Without
    // the text and icon the style would measure the box with no label.
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    const QStyle::SubElement area = radio ? QStyle::SE_RadioButtonClickRect : QStyle::SE_CheckBoxClickRect;
    return QRectF(button->style()->subElementRect(area, &option, button)).center();
}

void postClick(QWidget* widget)
{
    QPointF point = clickPoint(widget);
    QPointF global = widget->mapToGlobal(point);
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        Qt::MouseButtons buttons = type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton;
        // The queue takes ownership of the event, hence the new. It is delivered after tick() has
        // returned to the main loop, so a click that opens a modal run does not hold up the
        // player.
        QCoreApplication::postEvent(widget,
                                    new QMouseEvent(type, point, global, Qt::LeftButton, buttons, Qt::NoModifier));
    }
}

void postKey(QWidget* target, int key, const QString& text)
{
    Qt::KeyboardModifiers modifiers = key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier;
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, modifiers, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, modifiers, text));
}

// Searches all top-level windows, hidden ones and those behind a modal window too, and menus at
// any depth, so a submenu is found by its own title. A disabled item is returned as well.
QAction* findMenuItem(const std::string& menuTitle, const std::string& itemTitle)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            if (plainText(menu->title()).toStdString() != menuTitle)
                continue;
            for (QAction* action : menu->actions()) {
                if (plainText(action->text()).toStdString() == itemTitle)
                    return action;
            }
        }
    }
    return nullptr;
}

// A pop-up of a window a person can reach, by the title it shows (or its accessible name), holding that item.
QComboBox* findPopUp(const std::string& shownTitle, const std::string& itemTitle)
{
    QString shown = QString::fromStdString(shownTitle);
    for (QWidget* window : reachableWindows()) {
        for (QComboBox* popUp : window->findChildren<QComboBox*>()) {
            if (popUp->isVisible() && popUp->isEnabled() &&
                (popUp->currentText() == shown || popUp->accessibleName() == shown) &&
                popUp->findText(QString::fromStdString(itemTitle)) >= 0)
                return popUp;
        }
    }
    return nullptr;
}

// An item of the application's main menu, by its menu's title and its own.
NSMenuItem* findMainMenuItem(const std::string& menuTitle, const std::string& itemTitle)
{
    NSMenu* bar = NSApp ? NSApp->mainMenu() : nullptr;
    NSMenuItem* menu = bar ? bar->itemWithTitle(NSString::string(menuTitle)) : nullptr;
    NSMenu* submenu = menu ? menu->submenu() : nullptr;
    return submenu ? submenu->itemWithTitle(NSString::string(itemTitle)) : nullptr;
}

// The player: one step at a time, on a timer of the main loop, so that it also plays inside modal runs.
class Player : public QObject {
public:
    explicit Player(std::vector<ScriptStep> steps) : m_steps(std::move(steps))
    {
        m_timer.setInterval(kPollMilliseconds);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start();
    }
    bool playing() const { return m_next < m_steps.size() && !m_failed; }
    bool failed() const { return m_failed; }

private:
    // Plays steps until one is not ready, and leaves that one for the next tick. Steps done at
    // once follow one another within a tick, and done means posted, not handled: `wait 0.1`
    // between two steps lets the main loop deliver the first one's events.
    void tick()
    {
        while (playing()) {
            const ScriptStep& step = m_steps[m_next];
            // kForever marks a step not yet begun. Its clock starts at the first look, so each
            // step has the whole timeout to itself.
            if (m_stepStarted == Machine::kForever)
                m_stepStarted = Machine::Clock::get().now();
            if (!perform(step)) {
                // Asked only after perform() has said no, so a step that succeeds late still
                // counts. The limit holds for plain waits too: with the default of 10 seconds,
                // `wait 15` gives up unless a longer `timeout` comes before it.
                if (Machine::Clock::get().now() - m_stepStarted >= m_timeout)
                    fail(step, "gave up waiting");
                return;
            }
            ++m_next;
            m_stepStarted = Machine::kForever;
        }
        m_timer.stop();
    }

    void fail(const ScriptStep& step, const char* why)
    {
        fprintf(stderr, "script: line %d: %s: %s", step.line, step.command.c_str(), why);
        for (const auto& argument : step.arguments)
            fprintf(stderr, " \"%s\"", argument.c_str());
        fprintf(stderr, "\n");
        // Set before terminate(), so that whatever runs during it finds playing() false and no
        // further tick comes.
        m_failed = true;
        m_timer.stop();
        if (NSApp)
            NSApp->terminate(nullptr);
    }

    // True when the step is done; false to try again on the next tick.
    bool perform(const ScriptStep& step)
    {
        const auto& a = step.arguments;
        const std::string& c = step.command;
        // Holds for the steps after it, until the next `timeout`; fractions count, so `timeout
        // 0.5` is half a second.
        if (c == "timeout") {
            m_timeout = Machine::Time(strtod(a[0].c_str(), nullptr) * Machine::kNanosPerSecond);
            return true;
        }
        if (c == "wait" && a[0] == "window")
            return a.size() == 2 && Script::findWindow(a[1]);
        if (c == "wait")
            return Machine::Clock::get().now() - m_stepStarted >=
                   Machine::Time(strtod(a[0].c_str(), nullptr) * Machine::kNanosPerSecond);
        if (c == "press" || c == "alert") {
            QWidget* button = Script::findButton(a[0]);
            if (button)
                postClick(button);
            return button;
        }
        if (c == "panel")
            return answerPanel(a[0]);
        if (c == "choose") {
            // The drawn menus first, as a person reaches them; the main menu itself before it is drawn.
            if (QAction* action = findMenuItem(a[0], a[1])) {
                // Queued, because the action may open a modal run, which would otherwise hold
                // tick() inside this step until it ended. A disabled item is tried again on the
                // next tick, and neither pop-ups nor the main menu are searched in its place.
                if (action->isEnabled())
                    QMetaObject::invokeMethod(action, &QAction::trigger, Qt::QueuedConnection);
                return action->isEnabled();
            }
            if (QComboBox* popUp = findPopUp(a[0], a[1])) {
                // The pop-up may be destroyed before the queued call runs; the pointer is then
                // null and the pick is dropped.
                QPointer<QComboBox> chosen(popUp);
                int index = popUp->findText(QString::fromStdString(a[1]));
                // As a person's pick: the item becomes current and the pop-up's action runs.
                QMetaObject::invokeMethod(qApp, [chosen, index] {
                    if (!chosen)
                        return;
                    chosen->setCurrentIndex(index);
                    // setCurrentIndex() does not emit activated(), which Qt keeps for a user's own
                    // pick, so it is emitted by hand.
                    Q_EMIT chosen->activated(index);
                }, Qt::QueuedConnection);
                return true;
            }
            NSMenuItem* item = findMainMenuItem(a[0], a[1]);
            if (!item || !item->isEnabled() || !item->action())
                return false;
            NSRef<NSMenuItem> chosen(item);
            QMetaObject::invokeMethod(qApp, [chosen] { chosen->action()(chosen); }, Qt::QueuedConnection);
            return true;
        }
        if (c == "type" || c == "key")
            return typeInto(c, a[0]);
        if (c == "open") {
            std::string path = a[0];
            QMetaObject::invokeMethod(qApp, [path] {
                if (NSApp && NSApp->delegate())
                    NSApp->delegate()->applicationOpenFile(NSApp, NSString::string(path));
            }, Qt::QueuedConnection);
            return true;
        }
        // Reached by `quit` alone, since parse() lets only known commands through and the others
        // return above. A command added to argumentCounts() without a branch here would end the
        // program.
        QMetaObject::invokeMethod(qApp, [] { if (NSApp) NSApp->terminate(nullptr); }, Qt::QueuedConnection);
        return true;  // quit
    }

    bool answerPanel(const std::string& answer)
    {
        for (QWidget* window : reachableWindows()) {
            auto* panel = qobject_cast<QFileDialog*>(window);
            if (!panel)
                continue;
            if (answer == "cancel") {
                QMetaObject::invokeMethod(panel, &QDialog::reject, Qt::QueuedConnection);
            } else {
                // The path goes past the dialog's own checks (which wait for its folder listing), as typed
                // into the panel's field and confirmed.
                panel->setProperty(kScriptAnswerProperty, QString::fromStdString(answer));
                // QFileDialog makes done() protected, so it is called through QDialog, where it is
                // public; being virtual, it still runs the file dialog's own. With the panel as
                // context, Qt drops the call if the panel is gone by then.
                QDialog* dialog = panel;
                QMetaObject::invokeMethod(panel, [dialog] { dialog->done(QDialog::Accepted); }, Qt::QueuedConnection);
            }
            return true;
        }
        return false;
    }

    bool typeInto(const std::string& command, const std::string& text)
    {
        QWidget* target = focusTarget();
        if (!target)
            return false;
        if (command == "key") {
            auto key = namedKeys().find(text);
            postKey(target, key->second.first, QString::fromUtf8(key->second.second));
            return true;
        }
        // Qt's codes for letters are those of the ASCII capitals: `a` (0x61) is sent as key 0x41,
        // Qt::Key_A, while its text stays `a`. A character beyond ASCII, such as `é`, has key 0
        // and counts by its text alone.
        for (QChar ch : QString::fromStdString(text))
            postKey(target, ch.unicode() < 0x80 ? QChar(ch).toUpper().unicode() : 0, QString(ch));
        return true;
    }

    std::vector<ScriptStep> m_steps;
    size_t m_next = 0;
    Machine::Time m_stepStarted = Machine::kForever;
    Machine::Time m_timeout = 10 * Machine::kNanosPerSecond;
    bool m_failed = false;
    QTimer m_timer;
};

// One player at a time: start() replaces it, and steps still to be played go with the old one.
// Null until the first start.
std::unique_ptr<Player> s_player;

}  // namespace

// Reads one step a line, counting blank and comment lines too, so that errors name the line an
// editor shows. It stops at the first error with the earlier steps already in `steps`, so a caller
// must not play them after false.
bool Script::parse(const std::string& text, std::vector<ScriptStep>& steps, std::string& error)
{
    std::istringstream in(text);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
        std::vector<std::string> words;
        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(number) + ": " + why;
            return false;
        };
        if (!splitWords(line, words))
            return fail("unterminated quote");
        // A # makes a comment only at the start of a line's first word; `quit # now` fails for its
        // two arguments.
        if (words.empty() || words[0][0] == '#')
            continue;
        auto counts = argumentCounts().find(words[0]);
        if (counts == argumentCounts().end())
            return fail("unknown command '" + words[0] + "'");
        int arguments = int(words.size()) - 1;
        if (arguments < counts->second.first || arguments > counts->second.second)
            return fail("wrong number of arguments to '" + words[0] + "'");
        bool waitsForWindow = words[0] == "wait" && words[1] == "window";
        if (((words[0] == "wait" && !waitsForWindow) || words[0] == "timeout") &&
            (arguments != 1 || !isNumber(words[1])))
            return fail("'" + words[0] + "' takes a number of seconds");
        if (waitsForWindow && arguments != 2)
            return fail("'wait window' takes a title");
        if (words[0] == "key" && !namedKeys().count(words[1]))
            return fail("unknown key '" + words[1] + "'");
        steps.push_back(ScriptStep{number, words[0], {words.begin() + 1, words.end()}});
    }
    return true;
}

void Script::start(std::vector<ScriptStep> steps)
{
    s_player = std::make_unique<Player>(std::move(steps));
}

// True also when the variable is unset or empty, as having no script is no failure. False means
// that the file could not be read or parsed, and nothing was started.
bool Script::startFromEnvironment()
{
    const char* path = Machine::userEnvironment("HL40_SCRIPT");
    if (!path || !*path)
        return true;
    std::ifstream file(path);
    if (!file) {
        fprintf(stderr, "script: cannot read %s\n", path);
        return false;
    }
    std::stringstream text;
    text << file.rdbuf();
    std::vector<ScriptStep> steps;
    std::string error;
    if (!parse(text.str(), steps, error)) {
        fprintf(stderr, "script: %s: %s\n", path, error.c_str());
        return false;
    }
    start(std::move(steps));
    return true;
}

// False before any start, after the last step and after a failure, which failed() tells apart. A
// final `press` ends the playing once its click is posted, before the click takes effect.
bool Script::isPlaying()
{
    return s_player && s_player->playing();
}

bool Script::failed()
{
    return s_player && s_player->failed();
}

// The first match by label or accessible name. A hidden or disabled button is not found, so a
// `press` step keeps trying until the button can be used or the timeout is reached.
QWidget* Script::findButton(const std::string& title)
{
    QString wanted = QString::fromStdString(title);
    for (QWidget* window : reachableWindows()) {
        for (QAbstractButton* button : window->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->isEnabled() &&
                (plainText(button->text()) == wanted || button->accessibleName() == wanted))
                return button;
        }
    }
    return nullptr;
}

// Unlike findButton(), this looks past a modal window, so `wait window` is also met by a visible
// window behind one. The title must match exactly.
QWidget* Script::findWindow(const std::string& title)
{
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowTitle().toStdString() == title)
            return window;
    }
    return nullptr;
}

}  // namespace AppKit

// On a parse error nothing is started and a script already playing goes on. `error` may be null,
// and is written only on failure.
bool HL40ScriptStart(const std::string& text, std::string* error)
{
    std::vector<AppKit::ScriptStep> steps;
    std::string failure;
    if (!AppKit::Script::parse(text, steps, failure)) {
        if (error)
            *error = failure;
        return false;
    }
    AppKit::Script::start(std::move(steps));
    return true;
}

bool HL40ScriptIsPlaying()
{
    return AppKit::Script::isPlaying();
}

bool HL40ScriptFailed()
{
    return AppKit::Script::failed();
}
