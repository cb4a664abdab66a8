// The keyboard slider driven by keys and drawn with its focus ring, the HDMI output transformer, and the
// Information page over hardware-information records.
#include "PaneFixture.h"

#include "HdmiOutputTransformer.h"
#include "InformationPage.h"
#include "KeyboardControlledSlider.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>

#include <cstring>

namespace {

// Delivers one key press straight to the view's widget. sendEvent returns once the event has been
// handled, so a caller can check the value or the first responder on its next line. Tab carries
// its character as text; other keys go with an empty text.
void key(NSView* view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, key == Qt::Key_Tab ? "\t" : QString());
    QApplication::sendEvent(view->widget(), &event);
}

TEST(KeyboardSlider, ArrowsStepOneUnitAndSendOneActionEachAlsoAtALimit)
{
    Machine::Clock::get().useVirtualTime(true);
    NSApplication::sharedApplication();
    NSRef<NSWindow> window = NSRef<NSWindow>::adopt(new NSWindow(NSMakeRect(0, 0, 300, 120), NSTitledWindowMask));
    auto* first = NSAutoreleased<KeyboardControlledSlider>(NSMakeRect(20, 70, 200, 24));
    auto* second = NSAutoreleased<KeyboardControlledSlider>(NSMakeRect(20, 20, 200, 24));
    window->contentView()->addSubview(first);
    window->contentView()->addSubview(second);
    // The two sliders form a closed key loop. Tab, Backtab, Down and Up below move along it, while
    // Left and Right change the value.
    first->setNextKeyView(second);
    second->setNextKeyView(first);
    first->setMinValue(-2);
    first->setMaxValue(2);
    first->setDoubleValue(1);
    std::vector<double> actions;
    first->setAction([&](id sender) { actions.push_back(static_cast<NSSlider*>(sender)->doubleValue()); });
    window->makeKeyAndOrderFront(nullptr);
    window->makeFirstResponder(first);
    // Starting from 1 within -2 to 2, the first Right gives 2 and the second stays there; four
    // Lefts go down to -2 and the fifth stays. Seven presses must give seven actions, the two at a
    // limit included.
    for (int k : {Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left})
        key(first, k);
    EXPECT_EQ(actions, (std::vector<double>{2, 2, 1, 0, -1, -2, -2}));
    key(first, Qt::Key_Tab);
    EXPECT_EQ(window->firstResponder(), second);
    key(second, Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(window->firstResponder(), first);
    key(first, Qt::Key_Down);
    EXPECT_EQ(window->firstResponder(), second);
    key(second, Qt::Key_Up);
    EXPECT_EQ(window->firstResponder(), first);

    // The focus ring: the focused slider's edge in the focus colour, the other's not.
    NSView* content = window->contentView();
    NSBitmapImageRep* image = content->bitmapImageRepForCachingDisplayInRect(content->bounds());
    content->cacheDisplayInRect(content->bounds(), image);
    NSColor* ring = NSColor::keyboardFocusIndicatorColor();
    // The bitmap's channels run from 0 to 255 and the colour's components from 0 to 1, hence the
    // division. The tolerance of 0.1 is about 25 of the 255 steps; alpha is not compared.
    auto isRing = [&](int x, int y) {
        NSUInteger pixel[4] = {};
        image->getPixel(pixel, x, y);
        return std::abs(double(pixel[0]) / 255 - ring->redComponent()) < 0.1 &&
               std::abs(double(pixel[1]) / 255 - ring->greenComponent()) < 0.1 &&
               std::abs(double(pixel[2]) / 255 - ring->blueComponent()) < 0.1;
    };
    // y counts down from the top in the bitmap: the first slider's top edge is at 120 - 94 = 26.
    EXPECT_TRUE(isRing(120, 26));
    // The second slider covers 20 to 44 from the bottom, so its top edge is at 120 - 44 = 76. x =
    // 120 is the middle of both sliders.
    EXPECT_FALSE(isRing(120, 76));
}

TEST(HdmiTransformer, CalibratedModeAloneGivesNo)
{
    NSRef<HdmiOutputTransformer> transformer = NSRef<HdmiOutputTransformer>::adopt(new HdmiOutputTransformer);
    // A null value must give the number 1, as modes 0 and 1 do, and not null: the result is
    // dereferenced below without a check.
    const std::pair<id, int> cases[] = {{NSNumber::numberWithInt(0), 1},
                                        {NSNumber::numberWithInt(1), 1},
                                        {NSNumber::numberWithInt(2), 0},
                                        {nullptr, 1}};
    for (const auto& [value, expected] : cases)
        EXPECT_EQ(static_cast<NSNumber*>(transformer->transformedValue(value))->intValue(), expected);
    EXPECT_FALSE(transformer->allowsReverseTransformation());
}

class InformationTest : public PaneFixture {
protected:
    // Installs a record built from the arguments, then loads a new page from it. The returned
    // pointer is borrowed from `page`, which the next call replaces, so an earlier result must not
    // be used after that.
    InformationPage* read(uint16_t device, std::array<uint8_t, 6> revisions, bool safe,
                          const char* serial = "AB123456")
    {
        std::vector<uint8_t> record(44, 0);
        // Two-byte numbers are stored low byte first: 0x8100 becomes 0x00, 0x81 here, and bytes 42
        // and 43 below read back as 0x1234.
        record[0] = uint8_t(device);
        record[1] = uint8_t(device >> 8);
        // The serial number fills at most bytes 22 to 29 and gets no terminator of its own when it
        // is eight characters long.
        std::memcpy(record.data() + 22, serial, std::min<size_t>(std::strlen(serial), 8));
        std::memcpy(record.data() + 32, revisions.data(), 6);
        record[38] = safe;
        record[39] = 1;
        record[41] = 1;
        record[42] = 0x34;
        record[43] = 0x12;
        SentSettings::fakeRecord(record);
        page = NSRef<InformationPage>::adopt(new InformationPage);
        page->getDefaultValues();
        return page;
    }
    NSRef<InformationPage> page;
};

TEST_F(InformationTest, RecordsGiveRevisionWarningAndFlags)
{
    connectPages();
    struct Case {
        uint16_t device;
        std::array<uint8_t, 6> revisions;
        bool safe;
        const char* firmware;
        const char* warning;
        bool powerCycle;
    };
    // The first three revision bytes are the ones shown, with a zero third part dropped: 1, 5, 0
    // gives "1.5". Differing triples ask for a power cycle on device 0x8100, but the same bytes on
    // 0x82E0, or a set safety flag, give the other warning.
    const Case cases[] = {
        {0x8100, {1, 5, 0, 1, 5, 0}, false, "1.5", nullptr, false},
        {0x8100, {1, 4, 2, 1, 5, 0}, false, "1.4.2", "PowerCycle", true},
        {0x82E0, {1, 4, 2, 1, 5, 0}, false, "1.4.2", "UnsupportedFirmware", false},
        {0x8100, {1, 5, 0, 1, 5, 0}, true, "1.5", "UnsupportedFirmware", false},
    };
    for (const Case& c : cases) {
        InformationPage* info = read(c.device, c.revisions, c.safe);
        EXPECT_EQ(info->firmwareRevision()->utf8(), c.firmware);
        EXPECT_EQ(info->needsPowerCycle(), c.powerCycle);
        // The table's warning is a label, not the text itself; it picks which 12 opening
        // characters are expected.
        if (c.warning)
            EXPECT_EQ(info->warningText()->utf8().substr(0, 12), std::string(c.warning) == "PowerCycle"
                                                                       ? "The firmware"
                                                                       : "The HL40 sof");
        else
            EXPECT_EQ(info->warningText(), nullptr);
        EXPECT_EQ(info->isInSafety(), c.safe);
        EXPECT_TRUE(info->isAvcCodecAvailable());
        EXPECT_TRUE(info->isQE());
        EXPECT_FALSE(info->isRackUnit());
        EXPECT_EQ(info->pciErrorCount(), 0x1234u);
        EXPECT_EQ(info->softwareVersion()->utf8(), "2.6.2.0002");
    }
    EXPECT_EQ(read(0x8100, {1, 5, 0, 1, 5, 0}, false, "ABCDEFGH")->serialNumber()->utf8(), "ABCDEFGH");
    EXPECT_EQ(page->productName()->utf8(), "Velnor HL40");
    // Clearing empties what came from the record, such as the product name, while the software
    // version stays.
    page->clear();
    EXPECT_EQ(page->productName()->utf8(), "");
    EXPECT_EQ(page->softwareVersion()->utf8(), "2.6.2.0002");
}

}  // namespace
