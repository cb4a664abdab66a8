// Key-value coding over a class's property table, and observing: old and new values, prior notices, removal.
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A model with two observable properties, as the programs' settings models are.
class Volume : public NSObject {
public:
    int level = 0;
    NSRef<NSString> label;

    // Key-value coding and observing find "level" and "label" through this table, so a name that
    // isn't added here is unknown to them: valueForKey on "missing" throws in the test below.
    const NSPropertyTable* propertyTable() const override
    {
        // Built on the first call and then shared by every Volume, which is why the accessors
        // receive the object as self instead of capturing one.
        static NSPropertyTable table = [] {
            NSPropertyTable made;
            made.add("level", [](NSObject* self) { return NSNumber::numberWithInt(static_cast<Volume*>(self)->level); },
                     [](NSObject* self, id value) {
                         static_cast<Volume*>(self)->level = static_cast<NSNumber*>(value)->intValue();
                     });
            // With no setter given, "label" can be read by key, but setValue on it throws.
            made.add("label", [](NSObject* self) -> id { return static_cast<Volume*>(self)->label.get(); });
            return made;
        }();
        return &table;
    }
};

// Flattens each notice into one string, so a test can compare the whole sequence, order included,
// in a single expectation.
class Recorder : public NSObject {
public:
    std::vector<std::string> seen;
    void observeValueForKeyPath(NSString* keyPath, id, NSDictionary* change, void* context) override
    {
        // A key absent from the change dictionary reads as "-", which shows which values the
        // observer's options left out.
        auto text = [change](NSString* key) {
            id value = change->objectForKey(key);
            return value ? value->description()->utf8() : std::string("-");
        };
        bool prior = change->objectForKey(NSKeyValueChangeNotificationIsPriorKey) != nullptr;
        seen.push_back(keyPath->utf8() + (prior ? " prior" : "") + " old=" + text(NSKeyValueChangeOldKey) +
                       " new=" + text(NSKeyValueChangeNewKey) + (context ? " ctx" : ""));
    }
};

TEST(KeyValueObserving, ObserversSeeOldAndNewValuesOfRegisteredProperties)
{
    NSAutoreleasePool pool;
    NSRef<Volume> volume = NSRef<Volume>::adopt(new Volume);
    NSRef<Recorder> recorder = NSRef<Recorder>::adopt(new Recorder);
    int context = 0;
    // The Initial option sends a notice during this call, before any change: it carries new=0 and
    // no old value.
    volume->addObserver(recorder, NSSTR("level"),
                        NSKeyValueObservingOptionNew | NSKeyValueObservingOptionOld | NSKeyValueObservingOptionInitial,
                        &context);
    // Prior gives two notices per change, one before and one after. Old isn't asked for, so both
    // show old=-, and no context is passed, so neither ends in " ctx".
    volume->addObserver(recorder, NSSTR("label"), NSKeyValueObservingOptionPrior | NSKeyValueObservingOptionNew);
    volume->setValue(NSNumber::numberWithInt(7), NSSTR("level"));
    EXPECT_EQ(static_cast<NSNumber*>(volume->valueForKey(NSSTR("level")))->intValue(), 7);
    // A property without a setter changes in code, which tells its observers itself.
    volume->willChangeValueForKey(NSSTR("label"));
    // The assignment must sit between the two calls: the prior notice has gone out by now, and the
    // later one reads "Loud" as the new value.
    volume->label = NSSTR("Loud");
    volume->didChangeValueForKey(NSSTR("label"));
    volume->removeObserver(recorder, NSSTR("level"));
    // Comes after the removal, so 9 must not appear among the recorded notices.
    volume->setValue(NSNumber::numberWithInt(9), NSSTR("level"));
    EXPECT_EQ(recorder->seen, (std::vector<std::string>{"level old=- new=0 ctx", "level old=0 new=7 ctx",
                                                        "label prior old=- new=-", "label old=- new=Loud"}));
    EXPECT_THROW(volume->setValue(NSSTR("x"), NSSTR("label")), NSException);
    EXPECT_THROW(volume->valueForKey(NSSTR("missing")), NSException);
    volume->removeObserver(recorder, NSSTR("label"));
}

TEST(KeyValueObserving, KeyPathsReachThroughDictionaries)
{
    NSAutoreleasePool pool;
    auto* settings = NSMutableDictionary::dictionary();
    auto* inner = NSMutableDictionary::dictionary();
    settings->setObject(inner, NSSTR("video"));
    // The path is walked one key at a time: "video" yields the inner dictionary, and "gain" is set
    // in that.
    settings->setValueForKeyPath(NSNumber::numberWithInt(3), NSSTR("video.gain"));
    EXPECT_EQ(static_cast<NSNumber*>(settings->valueForKeyPath(NSSTR("video.gain")))->intValue(), 3);
    // A missing first step gives null here, whereas an unknown key on a Volume throws.
    EXPECT_EQ(settings->valueForKeyPath(NSSTR("audio.gain")), nullptr);
}

}  // namespace
