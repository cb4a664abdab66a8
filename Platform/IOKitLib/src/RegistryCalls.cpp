// The user-space IOKit calls on references, iterators, matching and registry entries.
#include "CFConversion.h"
#include "Iterator.h"
#include "Process.h"
#include "RegistryEntry.h"

#include <IOKit/IOKitLib.h>

#include <algorithm>
#include <cstring>

using namespace IOKitLib;

namespace {

// Serves the C calls in three steps: a name is looked up in the process's handle table, the
// transport is asked about the kernel object behind it, and the answer goes back as a new name, a
// C string or a CF value. The lookup yields a shared pointer held through the transport call, so a
// release from another thread can't destroy the object midway. Calls that return a status write
// their outputs only on success.
std::shared_ptr<RegistryEntry> findEntry(io_object_t object)
{
    return Process::get().handles().find<RegistryEntry>(object);
}

void copyName(const std::string& text, io_name_t name)
{
    // The size comes from the type, as the parameter itself is only a pointer: the caller's buffer
    // must be a whole io_name_t. Longer text is cut to leave room for the terminator.
    size_t length = std::min(text.size(), sizeof(io_name_t) - 1);
    std::memcpy(name, text.data(), length);
    name[length] = '\0';
}

kern_return_t readIdentity(io_registry_entry_t entry, EntryIdentity& identity)
{
    std::shared_ptr<RegistryEntry> found = findEntry(entry);
    // A name that is unknown or stands for something other than a registry entry ends here, before
    // the transport is asked.
    return found ? Process::get().transport().entryIdentity(found->kernelObject(), identity) : kIOReturnBadArgument;
}

std::vector<KernelReference> adopt(const std::vector<KernelObject>& objects)
{
    // Each object number a transport call returned gets one KernelReference, in the same order;
    // wrapping the same result twice would give one reference two owners.
    std::vector<KernelReference> references;
    references.reserve(objects.size());
    for (KernelObject object : objects)
        references.emplace_back(Process::get().transport(), object);
    return references;
}

}  // namespace

// Null serves as the port because the calls here that take a master port ignore it.
const mach_port_t kIOMasterPortDefault = MACH_PORT_NULL;

kern_return_t IOMasterPort(mach_port_t, mach_port_t* masterPort)
{
    if (!masterPort)
        return kIOReturnBadArgument;
    *masterPort = kIOMasterPortDefault;
    return kIOReturnSuccess;
}

kern_return_t IOKitWaitQuiet(mach_port_t, mach_timespec_t*)
{
    return Process::get().transport().waitQuiet();
}

mach_port_t mach_task_self()
{
    return Process::get().selfTask();
}

kern_return_t IOObjectRetain(io_object_t object)
{
    return Process::get().handles().retain(object);
}

kern_return_t IOObjectRelease(io_object_t object)
{
    return Process::get().handles().release(object);
}

kern_return_t IOObjectGetClass(io_object_t object, io_name_t className)
{
    if (!className)
        return kIOReturnBadArgument;
    std::shared_ptr<HandleObject> found = Process::get().handles().find(object);
    if (!found)
        return kIOReturnBadArgument;
    // Iterators, task ports and the like have no class in the kernel, so their own kind name
    // answers.
    if (!dynamic_cast<RegistryEntry*>(found.get())) {
        copyName(found->kindName(), className);
        return kIOReturnSuccess;
    }
    EntryIdentity identity;
    // Looks the name up a second time, so a release in between gives kIOReturnBadArgument even
    // though the first lookup succeeded.
    kern_return_t result = readIdentity(object, identity);
    if (result == kIOReturnSuccess)
        copyName(identity.className, className);
    return result;
}

boolean_t IOObjectConformsTo(io_object_t object, const io_name_t className)
{
    if (!className)
        return false;
    std::shared_ptr<HandleObject> found = Process::get().handles().find(object);
    if (!found)
        return false;
    auto* entry = dynamic_cast<RegistryEntry*>(found.get());
    // Objects outside the registry match their exact kind name only; no superclass is considered.
    if (!entry)
        return std::strcmp(found->kindName(), className) == 0;
    bool conforms = false;
    // A failed call counts as not conforming, since the return type has no room for an error.
    return Process::get().transport().entryConformsTo(entry->kernelObject(), className, conforms) ==
               kIOReturnSuccess &&
           conforms;
}

boolean_t IOObjectIsEqualTo(io_object_t object, io_object_t anObject)
{
    // Names of registry entries are unique per entry, so equal objects have equal names.
    return object == anObject;
}

io_object_t IOIteratorNext(io_iterator_t iterator)
{
    std::shared_ptr<Iterator> found = Process::get().handles().find<Iterator>(iterator);
    // A name that is no iterator gives IO_OBJECT_NULL too, so a caller's loop simply ends.
    return found ? found->next() : IO_OBJECT_NULL;
}

boolean_t IOIteratorIsValid(io_iterator_t iterator)
{
    // Tells only whether the name still stands for an iterator; the kernel is not asked whether
    // the registry changed.
    return Process::get().handles().find<Iterator>(iterator) != nullptr;
}

CFMutableDictionaryRef IOServiceMatching(const char* name)
{
    if (!name)
        return nullptr;
    // Gives null when the name is not valid UTF-8.
    CFStringRef className = CFStringCreateWithCString(kCFAllocatorDefault, name, kCFStringEncodingUTF8);
    if (!className)
        return nullptr;
    CFMutableDictionaryRef matching = CFDictionaryCreateMutable(kCFAllocatorDefault, 0, &kCFTypeDictionaryKeyCallBacks,
                                                                &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(matching, CFSTR(kIOProviderClassKey), className);
    // The dictionary retained the string through its value callbacks, so only our own reference
    // goes. The dictionary itself belongs to the caller, and IOServiceGetMatchingServices uses
    // that reference up.
    CFRelease(className);
    return matching;
}

kern_return_t IOServiceGetMatchingServices(mach_port_t, CFDictionaryRef matching, io_iterator_t* existing)
{
    if (!matching)
        return kIOReturnBadArgument;
    std::optional<PropertyValue> table = propertyValueFromCF(matching);
    // This call consumes one reference to the dictionary, whatever its outcome. The release
    // therefore comes before the other arguments are checked, and after the conversion, which
    // still reads the dictionary.
    CFRelease(matching);
    if (!existing || !table || table->kind() != PropertyValue::Kind::Dictionary)
        return kIOReturnBadArgument;
    std::vector<KernelObject> services;
    kern_return_t result = Process::get().transport().matchingServices(*table, services);
    if (result != kIOReturnSuccess)
        return result;
    *existing = Process::get().handles().add(std::make_shared<Iterator>(adopt(services)));
    return kIOReturnSuccess;
}

io_registry_entry_t IORegistryGetRootEntry(mach_port_t)
{
    KernelObject root = 0;
    if (Process::get().transport().registryRoot(root) != kIOReturnSuccess)
        return IO_OBJECT_NULL;
    // Entries are registered through addEntry, where iterators use add: IOObjectIsEqualTo compares
    // names alone and relies on one name per entry.
    return Process::get().handles().addEntry(KernelReference(Process::get().transport(), root));
}

kern_return_t IORegistryEntryGetChildIterator(io_registry_entry_t entry, const char*, io_iterator_t* iterator)
{
    std::shared_ptr<RegistryEntry> found = findEntry(entry);
    if (!found || !iterator)
        return kIOReturnBadArgument;
    std::vector<KernelObject> children;
    // An entry without children is no error: the caller then gets an iterator over an empty list.
    kern_return_t result = Process::get().transport().childEntries(found->kernelObject(), children);
    if (result != kIOReturnSuccess)
        return result;
    *iterator = Process::get().handles().add(std::make_shared<Iterator>(adopt(children)));
    return kIOReturnSuccess;
}

kern_return_t IORegistryEntryGetName(io_registry_entry_t entry, io_name_t name)
{
    if (!name)
        return kIOReturnBadArgument;
    EntryIdentity identity;
    kern_return_t result = readIdentity(entry, identity);
    if (result == kIOReturnSuccess)
        copyName(identity.name, name);
    return result;
}

kern_return_t IORegistryEntryGetRegistryEntryID(io_registry_entry_t entry, uint64_t* entryID)
{
    if (!entryID)
        return kIOReturnBadArgument;
    EntryIdentity identity;
    kern_return_t result = readIdentity(entry, identity);
    if (result == kIOReturnSuccess)
        *entryID = identity.entryID;
    return result;
}

CFTypeRef IORegistryEntryCreateCFProperty(io_registry_entry_t entry, CFStringRef key, CFAllocatorRef, IOOptionBits)
{
    std::shared_ptr<RegistryEntry> found = findEntry(entry);
    std::optional<std::string> name = stringFromCF(key);
    if (!found || !name)
        return nullptr;
    PropertyValue value;
    // Null stands for every failure, so a caller can't tell a missing property from a transport
    // that did not answer.
    if (Process::get().transport().entryProperty(found->kernelObject(), *name, value) != kIOReturnSuccess)
        return nullptr;
    // The caller owns the value and must release it.
    return createCFValue(value);
}

kern_return_t IORegistryEntryCreateCFProperties(io_registry_entry_t entry, CFMutableDictionaryRef* properties,
                                                CFAllocatorRef, IOOptionBits)
{
    std::shared_ptr<RegistryEntry> found = findEntry(entry);
    if (!found || !properties)
        return kIOReturnBadArgument;
    PropertyValue values;
    kern_return_t result = Process::get().transport().entryProperties(found->kernelObject(), values);
    if (result != kIOReturnSuccess)
        return result;
    *properties = const_cast<CFMutableDictionaryRef>(static_cast<CFDictionaryRef>(createCFValue(values)));
    return kIOReturnSuccess;
}
