// What the parts of the kernel share: its threads, the registry lock, the power tree and notifiers.
#pragma once

#include "WorkerThread.h"

#include <IOKit/IOService.h>
#include <IOKit/IOUserClient.h>

#include <mutex>
#include <vector>

namespace Kernel {

// Guards the registry's links, the services' registry state and the notifier lists.
std::recursive_mutex& registryLock();

// The kernel's threads; null while the kernel is down.
WorkerThread* serviceThread();    // matching, termination, power changes
WorkerThread* messageThread();    // delivery of messages to clients and interested parties
WorkerThread* interruptThread();  // interrupt handlers (primary interrupt context)
IOService* root();

// Runs `job` on the service thread (after what is queued, also when posted from that thread), or here when
// asked to be synchronous or when the kernel is down.
void runService(bool synchronous, std::function<void()> job);

// Power-managed services in the order they joined the tree (retained while in it).
void pmJoin(IOService* service);
void pmLeave(IOService* service);
std::vector<IOService*> pmMembers();  // retained snapshot

// Refuses new calls on a user client that is about to stop and waits for those running (UserClients.cpp).
void stopUserClientCalls(IOUserClient* client);

// Matching notifiers, with the registry lock held by the caller.
std::vector<IONotifier*>& matchingNotifiers();

}  // namespace Kernel

// The personalities that the registrars of the linked kernel extensions build (a new array).
OSArray* copyRegisteredPersonalities();

namespace Kernel {

}  // namespace Kernel
