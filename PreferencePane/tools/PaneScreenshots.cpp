// Screenshots of the pane's real window on an X server: the pane loaded by the host on the machine of the
// environment (HL40_BOXES), each tab selected in turn and the window grabbed from the screen.
//   prefpane-screenshots <pane bundle> <output folder> <name prefix> [<tab label>...]
// Without tab labels every tab is taken. Fails when the settings tabs never appear.
#include "CommandUsage.h"
#include <PaneHost/PaneHost.h>
#include "PaneWindow.h"

#include <AppKit/AppKit.h>

#include <QApplication>
#include <QWidget>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <set>
#include <string>

namespace {

std::string fileName(std::string label)
{
    for (char& c : label) {
        if (c == ' ' || c == '/')
            c = '-';
    }
    return label;
}

}  // namespace

int main(int argc, char* argv[])
{
    const CommandUsage usage(argv[0], "<pane bundle> <output folder> <prefix> [<tab label>...]");
    if (CommandUsage::asked(argc, argv))
        return usage.help();
    if (argc < 4)
        return usage.wrong();
    std::set<std::string> wanted(argv + 4, argv + argc);
    NSApplication::sharedApplication();
    auto host = std::make_unique<PreferencePanes::PaneHost>();
    if (!host->show(argv[1]))
        return 1;
    NSTabView* tabs = findTabView(host->pane()->mainView());
    QWidget* window = host->window()->contentView()->widget()->window();
    serveUntil([&] {
        return tabs && tabs->numberOfTabViewItems() >= 2 && window->windowHandle() &&
               window->windowHandle()->isExposed();
    }, std::chrono::seconds(30));
    if (!tabs || tabs->numberOfTabViewItems() < 2) {
        std::fprintf(stderr, "prefpane-screenshots: the settings tabs never appeared\n");
        return 1;
    }
    int taken = 0;
    for (NSInteger i = 0; i < tabs->numberOfTabViewItems(); ++i) {
        const std::string label = tabs->tabViewItemAtIndex(i)->label()->utf8();
        if (!wanted.empty() && !wanted.count(label))
            continue;
        tabs->selectTabViewItemAtIndex(i);
        serve(std::chrono::milliseconds(300));
        window->repaint();
        QApplication::sync();
        QImage shot = QGuiApplication::primaryScreen()->grabWindow(window->winId()).toImage();
        const std::string path = std::string(argv[2]) + "/" + argv[3] + "-" + fileName(label) + ".png";
        if (shot.isNull() || !shot.save(QString::fromStdString(path)))
            return 1;
        std::printf("%s\n", path.c_str());
        ++taken;
    }
    host.reset();
    return taken > 0 ? 0 : 1;
}
