// The registry of named value transformers and the built-in ones.
#include <Foundation/NSValueTransformer.h>

#include <Foundation/NSArray.h>
#include <Foundation/NSException.h>
#include <Foundation/NSString.h>
#include <Foundation/NSValue.h>

#include <map>
#include <mutex>

// Keeps a process-wide map from names to value transformers, filled with three built-in ones at
// first use. Lookups, changes and listings go through registry() and hold its mutex. The base
// class passes values through unchanged, and its reverse direction reuses transformedValue() after
// asking allowsReverseTransformation().
NSString* const NSNegateBooleanTransformerName = NSSTR("NSNegateBoolean");
NSString* const NSIsNilTransformerName = NSSTR("NSIsNil");
NSString* const NSIsNotNilTransformerName = NSSTR("NSIsNotNil");

namespace {

class NegateBoolean : public NSValueTransformer {
public:
    id transformedValue(id value) override
    {
        // Null and objects that are not numbers count as false, so they give true.
        auto* number = dynamic_cast<NSNumber*>(value);
        return NSNumber::numberWithBool(!(number && number->boolValue()));
    }
    // Negation undoes itself, so the forward direction serves for both.
    id reverseTransformedValue(id value) override { return transformedValue(value); }
};

class IsNil : public NSValueTransformer {
public:
    explicit IsNil(bool negated) : m_negated(negated) {}
    // The inequality works as an exclusive or: for null, IsNil(false) gives true != false, which
    // is true, and IsNil(true) gives true != true, which is false.
    id transformedValue(id value) override { return NSNumber::numberWithBool((value == nullptr) != m_negated); }
    // Makes the inherited reverseTransformedValue() raise, since the original value cannot be
    // recovered from a boolean.
    bool allowsReverseTransformation() const override { return false; }

private:
    bool m_negated;
};

struct Registry {
    std::mutex mutex;
    std::map<std::string, NSRef<NSValueTransformer>> byName;
    Registry()
    {
        byName[NSNegateBooleanTransformerName->utf8()] = NSRef<NSValueTransformer>::adopt(new NegateBoolean);
        byName[NSIsNilTransformerName->utf8()] = NSRef<NSValueTransformer>::adopt(new IsNil(false));
        byName[NSIsNotNilTransformerName->utf8()] = NSRef<NSValueTransformer>::adopt(new IsNil(true));
    }
};

Registry& registry()
{
    // Never deleted, so that transformers can still be looked up while static objects are
    // destroyed at exit. The language makes the first call safe across threads.
    static Registry* instance = new Registry;
    return *instance;
}

}  // namespace

void NSValueTransformer::setValueTransformer(NSValueTransformer* transformer, NSString* name)
{
    if (!name)
        return;
    Registry& transformers = registry();
    std::lock_guard<std::mutex> hold(transformers.mutex);
    // A transformer replaces the one under the same name, built-in ones included; null removes the
    // name, and removing an unknown name does nothing.
    if (transformer)
        transformers.byName[name->utf8()] = transformer;
    else
        transformers.byName.erase(name->utf8());
}

NSValueTransformer* NSValueTransformer::valueTransformerForName(NSString* name)
{
    if (!name)
        return nullptr;
    Registry& transformers = registry();
    std::lock_guard<std::mutex> hold(transformers.mutex);
    auto found = transformers.byName.find(name->utf8());
    if (found == transformers.byName.end())
        return nullptr;
    // The caller may use it after another thread replaced the name.
    found->second->retain()->autorelease();
    return found->second.get();
}

NSArray* NSValueTransformer::valueTransformerNames()
{
    Registry& transformers = registry();
    std::lock_guard<std::mutex> hold(transformers.mutex);
    auto* names = NSMutableArray::array();
    // The map is ordered by key, so the names come out sorted by their UTF-8 bytes.
    for (const auto& entry : transformers.byName)
        names->addObject(NSString::string(entry.first));
    return names;
}

id NSValueTransformer::transformedValue(id value)
{
    return value;
}

id NSValueTransformer::reverseTransformedValue(id value)
{
    // A subclass whose inverse differs from its forward direction must override this method, as
    // the default applies the forward one again.
    if (!allowsReverseTransformation())
        NSException::raise(NSInternalInconsistencyException, "%s does not allow reverse transformation",
                           className().c_str());
    return transformedValue(value);
}
