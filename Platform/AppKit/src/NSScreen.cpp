// The displays: the main one's frame, in y-up screen coordinates.
#include <AppKit/NSScreen.h>

#include <QGuiApplication>
#include <QScreen>

NSScreen* NSScreen::mainScreen()
{
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return nullptr;
    QRect g = screen->geometry();
    return NSAutoreleased<NSScreen>(NSMakeRect(g.x(), g.y(), g.width(), g.height()));
}
