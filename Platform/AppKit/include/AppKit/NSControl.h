// A view a person acts on, which sends its action to its target and holds a value.
#pragma once

#include <AppKit/NSView.h>
#include <Machine/ClampedInteger.h>

class NSFont;
class NSFormatter;

// Binding options: a value transformer by its registered name, or the transformer itself.
extern NSString* const NSValueTransformerNameBindingOption;
extern NSString* const NSValueTransformerBindingOption;

class NSControl : public NSView {
public:
    explicit NSControl(NSRect frame);
    ~NSControl() override;

    id target() const { return m_target; }
    void setTarget(id target) { m_target = target; }
    const SEL& action() const { return m_action; }
    void setAction(SEL action) { m_action = std::move(action); }
    // Sends `action` with this control as the sender; false when there is no action to send.
    bool sendAction(const SEL& action, id target);
    NSInteger tag() const { return m_tag; }
    void setTag(NSInteger tag) { m_tag = tag; }

    virtual bool isEnabled() const;
    virtual void setEnabled(bool enabled);
    bool isContinuous() const { return m_continuous; }
    void setContinuous(bool continuous) { m_continuous = continuous; }

    // The value in its forms; each control keeps it in its own form and converts.
    virtual NSString* stringValue() const;
    virtual void setStringValue(NSString* value);
    virtual double doubleValue() const;
    virtual void setDoubleValue(double value);
    int intValue() const { return Machine::clampedInteger<int>(doubleValue()); }
    void setIntValue(int value) { setDoubleValue(value); }
    float floatValue() const { return float(doubleValue()); }
    void setFloatValue(float value) { setDoubleValue(value); }
    NSInteger integerValue() const { return Machine::clampedInteger<NSInteger>(doubleValue()); }
    void setIntegerValue(NSInteger value) { setDoubleValue(double(value)); }
    virtual id objectValue() const;
    void setObjectValue(id value);
    void setFont(NSFont* font);

    // Binding "value" (or "enabled") to an observable property: the control shows the property and sets it when
    // a person changes the control, through the value transformer the options name (reversed on the way back).
    void bind(NSString* binding, id object, NSString* keyPath, NSDictionary* options);
    void unbind(NSString* binding);
    void observeValueForKeyPath(NSString* keyPath, id object, NSDictionary* change, void* context) override;

    bool acceptsFirstResponder() override { return isEnabled(); }

protected:
    NSControl(NSRect frame, QWidget* widget);
    // A person changed the control: the bound property follows, then the action goes.
    void userChangedValue();

private:
    struct Binding;
    void applyBinding(const Binding& binding);
    id m_target = nullptr;  // not retained, as on the platform
    SEL m_action;
    NSInteger m_tag = 0;
    bool m_continuous = false;
    std::vector<std::unique_ptr<Binding>> m_bindings;
};
