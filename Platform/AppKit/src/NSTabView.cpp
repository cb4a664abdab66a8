// Tab views over QTabWidget: each item's view is a subview of the tab view, shown on its item's page.
#include <AppKit/NSTabView.h>

#include <AppKit/NSWindow.h>
#include <Foundation/NSArray.h>

#include <QTabWidget>

#include <QResizeEvent>

#include <algorithm>

namespace {

// The page a key moves to from anywhere in the window, as steps forward or back: Ctrl+Tab and Ctrl+PageDown the
// next, Ctrl+Shift+Tab and Ctrl+PageUp the previous (the Linux control key stands where the Mac's command key is).
int pageStepOf(NSEvent* event)
{
    const NSEventModifierFlags flags = event->modifierFlags();
    std::u16string characters = event->characters()->utf16();
    if (!(flags & NSCommandKeyMask) || (flags & NSAlternateKeyMask) || characters.size() != 1)
        return 0;
    switch (characters[0]) {
    case NSTabCharacter: return flags & NSShiftKeyMask ? -1 : 1;
    case NSBackTabCharacter: return -1;
    case NSPageDownFunctionKey: return 1;
    case NSPageUpFunctionKey: return -1;
    default: return 0;
    }
}

// A tab's page: its item's view fills it.
class PageWidget : public QWidget {
public:
    explicit PageWidget(NSTabViewItem* item) : m_item(item) {}

protected:
    void resizeEvent(QResizeEvent* event) override
    {
        QWidget::resizeEvent(event);
        if (NSView* view = m_item->view(); view && view->superview())
            view->setFrameSize(NSMakeSize(width(), height()));
    }

private:
    NSTabViewItem* m_item;
};

}  // namespace

NSTabViewItem::NSTabViewItem(id identifier)
    : m_identifier(identifier), m_label(NSSTR("")), m_page(new PageWidget(this))
{
}

NSTabViewItem::~NSTabViewItem()
{
    if (!m_page->parentWidget())
        delete m_page;
}

void NSTabViewItem::setLabel(NSString* label)
{
    m_label = label ? label : NSSTR("");
    if (m_tabView)
        m_tabView->itemViewChanged(this, m_view);
}

void NSTabViewItem::setView(NSView* view)
{
    NSRef<NSView> old = m_view;
    m_view = view;
    if (m_tabView)
        m_tabView->itemViewChanged(this, old);
}

NSTabView::NSTabView(NSRect frame) : NSView(frame, new QTabWidget)
{
    QObject::connect(tabs(), &QTabWidget::currentChanged, [this](int index) {
        if (!m_changing && m_delegate && index >= 0)
            m_delegate->tabViewDidSelectTabViewItem(this, tabViewItemAtIndex(index));
    });
}

NSTabView::~NSTabView()
{
    for (NSTabViewItem* item : m_items) {
        item->setTabView(nullptr);
        item->page()->setParent(nullptr);
        item->release();
    }
}

QTabWidget* NSTabView::tabs() const
{
    return static_cast<QTabWidget*>(widget());
}

// The view joins the tab view as a subview (so it has the window and the responder chain), on the page's widget.
void NSTabView::placeItemView(NSTabViewItem* item)
{
    NSView* view = item->view();
    if (!view)
        return;
    addSubview(view);
    view->widget()->setParent(item->page());
    view->setFrame(NSMakeRect(0, 0, item->page()->width(), item->page()->height()));
    view->widget()->setVisible(!view->isHidden());
}

void NSTabView::addTabViewItem(NSTabViewItem* item)
{
    insertTabViewItem(item, numberOfTabViewItems());
}

void NSTabView::insertTabViewItem(NSTabViewItem* item, NSInteger index)
{
    if (!item || item->tabView() || index < 0 || index > numberOfTabViewItems())
        return;
    item->retain();
    item->setTabView(this);
    m_items.insert(m_items.begin() + index, item);
    m_changing = true;
    tabs()->insertTab(int(index), item->page(), QString::fromStdString(item->label()->utf8()));
    m_changing = false;
    placeItemView(item);
}

void NSTabView::removeTabViewItem(NSTabViewItem* item)
{
    NSInteger index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    m_changing = true;
    tabs()->removeTab(int(index));
    m_changing = false;
    item->page()->setParent(nullptr);
    if (item->view())
        item->view()->removeFromSuperview();
    m_items.erase(m_items.begin() + index);
    item->setTabView(nullptr);
    item->release();
}

void NSTabView::itemViewChanged(NSTabViewItem* item, NSView* old)
{
    NSInteger index = indexOfTabViewItem(item);
    if (index < 0)
        return;
    tabs()->setTabText(int(index), QString::fromStdString(item->label()->utf8()));
    if (old == item->view())
        return;
    if (old)
        old->removeFromSuperview();
    placeItemView(item);
}

NSArray* NSTabView::tabViewItems() const
{
    NSMutableArray* items = NSMutableArray::array();
    for (NSTabViewItem* item : m_items)
        items->addObject(item);
    return items;
}

NSTabViewItem* NSTabView::tabViewItemAtIndex(NSInteger index) const
{
    return index >= 0 && index < numberOfTabViewItems() ? m_items[size_t(index)] : nullptr;
}

NSInteger NSTabView::indexOfTabViewItem(const NSTabViewItem* item) const
{
    auto found = std::find(m_items.begin(), m_items.end(), item);
    return found == m_items.end() ? -1 : NSInteger(found - m_items.begin());
}

NSInteger NSTabView::indexOfTabViewItemWithIdentifier(id identifier) const
{
    for (size_t i = 0; i < m_items.size(); ++i) {
        id own = m_items[i]->identifier();
        if (own == identifier || (own && own->isEqual(identifier)))
            return NSInteger(i);
    }
    return -1;
}

void NSTabView::selectTabViewItem(NSTabViewItem* item)
{
    selectTabViewItemAtIndex(indexOfTabViewItem(item));
}

void NSTabView::selectTabViewItemAtIndex(NSInteger index)
{
    if (index >= 0 && index < numberOfTabViewItems())
        tabs()->setCurrentIndex(int(index));
}

NSTabViewItem* NSTabView::selectedTabViewItem() const
{
    return tabViewItemAtIndex(tabs()->currentIndex());
}

// Only the page in front offers the key to its views: a default button on a page behind takes no Return.
bool NSTabView::performKeyEquivalent(NSEvent* event)
{
    NSTabViewItem* shown = selectedTabViewItem();
    if (shown && shown->view() && !shown->view()->isHidden() && shown->view()->performKeyEquivalent(event))
        return true;
    const int step = pageStepOf(event);
    const NSInteger count = numberOfTabViewItems();
    if (!step || count < 2)
        return false;
    selectTabViewItemAtIndex((tabs()->currentIndex() + step + count) % count);
    // The keys go to the tab bar, so that Tab goes on into the page shown and the arrow keys move on from it.
    if (window())
        window()->makeFirstResponder(this);
    return true;
}
