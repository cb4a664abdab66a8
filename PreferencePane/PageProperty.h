// Entries of the pages' property tables: a number, flag or text property read through its getter and set
// through the page's own setter (so that a control bound to it follows the setting channel).
#pragma once

#include <Foundation/Foundation.h>

#include <type_traits>

namespace PageProperty {

template <class Page, class T>
NSPropertyTable& add(NSPropertyTable& table, const char* key, T (Page::*getter)() const, void (Page::*setter)(T))
{
    table.add(
        key,
        [getter](NSObject* self) -> id {
            T value = (static_cast<Page*>(self)->*getter)();
            if constexpr (std::is_same_v<T, bool>)
                return NSNumber::numberWithBool(value);
            else
                return NSNumber::numberWithLongLong(static_cast<long long>(value));
        },
        [setter](NSObject* self, id value) {
            auto* number = dynamic_cast<NSNumber*>(value);
            long long raw = number ? number->longLongValue() : 0;
            if constexpr (std::is_same_v<T, bool>)
                (static_cast<Page*>(self)->*setter)(number && number->boolValue());
            else
                (static_cast<Page*>(self)->*setter)(static_cast<T>(raw));
        });
    return table;
}

template <class Page>
NSPropertyTable& addText(NSPropertyTable& table, const char* key, NSString* (Page::*getter)() const)
{
    table.add(key, [getter](NSObject* self) -> id { return (static_cast<Page*>(self)->*getter)(); });
    return table;
}

}  // namespace PageProperty
