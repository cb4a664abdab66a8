#include <WindowFocus/WindowFocus.h>

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <vector>

namespace {

// Menus, pop-up lists and tool tips come and go with the keys where they are.
bool isOrdinaryWindow(const QWidget* widget)
{
    if (!widget->isWindow() || widget->testAttribute(Qt::WA_ShowWithoutActivating)
        || widget->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus))
        return false;
    switch (widget->windowType()) {
    case Qt::Popup:
    case Qt::Tool:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
    }
}

bool asksForKeys(const QWidget* widget)
{
    return widget->windowModality() != Qt::NonModal || qobject_cast<const QDialog*>(widget);
}

// Whether `owner` is a parent of `window`, at any depth and across windows (a sheet is a window of its own).
bool ownedBy(const QWidget* window, const QWidget* owner)
{
    for (const QWidget* parent = window->parentWidget(); parent; parent = parent->parentWidget()) {
        if (parent == owner)
            return true;
    }
    return false;
}

class Keeper : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (!watched->isWidgetType() || !isOrdinaryWindow(static_cast<QWidget*>(watched)))
            return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (event->type() == QEvent::Show)
            shown(widget);
        else if (event->type() == QEvent::Hide)
            hidden(widget);
        else if (event->type() == QEvent::WindowActivate)
            activated(widget);
        return false;
    }

private:
    struct Handover {
        QPointer<QWidget> window, previous;
    };
    std::vector<Handover> m_handovers;  // the windows that took the keys, latest last

    void shown(QWidget* window)
    {
        QWidget* active = QApplication::activeWindow();
        if (active == window)
            return;
        if (asksForKeys(window)) {
            forget(window);
            m_handovers.push_back({window, active});
        } else if (active) {
            return;
        }
        window->activateWindow();
    }

    // A click on a window that a modal window or sheet holds gives that window the keys, where Qt alone would
    // leave them with the window that can take no input.
    void activated(QWidget* window)
    {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == window || !modal->isVisible() || ownedBy(window, modal))
            return;
        if (modal->windowModality() == Qt::ApplicationModal || ownedBy(modal, window))
            QTimer::singleShot(0, modal, [modal] { modal->activateWindow(); });
    }

    void hidden(QWidget* window)
    {
        auto found = std::find_if(m_handovers.begin(), m_handovers.end(),
                                  [window](const Handover& h) { return h.window == window; });
        QPointer<QWidget> previous = found != m_handovers.end() ? found->previous : nullptr;
        forget(window);
        QWidget* active = QApplication::activeWindow();
        if (active && active != window && active->isVisible())
            return;
        if (QWidget* next = successor(previous, window))
            next->activateWindow();
    }

    // The window that had the keys before, else the latest one still on screen that took them, else any.
    QWidget* successor(QWidget* previous, const QWidget* gone) const
    {
        if (previous && previous->isVisible())
            return previous;
        for (auto h = m_handovers.rbegin(); h != m_handovers.rend(); ++h) {
            if (h->window && h->window->isVisible())
                return h->window;
        }
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != gone && widget->isVisible() && isOrdinaryWindow(widget))
                return widget;
        }
        return nullptr;
    }

    void forget(const QWidget* window)
    {
        std::erase_if(m_handovers, [window](const Handover& h) { return !h.window || h.window == window; });
    }
};

}  // namespace

void WindowFocus::install()
{
    static const QString name = QStringLiteral("hl40-window-focus");
    auto* application = QCoreApplication::instance();
    if (!application || application->findChild<QObject*>(name, Qt::FindDirectChildrenOnly))
        return;
    auto* keeper = new Keeper(application);
    keeper->setObjectName(name);
    application->installEventFilter(keeper);
}
