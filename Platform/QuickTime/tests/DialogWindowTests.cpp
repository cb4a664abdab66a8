// A dialog shown on Qt (offscreen): its widgets show the items' values, and ModalDialog returns the item a click
// hits, leaving check boxes and radio buttons for the program to set.
#include <QuickTime/Dialogs.h>
#include <QuickTime/MacMemory.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <vector>

namespace {

QAbstractButton* buttonNamed(const QString& name)
{
    for (QWidget* window : QApplication::topLevelWidgets())
        for (auto* button : window->findChildren<QAbstractButton*>())
            if (button->accessibleName() == name && button->isVisible())
                return button;
    return nullptr;
}

TEST(DialogWindow, ModalDialogAnswersTheItemAPersonClicks)
{
    // OK (1), then a check box (2).
    std::vector<uint8_t> list = {0, 1, 0, 0, 0, 0, 0, 60, 0, 10, 0, 80, 0, 90, kButtonDialogItem, 2, 'O', 'K', 0, 0, 0,
        0, 0, 10, 0, 10, 0, 30, 0, 200, kCheckBoxDialogItem, 5, 'F', 'o', 'r', 'c', 'e', 0};
    Handle items = nullptr;
    PtrToHand(list.data(), &items, static_cast<long>(list.size()));
    Rect bounds{0, 0, 100, 220};
    DialogRef dialog = NewDialog(nullptr, &bounds, nullptr, true, 0, nullptr, false, 0, items);
    ASSERT_NE(nullptr, dialog);
    ControlRef check = nullptr;
    ASSERT_EQ(noErr, GetDialogItemAsControl(dialog, 2, &check));
    SetControlValue(check, 1);
    QAbstractButton* box = buttonNamed("Force");
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->isChecked());

    DialogItemIndex hit = 0;
    QTimer::singleShot(0, [] { buttonNamed("Force")->click(); });
    ModalDialog(nullptr, &hit);
    EXPECT_EQ(2, hit);
    EXPECT_TRUE(box->isChecked());  // the program, not the click, sets it
    EXPECT_EQ(1, GetControlValue(check));
    SetControlValue(check, 0);
    EXPECT_FALSE(box->isChecked());
    QTimer::singleShot(0, [] { buttonNamed("OK")->click(); });
    ModalDialog(nullptr, &hit);
    EXPECT_EQ(1, hit);
    DisposeDialog(dialog);
    DisposeHandle(items);
}

}  // namespace
