// The Dialog Manager over Qt: a dialog's items keep their state (value, text); a shown dialog is a QDialog whose
// widgets mirror them. ModalDialog asks the script when one is set, else runs Qt until an item is clicked.
#include "DialogItemList.h"
#include "QtApplication.h"

#include <QuickTime/Dialogs.h>
#include <QuickTime/MacMemory.h>
#include <QuickTime/Resources.h>

#include <QCheckBox>
#include <QDialog>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// One item's state, which outlives and precedes its widget. Callers hold its address as a
// ControlRef and the widget callbacks capture it by reference, so items sit behind unique_ptr and
// keep their address when the vector grows.
struct ControlItem {
    DialogItemType type = 0;
    Rect box{};
    std::string text;
    SInt16 value = 0;
    Handle handle = nullptr;  // what GetDialogItem answers: identifies the item
    QWidget* widget = nullptr;
};

// Serves as both DialogRef and WindowRef. Members are destroyed in reverse order, so window, with
// the widgets whose callbacks refer to the items, goes before items does; keep that order.
struct DialogRecord {
    std::string title;
    Rect bounds{};
    std::vector<std::unique_ptr<ControlItem>> items;
    DialogItemIndex defaultItem = 1, cancelItem = 0;
    std::unique_ptr<QDialog> window;
    DialogItemIndex clicked = 0;
    QEventLoop* loop = nullptr;
};

namespace {

// The dialog ModalDialog runs. NewDialog and ShowWindow set it, and DisposeDialog moves it on.
DialogRef g_front = nullptr;
std::vector<DialogRef> g_dialogs;  // every live dialog, for the calls that name only an item
HL40DialogScriptProc g_script = nullptr;
void* g_scriptRefCon = nullptr;

int16_t big16(const uint8_t* p) { return static_cast<int16_t>(p[0] << 8 | p[1]); }

// The whole list is parsed into specs first, so a malformed list adds nothing to out.
bool parseItems(Handle items, std::vector<std::unique_ptr<ControlItem>>& out)
{
    std::vector<QuickTimeLayer::DialogItemSpec> specs;
    if (!IsHandleValid(items)
        || !QuickTimeLayer::parseDialogItems(
            reinterpret_cast<const uint8_t*>(*items), static_cast<size_t>(GetHandleSize(items)), specs))
        return false;
    for (const auto& spec : specs) {
        auto item = std::make_unique<ControlItem>();
        item->type = spec.type;
        item->box = spec.box;
        item->text = spec.text;
        // The handle stays empty: its identity is the key that itemOf searches for, and the text
        // lives in the item.
        item->handle = NewHandle(0);
        out.push_back(std::move(item));
    }
    return true;
}

// Item text calls pass only a handle, so this searches the items of each live dialog; an unknown
// handle gives nullptr.
ControlItem* itemOf(Handle handle)
{
    for (DialogRef dialog : g_dialogs)
        for (auto& item : dialog->items)
            if (item->handle == handle)
                return item.get();
    return nullptr;
}

// Outside ModalDialog there is no loop to quit and the number is merely stored; ModalDialog clears
// it before it starts to wait, so such a click is not answered later.
void report(DialogRef dialog, DialogItemIndex number)
{
    dialog->clicked = number;
    if (dialog->loop)
        dialog->loop->quit();
}

// Escape (and the close box) answer the cancel item, as the standard filter does; the window stays up for the
// program to hide, and without a cancel item nothing happens.
class DialogWindow : public QDialog {
public:
    explicit DialogWindow(DialogRef dialog) : m_dialog(dialog) {}
    void reject() override
    {
        if (m_dialog->cancelItem)
            report(m_dialog, m_dialog->cancelItem);
    }

private:
    DialogRef m_dialog;
};

// Return answers the default item, wherever the keys are in the dialog.
void mirrorDefaultItem(DialogRef dialog)
{
    // Item numbers start at 1 while the vector starts at 0. A defaultItem of 0 therefore matches
    // no button.
    for (size_t i = 0; i < dialog->items.size(); ++i) {
        if (auto* button = qobject_cast<QPushButton*>(dialog->items[i]->widget))
            button->setDefault(static_cast<DialogItemIndex>(i + 1) == dialog->defaultItem);
    }
}

QWidget* widgetFor(DialogRef dialog, DialogItemIndex number, ControlItem& item)
{
    QString text = QString::fromUtf8(item.text.c_str());
    QWidget* widget = nullptr;
    // Captures the dialog and number by value, because the callback runs long after this function
    // has returned.
    auto hit = [dialog, number] { report(dialog, number); };
    switch (item.type & ~kItemDisableBit) {
    case kButtonDialogItem: {
        auto* button = new QPushButton(text, dialog->window.get());
        QObject::connect(button, &QPushButton::clicked, hit);
        widget = button;
        break;
    }
    case kCheckBoxDialogItem:
    case kRadioButtonDialogItem: {
        QAbstractButton* button = (item.type & ~kItemDisableBit) == kCheckBoxDialogItem
            ? static_cast<QAbstractButton*>(new QCheckBox(text, dialog->window.get()))
            : static_cast<QAbstractButton*>(new QRadioButton(text, dialog->window.get()));
        // Qt would otherwise uncheck the other radio buttons of the same parent by itself. Here
        // the program sets each button's state through SetControlValue.
        button->setAutoExclusive(false);
        button->setChecked(item.value != 0);
        // The program decides the new state: the click is reported and the shown state restored.
        QObject::connect(button, &QAbstractButton::clicked, [button, &item, hit] {
            // Qt has already toggled the button when clicked is emitted, so the stored value is
            // put back before the hit is reported. setChecked does not emit clicked, so this does
            // not call itself again.
            button->setChecked(item.value != 0);
            hit();
        });
        widget = button;
        break;
    }
    case kResourceControlDialogItem: {
        auto* box = new QSpinBox(dialog->window.get());
        // The range equals that of SInt16, so the cast in the callback below loses nothing.
        box->setRange(INT16_MIN, INT16_MAX);
        box->setValue(item.value);
        // A new number goes straight into the item without a report, so ModalDialog does not
        // return for it; the program reads it later with GetControlValue.
        QObject::connect(box, &QSpinBox::valueChanged, [&item](int value) { item.value = static_cast<SInt16>(value); });
        widget = box;
        break;
    }
    case kEditTextDialogItem: {
        auto* edit = new QLineEdit(text, dialog->window.get());
        QObject::connect(
            edit, &QLineEdit::textChanged, [&item](const QString& value) { item.text = value.toStdString(); });
        widget = edit;
        break;
    }
    default: widget = new QLabel(text, dialog->window.get());
    }
    // Turns edges into position and size: top 10, left 20, bottom 30, right 100 becomes x 20, y
    // 10, width 80, height 20.
    widget->setGeometry(item.box.left, item.box.top, item.box.right - item.box.left, item.box.bottom - item.box.top);
    widget->setEnabled(!(item.type & kItemDisableBit));
    widget->setAccessibleName(text);
    return widget;
}

// Runs at the first show rather than in NewDialog, so a dialog that is never shown needs no Qt
// application. The widgets start from the state the items have by then.
void build(DialogRef dialog)
{
    QuickTimeLayer::ensureQtApplication();
    dialog->window = std::make_unique<DialogWindow>(dialog);
    // Every dialog here is answered through ModalDialog: it holds the program's other windows and keys, the Quit
    // key among them, as the platform's modal dialogs do, rather than leaving a quit to act once it is answered.
    dialog->window->setWindowModality(Qt::ApplicationModal);
    dialog->window->setWindowTitle(QString::fromUtf8(dialog->title.c_str()));
    dialog->window->resize(dialog->bounds.right - dialog->bounds.left, dialog->bounds.bottom - dialog->bounds.top);
    // Each widget is a child of the window, which deletes it; the pointer in the item does not own
    // it.
    for (size_t i = 0; i < dialog->items.size(); ++i)
        dialog->items[i]->widget = widgetFor(dialog, static_cast<DialogItemIndex>(i + 1), *dialog->items[i]);
    mirrorDefaultItem(dialog);
}

// Copies an item's state to its widget. Without a widget each cast gives null and nothing happens,
// so the setters can call this before the dialog is built.
void mirror(ControlItem& item)
{
    // The isCheckable test keeps plain push buttons out; they match no later branch either, so
    // their caption stays as it was built.
    if (auto* button = qobject_cast<QAbstractButton*>(item.widget); button && button->isCheckable())
        button->setChecked(item.value != 0);
    else if (auto* box = qobject_cast<QSpinBox*>(item.widget))
        box->setValue(item.value);
    else if (auto* label = qobject_cast<QLabel*>(item.widget))
        label->setText(QString::fromUtf8(item.text.c_str()));
    else if (auto* edit = qobject_cast<QLineEdit*>(item.widget))
        edit->setText(QString::fromUtf8(item.text.c_str()));
}

// The first byte is the length and the text follows without a terminator: the bytes 3, 'a', 'b',
// 'c' give "abc". Null gives an empty string.
std::string fromPascal(ConstStr255Param text)
{
    return text ? std::string(reinterpret_cast<const char*>(text + 1), text[0]) : std::string();
}

}  // namespace

extern "C" {

DialogRef NewDialog(void*, const Rect* boundsRect, ConstStr255Param title, Boolean visible, short, WindowRef, Boolean,
    long, Handle items)
{
    auto dialog = std::make_unique<DialogRecord>();
    if (!boundsRect || !parseItems(items, dialog->items))
        return nullptr;
    dialog->bounds = *boundsRect;
    dialog->title = fromPascal(title);
    // Registered before it is shown or returned, so that item calls can find its handles. The list
    // holds plain pointers; the caller owns the record until DisposeDialog.
    g_front = dialog.get();
    g_dialogs.push_back(dialog.get());
    if (visible)
        ShowWindow(dialog.get());
    return dialog.release();
}

DialogRef GetNewDialog(short dialogID, void* dStorage, WindowRef behind)
{
    Handle dlog = GetResource('DLOG', dialogID);
    // The fixed fields read below take up offsets 0 to 19; the title's length byte, at offset 20,
    // may be absent.
    if (!dlog || GetHandleSize(dlog) < 20)
        return nullptr;
    auto* p = reinterpret_cast<const uint8_t*>(*dlog);
    Rect bounds{big16(p), big16(p + 2), big16(p + 4), big16(p + 6)};
    Handle items = GetResource('DITL', big16(p + 18));
    // The title is cut to the bytes really present: in a 30-byte resource a length byte of 50
    // gives 9, since 21 bytes come before the text. With exactly 20 bytes the title is empty.
    size_t titleLength
        = GetHandleSize(dlog) > 20 ? std::min<size_t>(p[20], static_cast<size_t>(GetHandleSize(dlog)) - 21) : 0;
    Str255 title{static_cast<unsigned char>(titleLength)};
    memcpy(title + 1, p + 21, titleLength);
    DialogRef dialog
        = items ? NewDialog(dStorage, &bounds, title, p[10] != 0, big16(p + 8), behind, p[12] != 0, 0, items) : nullptr;
    // Both resources can go at once, because NewDialog has copied the items and the title into its
    // own record.
    ReleaseResource(items);
    ReleaseResource(dlog);
    return dialog;
}

void DisposeDialog(DialogRef theDialog)
{
    if (!theDialog)
        return;
    // Leaves the list before its items are freed, so that itemOf cannot walk into a deleted
    // dialog. The dialog must be a live one from NewDialog.
    g_dialogs.erase(std::find(g_dialogs.begin(), g_dialogs.end(), theDialog));
    // A dialog opened from another (a compressor's options from Standard Compression's) gives the front back.
    if (g_front == theDialog)
        g_front = g_dialogs.empty() ? nullptr : g_dialogs.back();
    // An item does not dispose of its own handle when it is destroyed, so this must come before
    // the delete.
    for (auto& item : theDialog->items)
        DisposeHandle(item->handle);
    delete theDialog;
}

WindowRef GetDialogWindow(DialogRef dialog) { return dialog; }

void ShowWindow(WindowRef window)
{
    if (!window)
        return;
    // The window is built once; after HideWindow a later call shows the same widgets again.
    if (!window->window)
        build(window);
    window->window->show();
    g_front = window;
}

void HideWindow(WindowRef window)
{
    if (window && window->window)
        window->window->hide();
}

void AppendDITL(DialogRef theDialog, Handle theHandle, short)
{
    // Parsed apart from the dialog's own items, so a bad list leaves the dialog unchanged.
    std::vector<std::unique_ptr<ControlItem>> added;
    if (!theDialog || !parseItems(theHandle, added))
        return;
    for (auto& item : added) {
        theDialog->items.push_back(std::move(item));
        // The item is already in the vector, so the count is its own number: the first one added
        // to a dialog of 4 items becomes 5.
        if (theDialog->window)
            theDialog->items.back()->widget = widgetFor(theDialog, CountDITL(theDialog), *theDialog->items.back());
    }
    // The default item may have been chosen before its button was added, so the new buttons are
    // marked now.
    if (theDialog->window)
        mirrorDefaultItem(theDialog);
}

DialogItemIndex CountDITL(DialogRef theDialog)
{
    return theDialog ? static_cast<DialogItemIndex>(theDialog->items.size()) : 0;
}

void GetDialogItem(DialogRef theDialog, DialogItemIndex itemNo, DialogItemType* itemType, Handle* item, Rect* box)
{
    // Numbers run from 1 to the count. For any other number the outputs are still written, as type
    // 0, a null handle and an empty box.
    bool valid = theDialog && itemNo >= 1 && itemNo <= CountDITL(theDialog);
    const ControlItem* found = valid ? theDialog->items[static_cast<size_t>(itemNo) - 1].get() : nullptr;
    if (itemType)
        *itemType = found ? found->type : 0;
    if (item)
        *item = found ? found->handle : nullptr;
    if (box)
        *box = found ? found->box : Rect{};
}

// The control is the item record itself, so it is valid until the dialog is disposed of.
OSErr GetDialogItemAsControl(DialogRef inDialog, DialogItemIndex inItemNo, ControlRef* outControl)
{
    if (!outControl || !inDialog || inItemNo < 1 || inItemNo > CountDITL(inDialog))
        return paramErr;
    *outControl = inDialog->items[static_cast<size_t>(inItemNo) - 1].get();
    return noErr;
}

SInt16 GetControlValue(ControlRef theControl) { return theControl ? theControl->value : 0; }

void SetControlValue(ControlRef theControl, SInt16 newValue)
{
    if (!theControl)
        return;
    // The value is stored first because mirror reads it from the item.
    theControl->value = newValue;
    mirror(*theControl);
}

void GetDialogItemText(Handle item, Str255 text)
{
    ControlItem* found = itemOf(item);
    // A Str255 has one length byte, so at most 255 bytes of text fit: 300 stored bytes are
    // returned as the first 255.
    std::string value = found ? found->text.substr(0, 255) : std::string();
    text[0] = static_cast<unsigned char>(value.size());
    memcpy(text + 1, value.data(), value.size());
}

void SetDialogItemText(Handle item, ConstStr255Param text)
{
    if (ControlItem* found = itemOf(item)) {
        found->text = fromPascal(text);
        mirror(*found);
    }
}

OSErr SetDialogDefaultItem(DialogRef theDialog, DialogItemIndex newItem)
{
    // 0 is accepted and means that no item is the default.
    if (!theDialog || newItem < 0 || newItem > CountDITL(theDialog))
        return paramErr;
    theDialog->defaultItem = newItem;
    mirrorDefaultItem(theDialog);
    return noErr;
}

OSErr SetDialogCancelItem(DialogRef theDialog, DialogItemIndex newItem)
{
    if (!theDialog || newItem < 0 || newItem > CountDITL(theDialog))
        return paramErr;
    // 0 leaves Escape and the close box without effect, since DialogWindow::reject then reports
    // nothing.
    theDialog->cancelItem = newItem;
    return noErr;
}

void ModalDialog(ModalFilterUPP modalFilter, DialogItemIndex* itemHit)
{
    DialogRef dialog = g_front;
    if (!itemHit)
        return;
    *itemHit = 0;
    if (!dialog)
        return;
    // The filter is asked once per call with a zeroed event, before the script and before Qt runs.
    // When it returns true, the item it stored in itemHit is the answer.
    EventRecord event{};
    if (modalFilter && modalFilter(dialog, &event, itemHit))
        return;
    // A script answers before any window is built here, so a dialog created invisible can be
    // driven without widgets.
    if (g_script) {
        *itemHit = g_script(dialog, g_scriptRefCon);
        return;
    }
    if (!dialog->window)
        ShowWindow(dialog);
    QEventLoop loop;
    // Drops a click stored before this call, so that only one made while the loop runs is
    // answered.
    dialog->clicked = 0;
    dialog->loop = &loop;
    loop.exec();
    // The loop is a local object, so the pointer must be cleared before returning; a later report
    // would otherwise call quit on a loop that no longer exists.
    dialog->loop = nullptr;
    *itemHit = dialog->clicked;
}

void HL40SetDialogScript(HL40DialogScriptProc script, void* refCon)
{
    // A null script switches ModalDialog back to waiting in Qt.
    g_script = script;
    g_scriptRefCon = refCon;
}

}  // extern "C"
