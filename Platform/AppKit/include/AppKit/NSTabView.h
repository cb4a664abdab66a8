// Tab views: items with a label and a view, added and removed while the window shows them.
#pragma once

#include <AppKit/NSView.h>

class NSTabView;
class QTabWidget;

class NSTabViewItem : public NSObject {
public:
    explicit NSTabViewItem(id identifier = nullptr);
    ~NSTabViewItem() override;
    id identifier() const { return m_identifier; }
    NSString* label() const { return m_label; }
    void setLabel(NSString* label);
    NSView* view() const { return m_view; }
    void setView(NSView* view);
    NSTabView* tabView() const { return m_tabView; }

    // AppKit's own.
    void setTabView(NSTabView* tabView) { m_tabView = tabView; }
    QWidget* page() const { return m_page; }

private:
    NSRef<NSObject> m_identifier;
    NSRef<NSString> m_label;
    NSRef<NSView> m_view;
    NSTabView* m_tabView = nullptr;
    QWidget* m_page;  // Qt's page, owned by the tab widget while the item is in one
};

class NSTabViewDelegate {
public:
    virtual ~NSTabViewDelegate() = default;
    virtual void tabViewDidSelectTabViewItem(NSTabView* tabView, NSTabViewItem* item) {}
};

class NSTabView : public NSView {
public:
    explicit NSTabView(NSRect frame = NSZeroRect);
    ~NSTabView() override;

    void addTabViewItem(NSTabViewItem* item);
    void insertTabViewItem(NSTabViewItem* item, NSInteger index);
    void removeTabViewItem(NSTabViewItem* item);
    NSArray* tabViewItems() const;
    NSInteger numberOfTabViewItems() const { return NSInteger(m_items.size()); }
    NSTabViewItem* tabViewItemAtIndex(NSInteger index) const;
    NSInteger indexOfTabViewItem(const NSTabViewItem* item) const;
    NSInteger indexOfTabViewItemWithIdentifier(id identifier) const;
    void selectTabViewItem(NSTabViewItem* item);
    void selectTabViewItemAtIndex(NSInteger index);
    NSTabViewItem* selectedTabViewItem() const;
    void setDelegate(NSTabViewDelegate* delegate) { m_delegate = delegate; }
    bool isFlipped() const override { return true; }
    // A key view by its tab bar, where the left and right arrow keys choose the page.
    bool acceptsFirstResponder() override { return numberOfTabViewItems() > 0; }
    // Ctrl+Tab and Ctrl+PageDown show the next page from anywhere in the window, Ctrl+Shift+Tab and Ctrl+PageUp the
    // previous, round from the last to the first; the tab bar then has the keys.
    bool performKeyEquivalent(NSEvent* event) override;

    // AppKit's own: an item's view changed.
    void itemViewChanged(NSTabViewItem* item, NSView* old);

private:
    QTabWidget* tabs() const;
    void placeItemView(NSTabViewItem* item);
    std::vector<NSTabViewItem*> m_items;  // retained
    NSTabViewDelegate* m_delegate = nullptr;
    bool m_changing = false;
};
