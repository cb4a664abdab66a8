// The Apple Event Manager: descriptors, events, and the one event the system process handles here.
#include <CoreServices/AppleEvents.h>

#include <IOKitLib/MachineControl.h>
#include <LaunchServices/Launch.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

// Builds descriptors and events in memory and carries out the shut-down request directly in the
// sending call. This one storage type serves both: a plain descriptor fills bytes, while an event
// keeps its class, identifier and a copy of its target. The create functions allocate it and the
// caller owns it through the AEDesc until AEDisposeDesc. AESend only reads it, checking the target
// and then the event before it acts.
struct OpaqueAEDataStorageType {
    std::vector<unsigned char> bytes;  // a descriptor's data
    AEEventClass eventClass = 0;       // an event's class, identifier and target
    AEEventID eventID = 0;
    DescType targetType = typeNull;
    std::vector<unsigned char> target;
};

namespace {

void makeNull(AEDesc* desc)
{
    desc->descriptorType = typeNull;
    desc->dataHandle = nullptr;
}

// The size is checked before the copy, so a descriptor with the right type but too few or too many
// bytes is turned away. Only the pair {0, 1} matches.
bool isSystemProcess(const OpaqueAEDataStorageType& event)
{
    ProcessSerialNumber process{};
    if (event.targetType != typeProcessSerialNumber || event.target.size() != sizeof process)
        return false;
    std::memcpy(&process, event.target.data(), sizeof process);
    return process.highLongOfPSN == 0 && process.lowLongOfPSN == kSystemProcess;
}

// What a restart of the computer and a new log-in would do for the package.
OSErr restartBoxesAndAgent()
{
    if (!HL40MachinePowerCycleBoxes()) {
        std::fprintf(stderr, "CoreServices: the boxes could not be power-cycled\n");
        return errAEEventFailed;
    }
    std::string error;
    if (!LaunchServices::restartUserAgent(error)) {
        std::fprintf(stderr, "CoreServices: the agent was not restarted: %s\n", error.c_str());
        return errAEEventFailed;
    }
    return noErr;
}

}  // namespace

OSErr AECreateDesc(DescType typeCode, const void* dataPtr, Size dataSize, AEDesc* result)
{
    // No data is allowed: a null pointer with size 0 gives a descriptor with empty storage, which
    // still has to be disposed of. On an error result is left as it was.
    if (!result || dataSize < 0 || (dataSize && !dataPtr))
        return paramErr;
    auto* storage = new OpaqueAEDataStorageType;
    const auto* bytes = static_cast<const unsigned char*>(dataPtr);
    storage->bytes.assign(bytes, bytes + dataSize);
    result->descriptorType = typeCode;
    result->dataHandle = storage;
    return noErr;
}

OSErr AECreateAppleEvent(AEEventClass theAEEventClass, AEEventID theAEEventID, const AEAddressDesc* target,
                         AEReturnID, AETransactionID, AppleEvent* result)
{
    if (!result)
        return paramErr;
    // Done before the target is checked, so after errAENotAEDesc the result is a null descriptor
    // that can be disposed of.
    makeNull(result);
    if (!target || (target->descriptorType != typeNull && !target->dataHandle))
        return errAENotAEDesc;
    auto* storage = new OpaqueAEDataStorageType;
    storage->eventClass = theAEEventClass;
    storage->eventID = theAEEventID;
    storage->targetType = target->descriptorType;
    // The bytes are copied, so the caller may dispose of the target descriptor as soon as the
    // event exists.
    if (target->dataHandle)
        storage->target = target->dataHandle->bytes;
    result->descriptorType = typeAppleEvent;
    result->dataHandle = storage;
    return noErr;
}

OSErr AEDisposeDesc(AEDesc* theAEDesc)
{
    if (!theAEDesc)
        return paramErr;
    // Deleting a null handle does nothing, and the descriptor is nulled afterwards, so disposing
    // of it twice is harmless. A plain copy of an AEDesc shares the handle, so only one of the two
    // may be disposed of.
    delete theAEDesc->dataHandle;
    makeNull(theAEDesc);
    return noErr;
}

OSErr AESend(const AppleEvent* theAppleEvent, AppleEvent* reply, AESendMode, AESendPriority, SInt32, AEIdleUPP,
             AEFilterUPP)
{
    // Set before any check, so the caller can dispose of the reply whatever the call returns.
    if (reply)
        makeNull(reply);
    if (!theAppleEvent || theAppleEvent->descriptorType != typeAppleEvent || !theAppleEvent->dataHandle)
        return errAENotAEDesc;
    const OpaqueAEDataStorageType& event = *theAppleEvent->dataHandle;
    // The target is judged before the event, so an unknown event for another process answers
    // procNotFound, not errAEEventNotHandled.
    if (!isSystemProcess(event))
        return procNotFound;
    if (event.eventClass != kCoreEventClass || event.eventID != kAEShutDown)
        return errAEEventNotHandled;
    return restartBoxesAndAgent();
}
