/*
 * Keeps named booleans in a map and announces each write to key-value observers; a flag never set
 * reads as false.
 */
#include "PaneFlags.h"

bool PaneFlags::get(const char* key) const
{
    auto found = m_flags.find(key);
    return found != m_flags.end() && found->second;
}

void PaneFlags::set(const char* key, bool value)
{
    NSString* name = NSString::string(key);
    willChangeValueForKey(name);
    m_flags[key] = value;
    didChangeValueForKey(name);
}

id PaneFlags::valueForKey(NSString* key) { return NSNumber::numberWithBool(get(key->utf8().c_str())); }
