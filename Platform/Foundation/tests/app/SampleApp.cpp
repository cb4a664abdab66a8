// An application bundle's program for the tests: it prints what it finds of its own bundle.
#include <Foundation/Foundation.h>

#include <cstdio>

int main()
{
    NSAutoreleasePool pool;
    NSBundle* bundle = NSBundle::mainBundle();
    std::printf("%s|%s|%s\n", bundle->bundleIdentifier()->UTF8String(),
                bundle->localizedStringForKey(NSSTR("MenuItemPlay"), NSSTR(""), NSSTR("InfoPlist"))->UTF8String(),
                NSUserDefaults::standardUserDefaults()->stringForKey(NSSTR("missing")) ? "set" : "unset");
    return 0;
}
