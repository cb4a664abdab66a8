// Menus and their items; whoever shows a menu is told of each change and redraws it.
#include <AppKit/NSMenu.h>

#include <Foundation/NSArray.h>

// Keeps an ordered list of items for a menu and reports changes through one handler. An item
// points back to its menu while it is in one, and its setters for title, enabling and state use
// that pointer to reach itemChanged, as do insertion and removal. The menu holds a reference to
// each item from insertion until removal or its own end. Missing strings become empty ones, so a
// title can be compared without a null check.
NSMenuItem::NSMenuItem(NSString* title, SEL action, NSString* keyEquivalent)
    : m_title(title ? title : NSSTR("")), m_keyEquivalent(keyEquivalent ? keyEquivalent : NSSTR("")),
      m_action(std::move(action))
{
}

NSMenuItem* NSMenuItem::separatorItem()
{
    // The null strings become empty in the constructor, and the item is disabled as well as
    // marked.
    NSMenuItem* item = NSAutoreleased<NSMenuItem>(nullptr, nullptr, nullptr);
    item->m_separator = true;
    item->m_enabled = false;
    return item;
}

void NSMenuItem::setTitle(NSString* title)
{
    m_title = title ? title : NSSTR("");
    if (m_menu)
        m_menu->itemChanged();
}

void NSMenuItem::setEnabled(bool enabled)
{
    m_enabled = enabled;
    if (m_menu)
        m_menu->itemChanged();
}

void NSMenuItem::setState(NSInteger state)
{
    m_state = state;
    if (m_menu)
        m_menu->itemChanged();
}

void NSMenuItem::setSubmenu(NSMenu* submenu)
{
    m_submenu = submenu;
}

NSMenu::NSMenu(NSString* title) : m_title(title ? title : NSSTR("")) {}

NSMenu::~NSMenu()
{
    for (NSMenuItem* item : m_items) {
        // An item that someone else retains outlives the menu, so its back pointer is cleared
        // before the menu's reference goes.
        item->setMenu(nullptr);
        item->release();
    }
}

NSArray* NSMenu::itemArray() const
{
    // A new array for each call: changing it leaves the menu as it was.
    NSMutableArray* items = NSMutableArray::array();
    for (NSMenuItem* item : m_items)
        items->addObject(item);
    return items;
}

NSMenuItem* NSMenu::itemAtIndex(NSInteger index) const
{
    return index >= 0 && index < numberOfItems() ? m_items[size_t(index)] : nullptr;
}

NSMenuItem* NSMenu::itemWithTag(NSInteger tag) const
{
    NSInteger index = indexOfItemWithTag(tag);
    return index < 0 ? nullptr : m_items[size_t(index)];
}

NSMenuItem* NSMenu::itemWithTitle(NSString* title) const
{
    for (NSMenuItem* item : m_items) {
        // The first match wins, and a null title matches nothing.
        if (title && item->title()->isEqualToString(title))
            return item;
    }
    return nullptr;
}

NSInteger NSMenu::indexOfItem(const NSMenuItem* item) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i] == item)
            return NSInteger(i);
    }
    return -1;
}

// The lowest index with the tag, or -1, which itemWithTag turns into null.
NSInteger NSMenu::indexOfItemWithTag(NSInteger tag) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->tag() == tag)
            return NSInteger(i);
    }
    return -1;
}

void NSMenu::addItem(NSMenuItem* item)
{
    insertItem(item, numberOfItems());
}

NSMenuItem* NSMenu::addItemWithTitle(NSString* title, SEL action, NSString* keyEquivalent)
{
    // The item is autoreleased; the reference that keeps it is the one insertItem takes.
    NSMenuItem* item = NSAutoreleased<NSMenuItem>(title, std::move(action), keyEquivalent);
    addItem(item);
    return item;
}

// An item belongs to one menu at a time, as on the platform: inserting one that is elsewhere is refused.
void NSMenu::insertItem(NSMenuItem* item, NSInteger index)
{
    // An index equal to the count is valid and appends, which is how addItem uses it.
    if (!item || item->menu() || index < 0 || index > numberOfItems())
        return;
    item->retain();
    item->setMenu(this);
    m_items.insert(m_items.begin() + index, item);
    itemChanged();
}

void NSMenu::removeItem(NSMenuItem* item)
{
    // An item of another menu has index -1 here, which removeItemAtIndex ignores.
    removeItemAtIndex(indexOfItem(item));
}

void NSMenu::removeItemAtIndex(NSInteger index)
{
    if (index < 0 || index >= numberOfItems())
        return;
    NSMenuItem* item = m_items[size_t(index)];
    m_items.erase(m_items.begin() + index);
    // The item leaves the list and loses its back pointer before the release, which may destroy
    // it. The handler runs last, so it sees the menu without the item.
    item->setMenu(nullptr);
    item->release();
    itemChanged();
}

void NSMenu::removeAllItems()
{
    // Removed from the end so that no item has to shift; the handler runs once for each item.
    while (!m_items.empty())
        removeItemAtIndex(numberOfItems() - 1);
}

void NSMenu::itemChanged()
{
    if (m_changed)
        m_changed();
}
