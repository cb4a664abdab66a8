// The fixture of the service tests: the fake board's nubs, reached only as a program reaches them, through the
// user-space IOKit, with a check that every kernel object the test made was let go.
#pragma once

#include "FakeBoard.h"

#include <IOKit/IOKitLib.h>
#include <IOKitLib/Embedded.h>

#include <gtest/gtest.h>

#include <vector>

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override { FakeBoard::start(withRGBController()); }

    void TearDown() override
    {
        for (io_connect_t connect : m_connections) {
            IOServiceClose(connect);
            IOObjectRelease(connect);
        }
        for (task_port_t task : m_tasks) {
            IOObjectRelease(task);
        }
        EXPECT_EQ(FakeBoard::stop(), 0) << "kernel objects leaked";
    }

    virtual bool withRGBController() const { return true; }

    // Opens the user client of the one service of `className` for `task` (the program itself by default).
    IOReturn open(const char* className, io_connect_t* connect, task_port_t task = mach_task_self())
    {
        io_service_t service = firstService(className);
        if (!service) {
            return kIOReturnNotFound;
        }
        const IOReturn result = IOServiceOpen(service, task, 0, connect);
        IOObjectRelease(service);
        if (result == kIOReturnSuccess) {
            m_connections.push_back(*connect);
        }
        return result;
    }

    io_connect_t open(const char* className, task_port_t task = mach_task_self())
    {
        io_connect_t connect = IO_OBJECT_NULL;
        EXPECT_EQ(open(className, &connect, task), kIOReturnSuccess);
        return connect;
    }

    void close(io_connect_t connect)
    {
        IOServiceClose(connect);
        IOObjectRelease(connect);
        std::erase(m_connections, connect);
    }

    // A task of this program with the given uid, released by the fixture.
    task_port_t task(uid_t uid)
    {
        m_tasks.push_back(IOKitLib::Embedded::createTask(uid));
        return m_tasks.back();
    }

    static io_service_t firstService(const char* className)
    {
        io_iterator_t iterator = IO_OBJECT_NULL;
        if (IOServiceGetMatchingServices(kIOMasterPortDefault, IOServiceMatching(className), &iterator) !=
            kIOReturnSuccess) {
            return IO_OBJECT_NULL;
        }
        io_service_t service = IOIteratorNext(iterator);
        IOObjectRelease(iterator);
        return service;
    }

private:
    std::vector<io_connect_t> m_connections;
    std::vector<task_port_t> m_tasks;
};
