#include "QtApplication.h"

#include <QApplication>

void QuickTimeLayer::ensureQtApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "hl40";
    static char* argv[] = {name, nullptr};
    new QApplication(argc, argv);
}
