// The controller's observable flags, in an object of their own: the controls bound to them keep it alive, not
// the controller (which owns the controls).
#pragma once

#include <Foundation/Foundation.h>

#include <map>
#include <string>

class PaneFlags : public NSObject {
public:
    bool get(const char* key) const;
    void set(const char* key, bool value);
    id valueForKey(NSString* key) override;

private:
    std::map<std::string, bool> m_flags;
};
