// The user-space IOKit: finding services, reading their registry properties, opening user clients and calling
// their methods, mapping their memory, and notifications delivered on a run loop.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitKeys.h>
#include <IOKit/IOMessage.h>
#include <IOKit/IOReturn.h>
#include <IOKit/IOTypes.h>
#include <mach/mach.h>

// Every IOKit object a program holds is a 32-bit name in the process's table; 0 is none.
typedef mach_port_t io_object_t;
typedef io_object_t io_service_t;
typedef io_object_t io_connect_t;
typedef io_object_t io_iterator_t;
typedef io_object_t io_registry_entry_t;
typedef char io_name_t[128];

#define IO_OBJECT_NULL ((io_object_t)0)

// The default master port; IOMasterPort hands out the same.
extern const mach_port_t kIOMasterPortDefault;
kern_return_t IOMasterPort(mach_port_t bootstrapPort, mach_port_t* masterPort);

// Waits until the kernel has no matching, termination or power change pending; the wait time is not used.
typedef struct {
    unsigned int tv_sec;
    int tv_nsec;
} mach_timespec_t;
kern_return_t IOKitWaitQuiet(mach_port_t masterPort, mach_timespec_t* waitTime);

// References. Every object that a call hands out comes with one reference for the caller.
kern_return_t IOObjectRetain(io_object_t object);
kern_return_t IOObjectRelease(io_object_t object);
// The kernel class of a registry entry, or the kind of any other object.
kern_return_t IOObjectGetClass(io_object_t object, io_name_t className);
// Whether a registry entry's class is `className` or derives from it.
boolean_t IOObjectConformsTo(io_object_t object, const io_name_t className);
boolean_t IOObjectIsEqualTo(io_object_t object, io_object_t anObject);

// Iterators: each IOIteratorNext hands out the next object (a reference for the caller), 0 at the end.
io_object_t IOIteratorNext(io_iterator_t iterator);
boolean_t IOIteratorIsValid(io_iterator_t iterator);

// Matching. IOServiceMatching makes {"IOProviderClass": name} (null for a null name); the calls that take a
// matching dictionary consume one reference of it, whether they succeed or not.
CFMutableDictionaryRef IOServiceMatching(const char* name);
kern_return_t IOServiceGetMatchingServices(mach_port_t masterPort, CFDictionaryRef matching,
                                           io_iterator_t* existing);

// Registry entries and their properties, as CF values (strings, numbers, data, booleans, dictionaries, arrays).
io_registry_entry_t IORegistryGetRootEntry(mach_port_t masterPort);
kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char* plane,
                                              io_iterator_t* iterator);
kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name);
kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID);
CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef allocator,
                                          IOOptionBits options);
kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef allocator, IOOptionBits options);

// User clients. A connection belongs to the task given when it was opened; its last release closes it too.
kern_return_t IOServiceOpen(io_service_t service, task_port_t owningTask, uint32_t type, io_connect_t* connect);
kern_return_t IOServiceClose(io_connect_t connect);

// Method calls. Counts are in and out: on the way in what the caller can take, on return what the method gave
// back. A null count pointer means no output of that kind; a null buffer with a non-zero count is refused.
kern_return_t IOConnectCallMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                  uint32_t inputCnt, const void* inputStruct, size_t inputStructCnt,
                                  uint64_t* output, uint32_t* outputCnt, void* outputStruct,
                                  size_t* outputStructCnt);
kern_return_t IOConnectCallScalarMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                        uint32_t inputCnt, uint64_t* output, uint32_t* outputCnt);
kern_return_t IOConnectCallStructMethod(mach_port_t connection, uint32_t selector, const void* inputStruct,
                                        size_t inputStructCnt, void* outputStruct, size_t* outputStructCnt);

// Maps the user client's memory of `memoryType` into `intoTask` (the connection's own task); options are the
// mapping options of <IOKit/IOTypes.h> (kIOMapAnywhere, kIOMapReadOnly).
kern_return_t IOConnectMapMemory(io_connect_t connect, uint32_t memoryType, task_port_t intoTask,
                                 mach_vm_address_t* atAddress, mach_vm_size_t* ofSize, IOOptionBits options);
kern_return_t IOConnectUnmapMemory(io_connect_t connect, uint32_t memoryType, task_port_t fromTask,
                                   mach_vm_address_t atAddress);

// Notifications, delivered on the run loop that holds the port's source.
typedef struct IONotificationPort* IONotificationPortRef;
typedef void (*IOServiceMatchingCallback)(void* refcon, io_iterator_t iterator);
typedef void (*IOServiceInterestCallback)(void* refcon, io_service_t service, uint32_t messageType,
                                          void* messageArgument);

IONotificationPortRef IONotificationPortCreate(mach_port_t masterPort);
// Ends the port's deliveries; notifications added on it stay until released, and deliver nothing.
void IONotificationPortDestroy(IONotificationPortRef notify);
CFRunLoopSourceRef IONotificationPortGetRunLoopSource(IONotificationPortRef notify);

// Matched (kIOMatchedNotification, kIOFirstMatchNotification), published (kIOPublishNotification,
// kIOFirstPublishNotification) or terminated (kIOTerminatedNotification) services. The iterator first yields
// the services already there (none for terminations); the callback runs only once the iterator has been
// drained, and again each time new services arrive after a drain. Releasing the iterator ends the notification.
kern_return_t IOServiceAddMatchingNotification(IONotificationPortRef notifyPort, const io_name_t notificationType,
                                               CFDictionaryRef matching, IOServiceMatchingCallback callback,
                                               void* refCon, io_iterator_t* notification);
// Messages of the service (kIOGeneralInterest) to the callback; releasing `notification` ends them.
kern_return_t IOServiceAddInterestNotification(IONotificationPortRef notifyPort, io_service_t service,
                                               const io_name_t interestType, IOServiceInterestCallback callback,
                                               void* refCon, io_object_t* notification);
