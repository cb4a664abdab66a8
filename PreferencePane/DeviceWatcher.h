// Watches, on a thread of its own, for services of some classes to be matched (or terminated) and hands each one
// to the handler of its class, on that thread. The first pass hands over the services already there.
#pragma once

#include <Foundation/NSThread.h>
#include <IOKit/IOKitLib.h>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

class DeviceWatcher {
public:
    // Runs on the watching thread; the handler owns the service's reference.
    using Handler = std::function<void(io_service_t service)>;
    struct Watch {
        const char* className;
        Handler handler;
    };

    DeviceWatcher(const char* notificationType, std::vector<Watch> watches);
    // Stops the thread and waits for it: no handler runs afterwards.
    ~DeviceWatcher();
    DeviceWatcher(const DeviceWatcher&) = delete;
    DeviceWatcher& operator=(const DeviceWatcher&) = delete;

    void start();

private:
    struct Registration {
        DeviceWatcher* watcher;
        const Handler* handler;
        io_iterator_t iterator = IO_OBJECT_NULL;
    };
    void run();
    static void serviceArrived(void* refcon, io_iterator_t iterator);
    static void quitRequested(void* info);

    std::string m_notificationType;
    std::vector<Watch> m_watches;
    NSRef<NSThread> m_thread;
    std::mutex m_mutex;
    bool m_quit = false;
    CFRunLoopRef m_loop = nullptr;
    CFRunLoopSourceRef m_quitSource = nullptr;
};
