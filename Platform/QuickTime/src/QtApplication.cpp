#include "QtApplication.h"

#include <WindowFocus/WindowFocus.h>

#include <QApplication>

void QuickTimeLayer::ensureQtApplication()
{
    if (!QCoreApplication::instance()) {
        static int argc = 1;
        static char name[] = "hl40";
        static char* argv[] = {name, nullptr};
        new QApplication(argc, argv);
    }
    // Also in a host's own application: the dialogs take the keys and give them back.
    WindowFocus::install();
}
