// The running program: its arguments, environment, name and identity.
#pragma once

#include <Foundation/NSObject.h>

class NSArray;
class NSDictionary;

class NSProcessInfo : public NSObject {
public:
    static NSProcessInfo* processInfo();
    // The program's arguments, its path first.
    NSArray* arguments() const;
    NSDictionary* environment() const;
    NSString* processName() const;
    int processIdentifier() const;
    NSString* hostName() const;
    NSUInteger processorCount() const;
    NSUInteger activeProcessorCount() const;
    // Seconds on the machine clock.
    double systemUptime() const;
};
