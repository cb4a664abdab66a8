// The responder chain and the standard key bindings.
#include <AppKit/NSResponder.h>

#include <QApplication>

#include <map>

namespace {

// What the system's key bindings make of a key without command modifiers.
const std::map<char16_t, const char*>& keyBindings()
{
    // Maps the first UTF-16 unit of a key's characters to a command name, which
    // doCommandBySelector then looks up in commands. Return and Enter share one command.
    static const std::map<char16_t, const char*> bindings = {
        {NSLeftArrowFunctionKey, "moveLeft:"},   {NSRightArrowFunctionKey, "moveRight:"},
        {NSUpArrowFunctionKey, "moveUp:"},       {NSDownArrowFunctionKey, "moveDown:"},
        {NSPageUpFunctionKey, "pageUp:"},        {NSPageDownFunctionKey, "pageDown:"},
        {NSTabCharacter, "insertTab:"},          {NSBackTabCharacter, "insertBacktab:"},
        {NSCarriageReturnCharacter, "insertNewline:"}, {NSEnterCharacter, "insertNewline:"},
        {0x1b, "cancelOperation:"},              {NSDeleteCharacter, "deleteBackward:"},
    };
    return bindings;
}

using Command = void (NSResponder::*)(id);

// Maps command names to the methods that carry them out. A name bound in keyBindings needs an
// entry here too, or its key only beeps.
const std::map<std::string, Command>& commands()
{
    static const std::map<std::string, Command> table = {
        {"moveLeft:", &NSResponder::moveLeft},           {"moveRight:", &NSResponder::moveRight},
        {"moveUp:", &NSResponder::moveUp},               {"moveDown:", &NSResponder::moveDown},
        {"insertTab:", &NSResponder::insertTab},         {"insertBacktab:", &NSResponder::insertBacktab},
        {"insertNewline:", &NSResponder::insertNewline}, {"cancelOperation:", &NSResponder::cancelOperation},
        {"deleteBackward:", &NSResponder::deleteBackward}, {"pageUp:", &NSResponder::pageUp},
        {"pageDown:", &NSResponder::pageDown},
    };
    return table;
}

}  // namespace

NSResponder::NSResponder() = default;
NSResponder::~NSResponder() = default;

// Mouse, scroll and key-up events climb the chain until a responder overrides the method. At the
// end of the chain they are dropped silently, unlike key presses and commands, which beep.
#define FORWARD_EVENT(name)                    \
    void NSResponder::name(NSEvent* event)     \
    {                                          \
        if (m_nextResponder)                   \
            m_nextResponder->name(event);      \
    }
FORWARD_EVENT(mouseDown)
FORWARD_EVENT(mouseDragged)
FORWARD_EVENT(mouseUp)
FORWARD_EVENT(rightMouseDown)
FORWARD_EVENT(mouseMoved)
FORWARD_EVENT(mouseEntered)
FORWARD_EVENT(mouseExited)
FORWARD_EVENT(scrollWheel)
FORWARD_EVENT(keyUp)
#undef FORWARD_EVENT

void NSResponder::keyDown(NSEvent* event)
{
    // A key press that no responder in the chain takes ends in a beep.
    if (m_nextResponder)
        m_nextResponder->keyDown(event);
    else
        NSBeep();
}

// Turns key events into calls on this responder: a bound key becomes a command, a printable one
// becomes inserted text. The left arrow, for example, finds "moveLeft:" and ends in moveLeft.
// Elements that are not events, and events without characters, are skipped.
void NSResponder::interpretKeyEvents(NSArray* events)
{
    for (NSUInteger i = 0; i < events->count(); ++i) {
        auto* event = dynamic_cast<NSEvent*>(events->objectAtIndex(i));
        if (!event)
            continue;
        std::u16string characters = event->characters()->utf16();
        if (characters.empty())
            continue;
        // Only the first unit picks the command, but insertText receives the whole string. The
        // bindings are searched first, so that a bound character such as delete is not inserted as
        // text. Unbound control characters below 0x20 and unbound function keys, which lie from
        // 0xF700 to 0xF8FF, do nothing.
        auto binding = keyBindings().find(characters[0]);
        if (binding != keyBindings().end())
            doCommandBySelector(binding->second);
        else if (characters[0] >= 0x20 && (characters[0] < 0xF700 || characters[0] > 0xF8FF))
            insertText(event->characters());
    }
}

void NSResponder::insertText(NSString* text)
{
    if (m_nextResponder)
        m_nextResponder->insertText(text);
    else
        NSBeep();
}

// Runs the named command on this responder with a null sender; a name missing from the table beeps
// and does not travel up the chain.
void NSResponder::doCommandBySelector(const std::string& selector)
{
    auto command = commands().find(selector);
    if (command != commands().end())
        (this->*(command->second))(nullptr);
    else
        NSBeep();
}

// The default for each command hands it to the next responder, and the last one beeps. A responder
// that overrides the method ends the climb there.
#define FORWARD_COMMAND(name)                  \
    void NSResponder::name(id sender)          \
    {                                          \
        if (m_nextResponder)                   \
            m_nextResponder->name(sender);     \
        else                                   \
            NSBeep();                          \
    }
FORWARD_COMMAND(moveLeft)
FORWARD_COMMAND(moveRight)
FORWARD_COMMAND(moveUp)
FORWARD_COMMAND(moveDown)
FORWARD_COMMAND(insertTab)
FORWARD_COMMAND(insertBacktab)
FORWARD_COMMAND(insertNewline)
FORWARD_COMMAND(cancelOperation)
FORWARD_COMMAND(deleteBackward)
FORWARD_COMMAND(pageUp)
FORWARD_COMMAND(pageDown)
#undef FORWARD_COMMAND

void NSBeep()
{
    QApplication::beep();
}
