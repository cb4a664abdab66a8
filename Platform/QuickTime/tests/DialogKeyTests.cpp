// A dialog on an X server with no window manager, answered by keys alone: it takes the keys as it opens, Return
// answers its default item and Escape its cancel item, and the window below gets the keys back when it goes.
#include "XTestInput.h"

#include <QuickTime/Dialogs.h>
#include <QuickTime/MacMemory.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include <X11/Xlib.h>  // last: its macros clash with GoogleTest's names

namespace {

Display* display()
{
    static Display* connection = XOpenDisplay(nullptr);
    return connection;
}

void serve(int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// OK (1), Cancel (2), and Give Up (3) for the test to end a run no key reached.
Handle okAndCancel()
{
    std::vector<uint8_t> list = {0, 2, 0, 0, 0, 0, 0, 60, 0, 10, 0, 80, 0, 90, kButtonDialogItem, 2, 'O', 'K', 0, 0, 0,
        0, 0, 60, 0, 100, 0, 80, 0, 180, kButtonDialogItem, 6, 'C', 'a', 'n', 'c', 'e', 'l', 0, 0, 0, 0, 0, 10, 0, 10,
        0, 30, 0, 90, kButtonDialogItem, 7, 'G', 'i', 'v', 'e', ' ', 'U', 'p', 0};
    Handle items = nullptr;
    PtrToHand(list.data(), &items, static_cast<long>(list.size()));
    return items;
}

struct KeyCase {
    const char* key;
    DialogItemIndex answer;
};

TEST(DialogKeys, KeysAnswerTheDialogAndGoBackToTheWindowBelow)
{
    if (!display())
        GTEST_SKIP() << "no X display";
    int argc = 1;
    char name[] = "dialog-key-tests";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    QLineEdit below;
    below.setWindowTitle("Below");
    below.setGeometry(60, 300, 300, 40);
    below.show();
    below.activateWindow();
    QRect screen = QGuiApplication::primaryScreen()->geometry();
    XTestInput::moveTo(display(), screen.right(), screen.bottom());
    serve(500);

    for (const KeyCase& c : {KeyCase{"Return", 1}, KeyCase{"Escape", 2}}) {
        SCOPED_TRACE(c.key);
        below.clear();
        XTestInput::type(display(), "a");
        serve(200);
        ASSERT_EQ(below.text(), "a");

        Handle items = okAndCancel();
        Rect bounds{0, 0, 100, 220};
        DialogRef dialog = NewDialog(nullptr, &bounds, nullptr, true, 0, nullptr, false, 0, items);
        ASSERT_NE(nullptr, dialog);
        SetDialogDefaultItem(dialog, 1);
        SetDialogCancelItem(dialog, 2);
        QTimer::singleShot(500, [&c] { XTestInput::press(display(), c.key); });
        QTimer giveUp;
        giveUp.setSingleShot(true);
        QObject::connect(&giveUp, &QTimer::timeout, [] {
            for (QWidget* window : QApplication::topLevelWidgets())
                for (auto* button : window->findChildren<QPushButton*>())
                    if (button->text() == "Give Up")
                        button->click();
        });
        giveUp.start(3000);
        DialogItemIndex hit = 0;
        ModalDialog(nullptr, &hit);
        giveUp.stop();
        EXPECT_EQ(hit, c.answer);
        HideWindow(GetDialogWindow(dialog));
        DisposeDialog(dialog);
        DisposeHandle(items);

        serve(300);
        XTestInput::type(display(), "b");
        serve(200);
        EXPECT_EQ(below.text(), "ab");
    }
}

}  // namespace
