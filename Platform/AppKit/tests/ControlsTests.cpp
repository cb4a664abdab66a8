// Controls over Qt's widgets: pop-up menus with tags, tab views losing and gaining items, bindings, check boxes.
#include "AppKitTestSupport.h"

#include <AppKit/AppKit.h>
#include <Foundation/NSValueTransformer.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

namespace {

// Follows a selection both ways: from the program by tag to the combo box, and from the combo box
// back to the item's action.
TEST(Controls, PopUpSelectsByTagAndSendsTheItemsAction)
{
    AppKitTest::application();
    NSRef<NSPopUpButton> popUp = NSRef<NSPopUpButton>::adopt(new NSPopUpButton(NSMakeRect(0, 0, 120, 24)));
    std::vector<NSInteger> sent;
    for (NSInteger tag : {10, 20, 30}) {
        NSMenuItem* item = popUp->menu()->addItemWithTitle(NSString::stringWithFormat("Item %ld", tag),
                                                           [&sent, tag](id) { sent.push_back(tag); }, nullptr);
        item->setTag(tag);
    }
    // Disables the item with tag 20. The combo box's model must show that below, since Qt takes
    // the enabled state from the model's flags.
    popUp->itemAtIndex(1)->setEnabled(false);
    // Tag 30 belongs to the third item, so the selected index becomes 2.
    EXPECT_TRUE(popUp->selectItemWithTag(30));
    EXPECT_EQ(popUp->indexOfSelectedItem(), 2);
    EXPECT_FALSE(popUp->selectItemWithTag(99));
    EXPECT_EQ(popUp->selectedTag(), 30);  // the selection stays
    auto* combo = static_cast<QComboBox*>(popUp->widget());
    EXPECT_EQ(combo->currentText().toStdString(), "Item 30");
    EXPECT_FALSE(combo->model()->flags(combo->model()->index(1, 0)) & Qt::ItemIsEnabled);
    // Qt emits activated for a person's choice, not for a change made by the program. Emitting it
    // by hand does not move the combo box's own index, so the title checked below shows that the
    // pop-up took the index from the signal.
    Q_EMIT combo->activated(0);  // a person chooses the first item
    // A single entry also shows that selecting tag 30 from the program sent no action.
    EXPECT_EQ(sent, std::vector<NSInteger>{10});
    EXPECT_EQ(popUp->titleOfSelectedItem()->utf8(), "Item 10");
    // Removed from the menu, not from the combo box: the count of 2 shows that the widget follows
    // its menu.
    popUp->menu()->removeItemAtIndex(0);
    EXPECT_EQ(combo->count(), 2);
}

TEST(Controls, TabViewRemovesAndAddsItemsKeepingTheirViewsInTheWindow)
{
    AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 200), NSTitledWindowMask));
    NSRef<NSTabView> tabs = NSRef<NSTabView>::adopt(new NSTabView(NSMakeRect(0, 0, 300, 200)));
    window->contentView()->addSubview(tabs);
    // These references keep each item and its view alive while the tab view does not hold them.
    std::vector<NSRef<NSTabViewItem>> items;
    for (const char* label : {"Information", "General", "Genlock"}) {
        items.push_back(NSRef<NSTabViewItem>::adopt(new NSTabViewItem(NSString::string(label))));
        items.back()->setLabel(NSString::string(label));
        items.back()->setView(NSAutoreleased<NSView>(NSMakeRect(0, 0, 10, 10)));
        tabs->addTabViewItem(items.back());
    }
    tabs->removeTabViewItem(items[1]);
    EXPECT_EQ(tabs->numberOfTabViewItems(), 2);
    // A removed item's view must leave the window too, although the item still refers to it.
    EXPECT_FALSE(items[1]->view()->window());
    // Back at its old place, which restores the order Information, General, Genlock. Index 2 is
    // therefore Genlock again when it is selected below.
    tabs->insertTabViewItem(items[1], 1);
    EXPECT_EQ(tabs->indexOfTabViewItemWithIdentifier(NSSTR("General")), 1);
    EXPECT_EQ(items[1]->view()->window(), window.get());
    tabs->selectTabViewItemAtIndex(2);
    EXPECT_EQ(tabs->selectedTabViewItem(), items[2].get());
    auto* qt = static_cast<QTabWidget*>(tabs->widget());
    // Qt's own tabs must have the same order as the items.
    EXPECT_EQ(qt->tabText(1).toStdString(), "General");
}

// An observable model with one property, as a program's settings page has.
class Model : public NSObject {
public:
    // Held as a plain object, so that one test can store a fraction in it and another a boolean.
    NSRef<NSObject> level = NSNumber::numberWithDouble(0.25);
    const NSPropertyTable* propertyTable() const override
    {
        // One table serves all models, so the accessors get the object as an argument. The comma
        // expression adds the property while `filled` is initialised, which happens once, and
        // later calls find the table ready.
        static NSPropertyTable table;
        static bool filled = (table.add("level", [](NSObject* self) -> id { return static_cast<Model*>(self)->level; },
                                        [](NSObject* self, id value) { static_cast<Model*>(self)->level = value; }),
                              true);
        (void)filled;
        return &table;
    }
};

TEST(Controls, SliderBoundToAPropertyFollowsItAndSetsIt)
{
    AppKitTest::application();
    NSRef<Model> model = NSRef<Model>::adopt(new Model);
    NSRef<NSSlider> slider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(0, 0, 100, 20)));
    slider->bind(NSSTR("value"), model, NSSTR("level"), nullptr);
    // Binding alone brings the property's value into the slider, before anything changes.
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.25);
    // The model is changed by key and the slider is not touched, so the new value can only come
    // through the binding.
    model->setValue(NSNumber::numberWithDouble(0.75), NSSTR("level"));
    EXPECT_DOUBLE_EQ(slider->doubleValue(), 0.75);
    slider->moveLeft(nullptr);  // a person steps it down by a twentieth
    // The other direction: a twentieth of the range from 0 to 1 is 0.05, and 0.75 less 0.05 gives
    // 0.70 in the model.
    EXPECT_DOUBLE_EQ(static_cast<NSNumber*>(model->valueForKey(NSSTR("level")))->doubleValue(), 0.70);
    slider->unbind(NSSTR("value"));
}

// Draws nothing and keeps the rectangles the slider passes, with the enabled state the cell had
// when its knob was drawn.
class RecordingSliderCell : public NSSliderCell {
public:
    void drawBarInside(NSRect rect, bool) override { bar = rect; }
    void drawKnob(NSRect rect) override
    {
        knob = rect;
        enabledWhenDrawn = isEnabled();
    }
    NSRect bar = NSZeroRect, knob = NSZeroRect;
    bool enabledWhenDrawn = false;
};

TEST(Controls, SliderWithACellOfItsOwnDrawsThroughIt)
{
    AppKitTest::application();
    NSRef<NSSlider> slider = NSRef<NSSlider>::adopt(new NSSlider(NSMakeRect(0, 0, 112, 20)));
    NSRef<RecordingSliderCell> cell = NSRef<RecordingSliderCell>::adopt(new RecordingSliderCell);
    slider->setCell(cell);
    // The top of the default range, which puts the knob at its right end.
    slider->setDoubleValue(1);
    slider->setEnabled(false);
    NSBitmapImageRep* rep = slider->bitmapImageRepForCachingDisplayInRect(slider->bounds());
    // Draws into the bitmap, so the cell is called without a window on screen.
    slider->cacheDisplayInRect(slider->bounds(), rep);
    EXPECT_TRUE(NSEqualRects(cell->bar, slider->bounds()));
    EXPECT_TRUE(NSEqualRects(cell->knob, slider->knobRect()));
    // The slider is 112 wide, so a knob at 100 has the last 12 for itself. This also proves that
    // drawKnob ran, which the enabled flag cannot do, as it starts out false.
    EXPECT_EQ(cell->knob.origin.x, 100);
    EXPECT_FALSE(cell->enabledWhenDrawn);
    // Drops the slider while the test still holds the cell. The cell must then forget its control
    // and not keep a pointer to a deleted one.
    slider = nullptr;
    EXPECT_EQ(cell->controlView(), nullptr);
}

TEST(Controls, ButtonWhoseTypeChangedBeforeItsWindowShowedIsShownWithIt)
{
    AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 200, 100), NSTitledWindowMask));
    NSRef<NSButton> toggle = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(10, 10, 80, 30)));
    window->contentView()->addSubview(toggle);
    // The order matters: the button is already in the window, and the window is not yet shown. The
    // widget is asked for only after showing, so the check holds for whichever widget the button
    // has by then.
    toggle->setButtonType(NSPushOnPushOffButton);
    window->makeKeyAndOrderFront(nullptr);
    EXPECT_TRUE(toggle->widget()->isVisible());
    window->close();
}

TEST(Controls, BindingThroughANamedTransformerShowsAndSetsTheTransformedValue)
{
    AppKitTest::application();
    NSRef<Model> model = NSRef<Model>::adopt(new Model);
    // Stored as true, so the negating transformer must show the box as off.
    model->setValue(NSNumber::numberWithBool(true), NSSTR("level"));
    NSRef<NSButton> box = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(0, 0, 100, 20)));
    box->setButtonType(NSSwitchButton);
    box->bind(NSSTR("value"), model, NSSTR("level"),
              NSDictionary::dictionaryWithObjectsAndKeys({{NSValueTransformerNameBindingOption, NSNegateBooleanTransformerName}}));
    EXPECT_EQ(box->state(), NSOffState);
    box->performClick(nullptr);  // on: the property becomes false
    // The click turns the box on, and the transformer must be applied in this direction too: on is
    // stored as false.
    EXPECT_FALSE(static_cast<NSNumber*>(model->valueForKey(NSSTR("level")))->boolValue());
    box->unbind(NSSTR("value"));
}

TEST(Controls, CheckBoxTogglesOnClickAndReportsItsState)
{
    AppKitTest::application();
    NSRef<NSButton> box = NSRef<NSButton>::adopt(new NSButton(NSMakeRect(0, 0, 100, 20)));
    box->setButtonType(NSSwitchButton);
    box->setTitle(NSSTR("Enable"));
    int actions = 0;
    box->setAction([&](id) { ++actions; });
    box->performClick(nullptr);
    EXPECT_EQ(box->state(), NSOnState);
    box->performClick(nullptr);
    EXPECT_EQ(box->state(), NSOffState);
    // One action for each click, counted before the state is set from the program.
    EXPECT_EQ(actions, 2);
    // The clicks above went only between on and off; the mixed state is set directly.
    box->setState(NSMixedState);
    EXPECT_EQ(box->state(), NSMixedState);
}

TEST(Controls, LabelTruncatingInTheMiddleShowsBothEndsAndKeepsItsValueWhole)
{
    AppKitTest::application();
    NSTextField* label = NSTextField::labelWithString(NSSTR(""));
    label->setFrame(NSMakeRect(0, 0, 120, 18));
    // Frame and truncation are set while the label is empty, so the path set afterwards has to be
    // shortened as it arrives.
    label->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    const std::string path = "/home/someone/Movies/a folder with a long name/another one/clip.mov";
    label->setStringValue(NSString::string(path));
    label->setToolTip(NSString::string(path));
    EXPECT_EQ(label->stringValue()->utf8(), path);
    EXPECT_EQ(label->toolTip()->utf8(), path);
    // The line edit holds the shortened text, while stringValue above still gives the whole path.
    QString shown = static_cast<QLineEdit*>(label->widget())->text();
    // 0x2026 is the ellipsis character. With "/h" before it and ".mov" after it, the cut lies in
    // the middle.
    EXPECT_TRUE(shown.startsWith("/h") && shown.endsWith(".mov") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    // Measured in the widget's own font against the frame's width of 120.
    EXPECT_LE(static_cast<QLineEdit*>(label->widget())->fontMetrics().horizontalAdvance(shown), 120);
}

// A label too long for its frame shows its start, cut at the right, as the platform's do; a wrapping one shows all
// of it on the lines its width makes, the size sizeThatFits gives.
TEST(Controls, ALongLabelShowsItsStartAndAWrappingOneItsWholeText)
{
    AppKitTest::application();
    auto drawn = [](NSTextField* label, NSRect frame) {
        label->setFrame(frame);
        NSBitmapImageRep* rep = label->bitmapImageRepForCachingDisplayInRect(label->bounds());
        label->cacheDisplayInRect(label->bounds(), rep);
        // A copy of its own, so that the picture does not depend on the bitmap it was drawn into.
        return rep->image().copy();
    };
    const std::string line = "The firmware is being updated: the updater quits when the update is done.";
    NSTextField* cut = NSTextField::labelWithString(NSString::string(line));
    NSTextField* start = NSTextField::labelWithString(NSSTR("The firmware"));
    const NSRect frame = NSMakeRect(0, 0, 240, 20);
    const NSSize oneLine = cut->sizeThatFits(frame.size);
    // Were the line to fit, nothing would be cut and the comparison below would prove nothing.
    ASSERT_GT(oneLine.width, frame.size.width) << "the line must be too long for the frame";
    // Both texts begin with the same words, so their first 60 pixels must match if the long one is
    // cut at the right. A centred or right-aligned line would show other letters there.
    EXPECT_EQ(drawn(cut, frame).copy(0, 0, 60, 20), drawn(start, frame).copy(0, 0, 60, 20));

    NSTextField* wrapped = NSTextField::wrappingLabelWithString(NSString::string(line));
    const NSSize needed = wrapped->sizeThatFits(frame.size);
    EXPECT_LE(needed.width, frame.size.width);
    // More than one and a half lines means at least two, without relying on the exact line
    // spacing.
    EXPECT_GT(needed.height, 1.5 * oneLine.height);
    const QImage lines = drawn(wrapped, NSMakeRect(0, 0, frame.size.width, needed.height));
    bool secondLineInked = false;
    // Starts below the first line's height, so that only text on later lines counts. A pixel is
    // ink when it is more than half opaque, which leaves out faint edges.
    for (int y = int(oneLine.height); y < lines.height(); ++y) {
        for (int x = 0; x < lines.width(); ++x)
            secondLineInked |= qAlpha(lines.pixel(x, y)) > 128;
    }
    EXPECT_TRUE(secondLineInked) << "the text goes on below its first line";
    EXPECT_EQ(wrapped->stringValue()->utf8(), line);
}

// Editable, it shows the whole text while it has the keys and both ends again once the keys leave, with what was
// typed as its value.
TEST(Controls, EditableFieldTruncatingInTheMiddleShowsItsWholeTextWhileEdited)
{
    AppKitTest::application();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 80), NSTitledWindowMask));
    auto* field = NSAutoreleased<NSTextField>(NSMakeRect(10, 40, 120, 22));
    auto* other = NSAutoreleased<NSTextField>(NSMakeRect(10, 10, 120, 22));
    window->contentView()->addSubview(field);
    window->contentView()->addSubview(other);
    field->setLineBreakMode(NSLineBreakByTruncatingMiddle);
    const std::string path = "/home/someone/Movies/a folder with a long name/another one/clip";
    field->setStringValue(NSString::string(path));
    window->makeKeyAndOrderFront(nullptr);
    auto* edit = static_cast<QLineEdit*>(field->widget());
    // Several rounds, because handling one event may post others, as a change of focus does.
    auto settle = [] {
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
    };
    // The keys go to the other field first, so the test begins with the path shortened, whichever
    // field the window chose when it was shown.
    window->makeFirstResponder(other);
    settle();
    EXPECT_TRUE(edit->text().contains(QChar(0x2026))) << edit->text().toStdString();

    window->makeFirstResponder(field);
    settle();
    EXPECT_EQ(edit->text().toStdString(), path);
    // Moves the cursor to the end and drops any selection, so that the insertion adds to the path
    // and does not replace it.
    edit->end(false);
    edit->insert(".mov");
    window->makeFirstResponder(other);
    settle();
    // The value must be the whole path with the ending. Had the shortened text been taken as the
    // value, the ellipsis would be in it.
    EXPECT_EQ(field->stringValue()->utf8(), path + ".mov");
    QString shown = edit->text();
    EXPECT_TRUE(shown.startsWith("/h") && shown.endsWith(".mov") && shown.contains(QChar(0x2026)))
        << shown.toStdString();
    window->orderOut(nullptr);
}

// A short message over a sentence of informative text: the sentence stays on one line, not wrapped into a column
// the message's width.
TEST(Controls, AlertGivesItsInformativeTextTheWidthOfItsLine)
{
    AppKitTest::application();
    NSAutoreleasePool pool;  // the alert goes with the test, while the application still lives
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 600, 300), NSTitledWindowMask));
    window->makeKeyAndOrderFront(nullptr);
    NSAlert* alert = NSAlert::alertWithMessageText(NSSTR("Updater"), nullptr, nullptr, nullptr, "%s",
                                                   "The firmware for your video hardware is already up-to-date.");
    // Zero stands for no answer yet, and the loop after the click runs on it. The handler writes
    // to this local variable, so the alert has to be answered before the test ends.
    NSModalResponse answer = 0;
    alert->beginSheetModalForWindow(window, [&answer](NSModalResponse response) { answer = response; });
    // The sheet does not hold up the caller, so the test serves the events that bring it on
    // screen.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_TRUE(box);
    // The name Qt itself gives the label with the informative text, which QMessageBox offers no
    // accessor for.
    auto* informative = box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"));
    ASSERT_TRUE(informative);
    // At 2000 pixels the sentence fits on one line. The same height at the label's real width
    // means that it is not wrapped there either.
    EXPECT_EQ(informative->heightForWidth(informative->width()), informative->heightForWidth(2000))
        << "wrapped at " << informative->width() << " pixels";
    box->buttons().front()->click();
    // Ends as soon as the answer arrives, or after five rounds, when the check below fails instead
    // of the test hanging.
    for (int i = 0; i < 5 && !answer; ++i)
        QApplication::processEvents();
    EXPECT_EQ(answer, NSAlertDefaultReturn);
    window->orderOut(nullptr);
}

}  // namespace
