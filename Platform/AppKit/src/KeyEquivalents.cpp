#include "KeyEquivalents.h"

#include "EventTranslation.h"
#include "WindowWidget.h"

#include <AppKit/NSWindow.h>

#include <QCoreApplication>
#include <QKeyEvent>

namespace AppKit::KeyEquivalents {

namespace {

class Watcher : public QObject {
public:
    using QObject::QObject;

protected:
    // Seen at each widget the key passes on its way up; no view takes it twice, as a taken key goes no further.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* key = static_cast<QKeyEvent*>(event);
        auto* widget = static_cast<QWidget*>(watched);
        auto* top = dynamic_cast<WindowWidget*>(widget->window());
        if (key->isAutoRepeat() || !top || !top->window())
            return false;
        return top->window()->performKeyEquivalent(keyEvent(NSKeyDown, *key, widget));
    }
};

}  // namespace

void install()
{
    auto* application = QCoreApplication::instance();
    application->installEventFilter(new Watcher(application));
}

}  // namespace AppKit::KeyEquivalents
