// The Component Manager's calls: registration, lookup, instances and selector dispatch.
#include "ComponentCall.h"
#include "ComponentRegistry.h"

#include <QuickTime/MacMemory.h>
#include <QuickTime/Resources.h>

#include <cstring>

using QuickTimeLayer::ComponentRegistry;
using QuickTimeLayer::callComponent;

namespace {

// Turns the Component Manager's C calls into lookups in the shared ComponentRegistry, and selector
// calls into a call of the component's entry routine with the instance's storage. An instance is
// recorded before its open selector is sent and removed only after its close selector, because
// CallComponent finds the routine and the storage through that record. A routine can pass its
// parameters on to CallComponentFunctionWithStorage, which spreads the slots out as ordinary
// arguments. The resource calls keep a table of their own of opened components, one of them
// current, and an error for each thread.
constexpr int kMaxArguments = 15;

// The length byte is read as unsigned and held to what the handle contains: a length of 200 in a
// 10-byte handle gives 9 characters. An invalid or empty handle gives an empty text.
std::string pascalText(Handle h)
{
    if (!IsHandleValid(h) || GetHandleSize(h) < 1)
        return {};
    size_t length = std::min<size_t>(static_cast<unsigned char>(**h), GetHandleSize(h) - 1);
    return std::string(*h + 1, length);
}

void setPascalText(Handle h, const std::string& text)
{
    if (!IsHandleValid(h))
        return;
    // The length has to fit its single byte, so longer text is cut at 255 bytes.
    size_t length = std::min<size_t>(text.size(), 255);
    // Resizing may move the block, so the handle is dereferenced only afterwards.
    SetHandleSize(h, static_cast<Size>(length + 1));
    if (MemError())
        return;
    **h = static_cast<char>(length);
    memcpy(*h + 1, text.data(), length);
}

// Slots past the declared array lie directly behind it, where callComponent lays them out.
long argument(const ComponentParameters* params, int index) { return (&params->params[0])[index]; }

// Resource files are the components whose resources a caller opened; the current one answers Get1Resource.
struct ResourceFiles {
    // Guards both the table and the current number.
    std::mutex lock;
    std::vector<Component> open;  // reference number = index + 1
    // Zero means that no file is current.
    ResFileRefNum current = 0;
};

ResourceFiles& resourceFiles()
{
    static ResourceFiles files;
    return files;
}

// Written by UseResFile and Get1Resource, so ResError answers for the calling thread's own last
// use of either.
thread_local OSErr t_resError = noErr;

}  // namespace

extern "C" {

Component RegisterComponent(ComponentDescription* cd, ComponentRoutineUPP componentEntryPoint, SInt16 global,
    Handle componentName, Handle componentInfo, Handle componentIcon)
{
    if (!cd || !componentEntryPoint)
        return nullptr;
    ComponentRegistry& registry = ComponentRegistry::get();
    if ((global & registerComponentNoDuplicates) != 0) {
        // Clearing flags and mask leaves type, subtype and manufacturer to decide what counts as a
        // duplicate.
        ComponentDescription exact = *cd;
        exact.componentFlags = 0;
        exact.componentFlagsMask = 0;
        if (registry.findNext(nullptr, exact))
            return nullptr;
    }
    return registry.add(*cd, componentEntryPoint, pascalText(componentName), pascalText(componentInfo), {},
        (global & registerComponentAfterExisting) != 0);
}

OSErr UnregisterComponent(Component aComponent) { return ComponentRegistry::get().remove(aComponent); }

Component FindNextComponent(Component aComponent, ComponentDescription* looking)
{
    return looking ? ComponentRegistry::get().findNext(aComponent, *looking) : nullptr;
}

long CountComponents(ComponentDescription* looking) { return looking ? ComponentRegistry::get().count(*looking) : 0; }

OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle componentName, Handle componentInfo,
    Handle componentIcon)
{
    // Checked before aComponent is dereferenced, since the caller may hold a component that has
    // been removed.
    if (!ComponentRegistry::get().isRegistered(aComponent))
        return invalidComponentID;
    if (cd)
        *cd = aComponent->description;
    setPascalText(componentName, aComponent->name);
    setPascalText(componentInfo, aComponent->info);
    return noErr;
}

// The caller's instance stays null unless the open selector succeeds.
OSErr OpenAComponent(Component aComponent, ComponentInstance* ci)
{
    if (!ci)
        return paramErr;
    *ci = nullptr;
    ComponentRegistry& registry = ComponentRegistry::get();
    ComponentInstance instance = registry.newInstance(aComponent);
    if (!instance)
        return invalidComponentID;
    // The routine gets its own instance as the argument, so it can attach storage with
    // SetComponentInstanceStorage during this call.
    ComponentResult result = callComponent(instance, kComponentOpenSelect, reinterpret_cast<long>(instance));
    if (result != noErr) {
        // A failed open is still followed by a close, which lets the routine release what it had
        // already attached, and only then is the record deleted.
        callComponent(instance, kComponentCloseSelect, reinterpret_cast<long>(instance));
        registry.deleteInstance(instance);
        return static_cast<OSErr>(result);
    }
    *ci = instance;
    return noErr;
}

// The error is dropped here; a null result is the only sign of failure.
ComponentInstance OpenComponent(Component aComponent)
{
    ComponentInstance instance = nullptr;
    OpenAComponent(aComponent, &instance);
    return instance;
}

OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci)
{
    if (!ci)
        return paramErr;
    *ci = nullptr;
    // Zero for manufacturer, flags and mask leaves them open, so the first component of this type
    // and subtype is taken.
    ComponentDescription looking{componentType, componentSubType, 0, 0, 0};
    Component component = FindNextComponent(nullptr, &looking);
    return component ? OpenAComponent(component, ci) : static_cast<OSErr>(invalidComponentID);
}

ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType)
{
    ComponentInstance instance = nullptr;
    OpenADefaultComponent(componentType, componentSubType, &instance);
    return instance;
}

OSErr CloseComponent(ComponentInstance aComponentInstance)
{
    ComponentRegistry& registry = ComponentRegistry::get();
    if (!registry.instance(aComponentInstance))
        return static_cast<OSErr>(badComponentInstance);
    ComponentResult result
        = callComponent(aComponentInstance, kComponentCloseSelect, reinterpret_cast<long>(aComponentInstance));
    // The record goes even when the close selector answers an error, so the instance cannot be
    // used again afterwards.
    registry.deleteInstance(aComponentInstance);
    return static_cast<OSErr>(result);
}

long CountComponentInstances(Component aComponent) { return ComponentRegistry::get().instanceCount(aComponent); }

Component GetComponentFromInstance(ComponentInstance ci)
{
    ComponentInstanceRecord* record = ComponentRegistry::get().instance(ci);
    return record ? record->component : nullptr;
}

Handle GetComponentInstanceStorage(ComponentInstance aComponentInstance)
{
    ComponentInstanceRecord* record = ComponentRegistry::get().instance(aComponentInstance);
    return record ? record->storage : nullptr;
}

// An instance the registry does not know is ignored.
void SetComponentInstanceStorage(ComponentInstance aComponentInstance, Handle theStorage)
{
    if (ComponentInstanceRecord* record = ComponentRegistry::get().instance(aComponentInstance))
        record->storage = theStorage;
}

OSErr GetComponentInstanceError(ComponentInstance aComponentInstance)
{
    ComponentInstanceRecord* record = ComponentRegistry::get().instance(aComponentInstance);
    return record ? record->error : static_cast<OSErr>(badComponentInstance);
}

void SetComponentInstanceError(ComponentInstance aComponentInstance, OSErr theError)
{
    if (ComponentInstanceRecord* record = ComponentRegistry::get().instance(aComponentInstance))
        record->error = theError;
}

long GetComponentVersion(ComponentInstance ci) { return CallComponentVersion(ci); }

// The common path of selector calls: it checks the instance and the argument size, then runs the
// routine on the calling thread.
ComponentResult CallComponent(ComponentInstance ci, ComponentParameters* cp)
{
    ComponentInstanceRecord* record = ComponentRegistry::get().instance(ci);
    if (!record || !record->component->entry)
        return badComponentInstance;
    // With 8-byte slots this allows 120 bytes of arguments.
    if (!cp || cp->paramSize > kMaxArguments * sizeof(long))
        return paramErr;
    return record->component->entry(cp, record->storage);
}

// The same parameters and selector go to the other instance, whose own storage replaces the
// caller's.
ComponentResult DelegateComponentCall(ComponentParameters* originalParams, ComponentInstance ci)
{
    return CallComponent(ci, originalParams);
}

// Calls func with the storage first and then one long for each slot. The count comes from
// paramSize alone, so it must match what func declares.
ComponentResult CallComponentFunctionWithStorage(Handle storage, ComponentParameters* params, ComponentFunctionUPP func)
{
    if (!params || !func)
        return badComponentSelector;
    // Every argument is passed in an integer register or stack slot of its own, as the routine declares it.
    using R = ComponentResult;
    using H = Handle;
    using L = long;
    auto a = [params](int i) { return argument(params, i); };
    auto f = reinterpret_cast<void*>(func);
    // With 8-byte slots a paramSize of 24 selects case 3: the storage and three arguments.
    switch (params->paramSize / sizeof(long)) {
    case 0: return reinterpret_cast<R (*)(H)>(f)(storage);
    case 1: return reinterpret_cast<R (*)(H, L)>(f)(storage, a(0));
    case 2: return reinterpret_cast<R (*)(H, L, L)>(f)(storage, a(0), a(1));
    case 3: return reinterpret_cast<R (*)(H, L, L, L)>(f)(storage, a(0), a(1), a(2));
    case 4: return reinterpret_cast<R (*)(H, L, L, L, L)>(f)(storage, a(0), a(1), a(2), a(3));
    case 5: return reinterpret_cast<R (*)(H, L, L, L, L, L)>(f)(storage, a(0), a(1), a(2), a(3), a(4));
    case 6: return reinterpret_cast<R (*)(H, L, L, L, L, L, L)>(f)(storage, a(0), a(1), a(2), a(3), a(4), a(5));
    case 7:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L)>(f)(storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6));
    case 8:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L, L)>(f)(
            storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7));
    case 9:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L, L, L)>(f)(
            storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8));
    case 10:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L, L, L, L)>(f)(
            storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9));
    case 11:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L, L, L, L, L)>(f)(
            storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10));
    case 12:
        return reinterpret_cast<R (*)(H, L, L, L, L, L, L, L, L, L, L, L, L)>(f)(
            storage, a(0), a(1), a(2), a(3), a(4), a(5), a(6), a(7), a(8), a(9), a(10), a(11));
    // Thirteen or more arguments end here, although CallComponent itself lets up to 15 through.
    default: return paramErr;
    }
}

// The number of arguments comes from params, not from procInfo.
ComponentResult CallComponentFunctionWithStorageProcInfo(Handle storage, ComponentParameters* params, ProcPtr func,
    ProcInfoType procInfo)
{
    return CallComponentFunctionWithStorage(storage, params, reinterpret_cast<ComponentFunctionUPP>(func));
}

// As CallComponentFunctionWithStorage, but func gets no storage, and at most four arguments are
// passed.
ComponentResult CallComponentFunction(ComponentParameters* params, ComponentFunctionUPP func)
{
    // A null pointer answers badComponentSelector and too many arguments answer paramErr.
    if (!params || !func || params->paramSize > 4 * sizeof(long))
        return params && func ? ComponentResult(paramErr) : ComponentResult(badComponentSelector);
    using R = ComponentResult;
    using L = long;
    auto f = reinterpret_cast<void*>(func);
    switch (params->paramSize / sizeof(long)) {
    case 0: return reinterpret_cast<R (*)()>(f)();
    case 1: return reinterpret_cast<R (*)(L)>(f)(argument(params, 0));
    case 2: return reinterpret_cast<R (*)(L, L)>(f)(argument(params, 0), argument(params, 1));
    case 3: return reinterpret_cast<R (*)(L, L, L)>(f)(argument(params, 0), argument(params, 1), argument(params, 2));
    // The size check above leaves exactly four arguments for this case.
    default:
        return reinterpret_cast<R (*)(L, L, L, L)>(f)(
            argument(params, 0), argument(params, 1), argument(params, 2), argument(params, 3));
    }
}

// Sends only the selector, with self as the argument; unlike OpenAComponent it creates no
// instance.
ComponentResult CallComponentOpen(ComponentInstance ci, ComponentInstance self)
{
    return callComponent(ci, kComponentOpenSelect, reinterpret_cast<long>(self));
}

// Sends only the selector; the instance's record stays until CloseComponent deletes it.
ComponentResult CallComponentClose(ComponentInstance ci, ComponentInstance self)
{
    return callComponent(ci, kComponentCloseSelect, reinterpret_cast<long>(self));
}

ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 ftnNumber)
{
    return callComponent(ci, kComponentCanDoSelect, ftnNumber);
}

ComponentResult CallComponentVersion(ComponentInstance ci) { return callComponent(ci, kComponentVersionSelect); }
ComponentResult CallComponentRegister(ComponentInstance ci) { return callComponent(ci, kComponentRegisterSelect); }
ComponentResult CallComponentUnregister(ComponentInstance ci)
{
    return callComponent(ci, kComponentUnregisterSelect);
}

ComponentResult CallComponentTarget(ComponentInstance ci, ComponentInstance target)
{
    return callComponent(ci, kComponentTargetSelect, reinterpret_cast<long>(target));
}

ComponentResult ComponentSetTarget(ComponentInstance ci, ComponentInstance target)
{
    return CallComponentTarget(ci, target);
}

// The caller gets a new handle with a copy of the bytes and has to dispose of it. On failure of
// the lookup the handle is null.
OSErr GetComponentResource(Component aComponent, OSType resType, SInt16 resID, Handle* theResource)
{
    if (!theResource)
        return paramErr;
    *theResource = nullptr;
    std::vector<uint8_t> bytes;
    if (!ComponentRegistry::get().isRegistered(aComponent))
        return invalidComponentID;
    if (!ComponentRegistry::get().resource(aComponent, resType, resID, bytes))
        return resNotFound;
    return PtrToHand(bytes.data(), theResource, static_cast<long>(bytes.size()));
}

OSErr GetComponentPublicResource(Component aComponent, OSType resourceType, SInt16 resourceID, Handle* resource)
{
    return GetComponentResource(aComponent, resourceType, resourceID, resource);
}

OSErr HL40SetComponentResource(Component aComponent, OSType resType, SInt16 resID, const void* bytes, long size)
{
    // Null bytes are accepted for a size of zero, which stores an empty resource.
    if (size < 0 || (size > 0 && !bytes))
        return paramErr;
    if (!ComponentRegistry::get().isRegistered(aComponent))
        return invalidComponentID;
    auto* begin = static_cast<const uint8_t*>(bytes);
    ComponentRegistry::get().addResource(aComponent, resType, resID, std::vector<uint8_t>(begin, begin + size));
    return noErr;
}

// The opened component becomes the current file at once. An unregistered component gives -1.
ResFileRefNum OpenComponentResFile(Component aComponent)
{
    if (!ComponentRegistry::get().isRegistered(aComponent))
        return -1;
    ResourceFiles& files = resourceFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    files.open.push_back(aComponent);
    // Entries are never erased, so the new size is a number not used before: after three opens and
    // a close of 2, the next is 4.
    files.current = static_cast<ResFileRefNum>(files.open.size());
    return files.current;
}

OSErr CloseComponentResFile(ResFileRefNum refnum)
{
    ResourceFiles& files = resourceFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    // Rejects numbers out of range and files already closed, whose entry is null.
    if (refnum < 1 || static_cast<size_t>(refnum) > files.open.size() || !files.open[refnum - 1])
        return paramErr;
    // The entry is emptied, not erased, because erasing it would shift the numbers of the files
    // opened later.
    files.open[refnum - 1] = nullptr;
    // Closing the current file leaves none current; it does not go back to the one opened before.
    if (files.current == refnum)
        files.current = 0;
    return noErr;
}

ResFileRefNum CurResFile(void)
{
    std::lock_guard<std::mutex> guard(resourceFiles().lock);
    return resourceFiles().current;
}

void UseResFile(ResFileRefNum refNum)
{
    ResourceFiles& files = resourceFiles();
    std::lock_guard<std::mutex> guard(files.lock);
    // The range is tested first, so the index is valid when the entry is read.
    bool open = refNum >= 1 && static_cast<size_t>(refNum) <= files.open.size() && files.open[refNum - 1];
    t_resError = open ? OSErr(noErr) : OSErr(-193);  // resFNotFound
    // A number that is not open sets the error and leaves the current file as it was.
    if (open)
        files.current = refNum;
}

Handle Get1Resource(ResType theType, SInt16 theID)
{
    Component component = nullptr;
    {
        // The lock covers only the reading of the current component; the registry lookup and the
        // copy run after its release.
        ResourceFiles& files = resourceFiles();
        std::lock_guard<std::mutex> guard(files.lock);
        if (files.current >= 1)
            component = files.open[files.current - 1];
    }
    Handle resource = nullptr;
    // Having no current file is reported in the same way as a resource that is not there.
    t_resError = component ? GetComponentResource(component, theType, theID, &resource) : static_cast<OSErr>(resNotFound);
    return resource;
}

// Looks in the current file only, not in the others that are open.
Handle GetResource(ResType theType, SInt16 theID) { return Get1Resource(theType, theID); }
// Each Get1Resource made its own copy, so disposing of one leaves the component's resource and
// other copies intact.
void ReleaseResource(Handle theResource) { DisposeHandle(theResource); }
// Reading the error does not clear it.
OSErr ResError(void) { return t_resError; }

}  // extern "C"
