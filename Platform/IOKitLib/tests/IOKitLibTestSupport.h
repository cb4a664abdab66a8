// The fixture of the user-space IOKit tests: a booted kernel with test services, reached only through the
// calls a program makes, and a check that every kernel object the test reached was let go.
#pragma once

#include "TestMachine.h"

#include <IOKit/IOKitLib.h>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

class IOKitLibTest : public ::testing::Test {
protected:
    void SetUp() override { TestMachine::boot(); }
    void TearDown() override { EXPECT_EQ(TestMachine::shutdown(), 0) << "kernel objects leaked"; }

    // Every service of the class, in IOKit's order; the caller releases them.
    static std::vector<io_service_t> servicesOf(const char* className)
    {
        io_iterator_t iterator = IO_OBJECT_NULL;
        std::vector<io_service_t> services;
        if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &iterator) !=
            kIOReturnSuccess)
            return services;
        while (io_service_t service = IOIteratorNext(iterator))
            services.push_back(service);
        IOObjectRelease(iterator);
        return services;
    }

    static void releaseAll(const std::vector<io_object_t>& objects)
    {
        for (io_object_t object : objects)
            IOObjectRelease(object);
    }

    // Runs this thread's run loop until `done` holds, for at most `seconds` of machine time.
    static bool runUntil(const std::function<bool()>& done, double seconds = 10)
    {
        for (double waited = 0; !done() && waited < seconds; waited += 0.25)
            CFRunLoopRunInMode(kCFRunLoopDefaultMode, 0.25, true);
        return done();
    }
};
