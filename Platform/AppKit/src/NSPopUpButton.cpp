// Pop-up buttons over QComboBox, rebuilt from their menu whenever it changes.
#include <AppKit/NSPopUpButton.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSValue.h>

#include <QComboBox>
#include <QStandardItemModel>

// Shows a menu as a combo box and keeps the selection as an index into that menu. A change to the
// menu calls its handler, which refills the box from scratch; a pick by the user arrives through
// chosen, which stores the index, runs the item's action and then reports the changed value. Rows
// and menu items share the same indices, separators included. The button holds a reference to its
// menu and must take its handler off before letting go.
NSPopUpButton::NSPopUpButton(NSRect frame, bool) : NSControl(frame, new QComboBox), m_menu(new NSMenu)
{
    m_menu->setChangeHandler([this] { rebuild(); });
    // Qt emits activated for the user's picks only, not when code sets the index.
    QObject::connect(combo(), QOverload<int>::of(&QComboBox::activated), [this](int index) { chosen(index); });
}

NSPopUpButton::~NSPopUpButton()
{
    // The handler captures this button, and the menu may live on with another owner.
    m_menu->setChangeHandler(nullptr);
    m_menu->release();
}

QComboBox* NSPopUpButton::combo() const
{
    return static_cast<QComboBox*>(widget());
}

void NSPopUpButton::setMenu(NSMenu* menu)
{
    if (!menu || menu == m_menu)
        return;
    // The new menu is retained before the old one is released, and the old one loses its handler
    // first so that it no longer refills this box.
    menu->retain();
    m_menu->setChangeHandler(nullptr);
    m_menu->release();
    m_menu = menu;
    m_menu->setChangeHandler([this] { rebuild(); });
    m_selected = numberOfItems() > 0 ? 0 : -1;
    rebuild();
}

void NSPopUpButton::rebuild()
{
    m_rebuilding = true;
    QComboBox* box = combo();
    box->clear();
    auto* model = qobject_cast<QStandardItemModel*>(box->model());
    for (NSInteger i = 0; i < numberOfItems(); ++i) {
        NSMenuItem* item = itemAtIndex(i);
        if (item->isSeparatorItem()) {
            // A separator takes up a row of its own, which keeps row i equal to menu index i.
            box->insertSeparator(int(i));
            continue;
        }
        box->addItem(QString::fromStdString(item->title()->utf8()));
        if (model)
            model->item(int(i))->setEnabled(item->isEnabled());
    }
    // With three items and index 2 selected, removing the last leaves index 1 selected. An empty
    // menu gives -1.
    if (m_selected >= numberOfItems())
        m_selected = numberOfItems() - 1;
    // A filled menu with nothing selected falls back to its first item, as a combo box does.
    if (m_selected < 0 && numberOfItems() > 0)
        m_selected = 0;
    box->setCurrentIndex(int(m_selected));
    m_rebuilding = false;
}

void NSPopUpButton::chosen(int index)
{
    if (m_rebuilding)
        return;
    // Stored before the action runs, so that the action already reads the new selection.
    m_selected = index;
    if (NSMenuItem* item = selectedItem(); item && item->action())
        item->action()(item);
    userChangedValue();
}

void NSPopUpButton::addItemWithTitle(NSString* title)
{
    // A title already there moves to the end, as on the platform.
    if (NSMenuItem* existing = itemWithTitle(title))
        m_menu->removeItem(existing);
    m_menu->addItemWithTitle(title, nullptr, nullptr);
}

void NSPopUpButton::addItemsWithTitles(NSArray* titles)
{
    for (NSUInteger i = 0; titles && i < titles->count(); ++i) {
        if (auto* title = dynamic_cast<NSString*>(titles->objectAtIndex(i)))
            addItemWithTitle(title);
    }
}

void NSPopUpButton::removeAllItems()
{
    m_menu->removeAllItems();
    m_selected = -1;
    rebuild();
}

void NSPopUpButton::removeItemAtIndex(NSInteger index)
{
    m_menu->removeItemAtIndex(index);
}

void NSPopUpButton::selectItem(NSMenuItem* item)
{
    selectItemAtIndex(m_menu->indexOfItem(item));
}

void NSPopUpButton::selectItemAtIndex(NSInteger index)
{
    // An index out of range becomes -1 and clears the box's selection; the next rebuild of a
    // filled menu selects the first item again.
    m_selected = index >= 0 && index < numberOfItems() ? index : -1;
    m_rebuilding = true;
    combo()->setCurrentIndex(int(m_selected));
    m_rebuilding = false;
}

bool NSPopUpButton::selectItemWithTag(NSInteger tag)
{
    NSInteger index = indexOfItemWithTag(tag);
    // An unknown tag leaves the selection alone, whereas an unknown title in selectItemWithTitle
    // clears it.
    if (index < 0)
        return false;
    selectItemAtIndex(index);
    return true;
}

void NSPopUpButton::selectItemWithTitle(NSString* title)
{
    selectItemAtIndex(m_menu->indexOfItem(itemWithTitle(title)));
}

id NSPopUpButton::objectValue() const
{
    return NSNumber::numberWithInteger(m_selected);
}

NSMenuItem* NSPopUpButton::selectedItem() const
{
    return itemAtIndex(m_selected);
}

NSString* NSPopUpButton::titleOfSelectedItem() const
{
    NSMenuItem* item = selectedItem();
    return item ? item->title() : NSSTR("");
}

// Returns -1 with nothing selected, the same as for an item whose own tag is -1.
NSInteger NSPopUpButton::selectedTag() const
{
    NSMenuItem* item = selectedItem();
    return item ? item->tag() : -1;
}
