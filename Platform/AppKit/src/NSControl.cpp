// Controls: target and action, the value in its forms, and bindings of the value to observable properties.
#include <AppKit/NSControl.h>

#include <AppKit/NSFont.h>
#include <Foundation/NSDictionary.h>
#include <Foundation/NSValue.h>
#include <Foundation/NSValueTransformer.h>

#include <QFont>
#include <QWidget>

#include <cstdlib>

// Keeps a control's value in step with properties of other objects and sends its action. Binding
// records the object and key path, observes them and copies the property into the control at once;
// later changes arrive through observeValueForKeyPath. The other way, userChangedValue writes the
// control's value back through the bindings before the action goes out. An entry in m_bindings and
// its registered observer belong together: add and remove them as a pair.
NSString* const NSValueTransformerNameBindingOption = NSSTR("NSValueTransformerName");
NSString* const NSValueTransformerBindingOption = NSSTR("NSValueTransformer");

// Holds references to the object and the key path, because taking the observer off again needs
// both.
struct NSControl::Binding {
    std::string name;
    NSRef<NSObject> object;
    NSRef<NSString> keyPath;
    NSRef<NSValueTransformer> transformer;  // nil: the value as it is
};

namespace {

// The binding's transformer: given itself, or by its registered name.
NSValueTransformer* transformerOf(NSDictionary* options)
{
    if (!options)
        return nullptr;
    // A transformer given itself wins over a registered name; an entry of another class counts as
    // absent.
    if (auto* given = dynamic_cast<NSValueTransformer*>(options->objectForKey(NSValueTransformerBindingOption)))
        return given;
    auto* name = dynamic_cast<NSString*>(options->objectForKey(NSValueTransformerNameBindingOption));
    return name ? NSValueTransformer::valueTransformerForName(name) : nullptr;
}

}  // namespace

NSControl::NSControl(NSRect frame) : NSView(frame) {}

NSControl::NSControl(NSRect frame, QWidget* widget) : NSView(frame, widget) {}

NSControl::~NSControl()
{
    // An observed object can outlive the control, so it must forget this observer before the
    // control's memory goes.
    for (auto& binding : m_bindings)
        binding->object->removeObserver(this, binding->keyPath);
}

bool NSControl::sendAction(const SEL& action, id target)
{
    if (!action)
        return false;
    (void)target;  // the action already names its receiver
    action(this);
    return true;
}

bool NSControl::isEnabled() const
{
    return widget()->isEnabled();
}

void NSControl::setEnabled(bool enabled)
{
    widget()->setEnabled(enabled);
}

NSString* NSControl::stringValue() const
{
    // By default text and number are each derived from the other, so a subclass must override at
    // least one getter and one setter; otherwise the two call each other without end. The format
    // keeps six significant digits: 1234567 becomes 1.23457e+06.
    return NSString::stringWithFormat("%g", doubleValue());
}

void NSControl::setStringValue(NSString* value)
{
    setDoubleValue(value ? value->doubleValue() : 0.0);
}

double NSControl::doubleValue() const
{
    // Text that does not start with a number gives 0, and "12 pt" gives 12.
    return strtod(stringValue()->UTF8String(), nullptr);
}

void NSControl::setDoubleValue(double value)
{
    setStringValue(NSString::stringWithFormat("%g", value));
}

id NSControl::objectValue() const
{
    return stringValue();
}

void NSControl::setObjectValue(id value)
{
    if (auto* number = dynamic_cast<NSNumber*>(value))
        setDoubleValue(number->doubleValue());
    else if (auto* string = dynamic_cast<NSString*>(value))
        setStringValue(string);
    else
        setStringValue(NSSTR(""));
}

void NSControl::setFont(NSFont* font)
{
    if (font)
        widget()->setFont(font->font());
}

void NSControl::bind(NSString* binding, id object, NSString* keyPath, NSDictionary* options)
{
    if (!binding || !object || !keyPath)
        return;
    // A name has one binding at a time: binding it again replaces the earlier one and its
    // observer.
    unbind(binding);
    m_bindings.push_back(
        std::make_unique<Binding>(Binding{binding->utf8(), object, keyPath, transformerOf(options)}));
    object->addObserver(this, keyPath, NSKeyValueObservingOptionNew);
    // The observer reports later changes only, so the present value is fetched here.
    applyBinding(*m_bindings.back());
}

void NSControl::unbind(NSString* binding)
{
    std::erase_if(m_bindings, [&](const std::unique_ptr<Binding>& b) {
        if (b->name != binding->utf8())
            return false;
        b->object->removeObserver(this, b->keyPath);
        return true;
    });
}

void NSControl::applyBinding(const Binding& binding)
{
    // Read afresh by key path and not from the change dictionary, so that bind and the observer
    // can share this route.
    id value = binding.object->valueForKeyPath(binding.keyPath);
    if (binding.transformer)
        value = binding.transformer->transformedValue(value);
    // A nil value disables the control; any other has to be an NSNumber, as the cast is unchecked.
    // Names besides "enabled" and "value" are observed but change nothing.
    if (binding.name == "enabled")
        setEnabled(value && static_cast<NSNumber*>(value)->boolValue());
    else if (binding.name == "value")
        setObjectValue(value);
}

void NSControl::observeValueForKeyPath(NSString* keyPath, id object, NSDictionary*, void*)
{
    for (auto& binding : m_bindings) {
        if (binding->object.get() == object && binding->keyPath->isEqualToString(keyPath))
            applyBinding(*binding);
    }
}

void NSControl::userChangedValue()
{
    for (auto& binding : m_bindings) {
        if (binding->name != "value")
            continue;
        // Read anew for each binding, as writing to one object may already have changed the
        // control through observeValueForKeyPath.
        id value = objectValue();
        if (binding->transformer) {
            if (!binding->transformer->allowsReverseTransformation())
                continue;  // a one-way binding only shows the property
            value = binding->transformer->reverseTransformedValue(value);
        }
        binding->object->setValueForKeyPath(value, binding->keyPath);
    }
    // The action goes last, so its receiver finds the bound properties already written.
    sendAction(m_action, m_target);
}
