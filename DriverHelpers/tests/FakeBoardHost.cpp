// The kernel and board service under the fake boards of the driver tests.
#include "FakeBoardHost.h"

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOKernel.h>
#include <IOKit/IOWorkLoop.h>
#include <Machine/Clock.h>
#include <libkern/c++/OSString.h>

OSDefineMetaClassAndStructors(FakeBoardService, IOService)

bool FakeBoardService::start(IOService* provider)
{
    m_loop = IOWorkLoop::workLoop();
    return m_loop && IOService::start(provider);
}

void FakeBoardService::free()
{
    OSSafeReleaseNULL(m_loop);
    IOService::free();
}

namespace FakeBoardHost {

size_t boot(bool autoAdvance)
{
    Machine::Clock::get().useVirtualTime(autoAdvance);
    static bool symbolsMade = false;
    if (!symbolsMade) {
        // Things the kernel keeps for the whole run exist before any count is taken.
        IOKernel::boot();
        IOKernel::shutdown();
        symbolsMade = true;
    }
    const size_t objects = OSObject::metaClass->getInstanceCount();
    IOKernel::boot();
    return objects;
}

FakeBoardService* startBoard()
{
    auto* board = new FakeBoardService;
    board->init();
    board->attach(IOKernel::resources());
    board->start(IOKernel::resources());
    return board;
}

void setKey(IOService* service, const char* key, const char* value)
{
    OSString* string = OSString::withCString(value);
    service->setProperty(key, string);
    string->release();
}

void publishNub(FakeBoardService* board, IOService* nub, const char* productName)
{
    nub->init();
    setKey(nub, "VelnorProductName", productName);
    setKey(nub, "VelnorSoftwareVersion", "1.0");
    setKey(nub, "VelnorUniqueID", "fake-1");
    nub->attach(board);
    nub->start(board);
    nub->registerService(kIOServiceSynchronous);
}

int shutdown(const std::vector<IOService*>& services, size_t objectsAtBoot)
{
    IOKernel::shutdown();
    for (IOService* service : services) {
        service->release();
    }
    return int(OSObject::metaClass->getInstanceCount()) - int(objectsAtBoot);
}

void BoardRun::begin(bool autoAdvance)
{
    m_objectsAtBoot = boot(autoAdvance);
    m_board = startBoard();
    m_services.push_back(m_board);
    m_gate = IOCommandGate::commandGate(m_board);
    m_board->getWorkLoop()->addEventSource(m_gate);
}

void BoardRun::publish(IOService* nub, const char* productName)
{
    publishNub(m_board, nub, productName);
    m_services.push_back(nub);
    IOKernel::waitQuiet();
}

int BoardRun::end()
{
    m_gate->release();
    return shutdown(m_services, m_objectsAtBoot);
}

}  // namespace FakeBoardHost
