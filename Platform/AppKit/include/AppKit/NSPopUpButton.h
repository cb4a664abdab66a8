// A pop-up button: a menu of which one item is selected; choosing an item sends its action and the button's.
#pragma once

#include <AppKit/NSControl.h>
#include <AppKit/NSMenu.h>

class QComboBox;

class NSPopUpButton : public NSControl {
public:
    explicit NSPopUpButton(NSRect frame = NSZeroRect, bool pullsDown = false);
    ~NSPopUpButton() override;

    NSMenu* menu() const { return m_menu; }
    void setMenu(NSMenu* menu);
    void addItemWithTitle(NSString* title);
    void addItemsWithTitles(NSArray* titles);
    void removeAllItems();
    void removeItemAtIndex(NSInteger index);
    NSInteger numberOfItems() const { return m_menu->numberOfItems(); }
    NSMenuItem* itemAtIndex(NSInteger index) const { return m_menu->itemAtIndex(index); }
    NSMenuItem* itemWithTitle(NSString* title) const { return m_menu->itemWithTitle(title); }
    NSMenuItem* lastItem() const { return m_menu->itemAtIndex(numberOfItems() - 1); }
    NSInteger indexOfItemWithTag(NSInteger tag) const { return m_menu->indexOfItemWithTag(tag); }

    void selectItem(NSMenuItem* item);
    void selectItemAtIndex(NSInteger index);
    // False when no item has the tag (the selection stays).
    bool selectItemWithTag(NSInteger tag);
    void selectItemWithTitle(NSString* title);
    NSMenuItem* selectedItem() const;
    NSInteger indexOfSelectedItem() const { return m_selected; }
    NSString* titleOfSelectedItem() const;
    NSInteger selectedTag() const;
    void setAutoenablesItems(bool autoenables) { m_menu->setAutoenablesItems(autoenables); }

    double doubleValue() const override { return double(m_selected); }
    void setDoubleValue(double value) override { selectItemAtIndex(NSInteger(value)); }
    NSString* stringValue() const override { return titleOfSelectedItem(); }
    // The selected item's index, as the platform's pop-up gives its bound property.
    id objectValue() const override;
    void setStringValue(NSString* value) override { selectItemWithTitle(value); }

private:
    QComboBox* combo() const;
    void rebuild();
    void chosen(int index);
    NSMenu* m_menu;  // retained
    NSInteger m_selected = -1;
    bool m_rebuilding = false;
};
