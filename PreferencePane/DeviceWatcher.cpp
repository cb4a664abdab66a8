/*
 * Serves IOKit notifications and a quit source on a run loop of its own. start creates the thread;
 * run registers each watch, hands over what is already there, then sits in CFRunLoopRun until the
 * quit source stops it. The mutex guards m_quit and m_loop, through which the destructor and the
 * thread settle who signals the quit.
 */
#include "DeviceWatcher.h"

DeviceWatcher::DeviceWatcher(const char* notificationType, std::vector<Watch> watches)
    : m_notificationType(notificationType), m_watches(std::move(watches))
{
    CFRunLoopSourceContext context{};
    context.info = this;
    context.perform = quitRequested;
    m_quitSource = CFRunLoopSourceCreate(nullptr, 0, &context);
}

DeviceWatcher::~DeviceWatcher()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_quit = true;
        // A quit signalled before the loop runs is performed once it does, so it is never lost. The signal wakes
        // the loop itself; the loop is not touched here, as its thread may have ended and freed it.
        if (m_loop)
            CFRunLoopSourceSignal(m_quitSource);
    }
    if (m_thread)
        m_thread->join();
    CFRelease(m_quitSource);
}

void DeviceWatcher::start()
{
    m_thread = NSRef<NSThread>::adopt(new NSThread([this] { run(); }));
    m_thread->start();
}

void DeviceWatcher::quitRequested(void*) { CFRunLoopStop(CFRunLoopGetCurrent()); }

// Draining the iterator to its end is what lets IOKit send the next notification, so the loop must
// not stop early.
void DeviceWatcher::serviceArrived(void* refcon, io_iterator_t iterator)
{
    auto* registration = static_cast<Registration*>(refcon);
    while (io_service_t service = IOIteratorNext(iterator))
        (*registration->handler)(service);
}

void DeviceWatcher::run()
{
    IONotificationPortRef port = IONotificationPortCreate(kIOMasterPortDefault);
    CFRunLoopSourceRef portSource = IONotificationPortGetRunLoopSource(port);
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRunLoopAddSource(loop, portSource, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(loop, m_quitSource, kCFRunLoopDefaultMode);
    std::vector<Registration> registrations;
    // IOKit is given the address of each Registration as refcon, so the vector must not outgrow
    // this reserve: a reallocation would leave those pointers dangling.
    registrations.reserve(m_watches.size());
    for (const Watch& watch : m_watches) {
        registrations.push_back({this, &watch.handler});
        Registration& registration = registrations.back();
        if (IOServiceAddMatchingNotification(port, m_notificationType.c_str(), IOServiceMatching(watch.className),
                                             serviceArrived, &registration, &registration.iterator) == 0)
            serviceArrived(&registration, registration.iterator);  // also arms the notification
    }
    {
        // If the destructor took the lock first, it found no loop and signalled nothing, so the
        // quit is raised here; if it comes later, it sees m_loop and signals.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = loop;
        if (m_quit)
            CFRunLoopSourceSignal(m_quitSource);
    }
    CFRunLoopRun();
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_loop = nullptr;
    }
    CFRunLoopRemoveSource(loop, m_quitSource, kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(loop, portSource, kCFRunLoopDefaultMode);
    for (Registration& registration : registrations)
        IOObjectRelease(registration.iterator);
    IONotificationPortDestroy(port);
}
