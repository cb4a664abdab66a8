// Menus and their items: titles, tags, enabled states, actions; shown by pop-up buttons and the menu bar.
#pragma once

#include <Foundation/NSString.h>

#include <functional>
#include <vector>

// Models a menu as an ordered list of items, each able to hold a submenu, so menus nest into a
// tree. Ownership runs downwards: a menu retains its items and an item holds its submenu, while
// the link from an item to its menu is a plain pointer. Each menu has one change handler slot, so
// setting a handler replaces the previous one.
class NSMenu;

class NSMenuItem : public NSObject {
public:
    NSMenuItem(NSString* title, SEL action, NSString* keyEquivalent);
    static NSMenuItem* separatorItem();

    NSString* title() const { return m_title; }
    void setTitle(NSString* title);
    // The key that chooses the item with the command key (control here); empty for none.
    NSString* keyEquivalent() const { return m_keyEquivalent; }
    NSInteger tag() const { return m_tag; }
    // Only stores the value, without telling the menu; the setters for target, action and
    // represented object do the same.
    void setTag(NSInteger tag) { m_tag = tag; }
    bool isEnabled() const { return m_enabled; }
    void setEnabled(bool enabled);
    NSInteger state() const { return m_state; }
    void setState(NSInteger state);
    id target() const { return m_target; }
    void setTarget(id target) { m_target = target; }
    const SEL& action() const { return m_action; }
    void setAction(SEL action) { m_action = std::move(action); }
    id representedObject() const { return m_represented; }
    // Held through an NSRef, unlike the target, so the item keeps this object alive.
    void setRepresentedObject(id object) { m_represented = object; }
    bool isSeparatorItem() const { return m_separator; }
    NSMenu* menu() const { return m_menu; }
    NSMenu* submenu() const { return m_submenu; }
    void setSubmenu(NSMenu* submenu);
    bool hasSubmenu() const { return m_submenu; }

    // AppKit's own.
    void setMenu(NSMenu* menu) { m_menu = menu; }

private:
    NSRef<NSString> m_title;
    NSRef<NSString> m_keyEquivalent;
    NSInteger m_tag = 0;
    bool m_enabled = true;
    NSInteger m_state = 0;
    id m_target = nullptr;  // not retained, as on the platform
    SEL m_action;
    NSRef<NSObject> m_represented;
    bool m_separator = false;
    // Null until setMenu is called. A retaining pointer here would form a cycle with the menu's
    // hold on its items.
    NSMenu* m_menu = nullptr;
    NSRef<NSMenu> m_submenu;
};

class NSMenu : public NSObject {
public:
    explicit NSMenu(NSString* title = nullptr);
    ~NSMenu() override;

    NSString* title() const { return m_title; }
    // The cast to a signed type means that numberOfItems() - 1 is -1 for an empty menu instead of
    // wrapping to a huge value.
    NSInteger numberOfItems() const { return NSInteger(m_items.size()); }
    NSArray* itemArray() const;
    NSMenuItem* itemAtIndex(NSInteger index) const;
    NSMenuItem* itemWithTag(NSInteger tag) const;
    NSMenuItem* itemWithTitle(NSString* title) const;
    NSInteger indexOfItem(const NSMenuItem* item) const;
    NSInteger indexOfItemWithTag(NSInteger tag) const;
    void addItem(NSMenuItem* item);
    NSMenuItem* addItemWithTitle(NSString* title, SEL action, NSString* keyEquivalent);
    void insertItem(NSMenuItem* item, NSInteger index);
    void removeItem(NSMenuItem* item);
    void removeItemAtIndex(NSInteger index);
    void removeAllItems();
    void setAutoenablesItems(bool autoenables) { m_autoenables = autoenables; }
    bool autoenablesItems() const { return m_autoenables; }

    // AppKit's own: who shows the menu hears of every change.
    void setChangeHandler(std::function<void()> handler) { m_changed = std::move(handler); }
    void itemChanged();

private:
    NSRef<NSString> m_title;
    std::vector<NSMenuItem*> m_items;  // retained
    bool m_autoenables = true;
    // Empty until a handler is set; calling an empty std::function throws, so it has to be tested
    // before the call.
    std::function<void()> m_changed;
};
