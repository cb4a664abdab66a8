/*
 * Finds the first tab view in a view tree, depth first, and processes Qt events for a fixed time
 * or, slice by slice, until a condition holds.
 */
#include "PaneWindow.h"

#include <QApplication>

NSTabView* findTabView(NSView* view)
{
    if (auto* tabs = dynamic_cast<NSTabView*>(view))
        return tabs;
    NSArray* subviews = view->subviews();
    for (NSUInteger i = 0; i < subviews->count(); ++i) {
        if (NSTabView* tabs = findTabView(static_cast<NSView*>(subviews->objectAtIndex(i))))
            return tabs;
    }
    return nullptr;
}

void serve(std::chrono::milliseconds duration)
{
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

bool serveUntil(const std::function<bool()>& done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // Tested before the deadline, so a zero limit can still succeed; a wait may overrun by about
    // one slice.
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        serve(std::chrono::milliseconds(100));
    }
    return true;
}
