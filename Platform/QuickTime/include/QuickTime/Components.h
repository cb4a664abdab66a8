// Component Manager: components found by type, subtype and manufacturer, opened as instances and called by selector.
//
// Each parameter of a call sits in its own pointer-sized slot of ComponentParameters::params, first argument first;
// a routine called through CallComponentFunctionWithStorage takes the instance storage and then those arguments.
#pragma once

#include <QuickTime/ToolboxTypes.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t ComponentResult;
typedef uint32_t ProcInfoType;
typedef int16_t ResFileRefNum;

typedef struct ComponentDescription {
    OSType componentType;
    OSType componentSubType;
    OSType componentManufacturer;
    uint32_t componentFlags;
    uint32_t componentFlagsMask;
} ComponentDescription;

typedef struct ComponentRecord* Component;
typedef struct ComponentInstanceRecord* ComponentInstance;

typedef struct ComponentParameters {
    UInt8 flags;
    UInt8 paramSize;  // bytes of params in use: 8 per argument
    SInt16 what;      // the selector
    int32_t padding;
    long params[1];
} ComponentParameters;

typedef ComponentResult (*ComponentRoutineProcPtr)(ComponentParameters* cp, Handle componentStorage);
typedef ComponentRoutineProcPtr ComponentRoutineUPP;
typedef ComponentResult (*ComponentFunctionProcPtr)(void);
typedef ComponentFunctionProcPtr ComponentFunctionUPP;
typedef void (*ProcPtr)(void);

#define NewComponentRoutineUPP(routine) ((ComponentRoutineUPP)(routine))
#define DisposeComponentRoutineUPP(upp) ((void)(upp))
#define NewComponentFunctionUPP(routine, procInfo) ((ComponentFunctionUPP)(routine))
#define DisposeComponentFunctionUPP(upp) ((void)(upp))

enum {
    kAnyComponentType = 0,
    kAnyComponentSubType = 0,
    kAnyComponentManufacturer = 0,
    kAnyComponentFlagsMask = 0,
};

enum {
    cmpThreadSafe = 1L << 28,
    cmpIsMissing = 1L << 29,
    cmpWantsRegisterMessage = 1L << 31,
};

enum {
    kComponentOpenSelect = -1,
    kComponentCloseSelect = -2,
    kComponentCanDoSelect = -3,
    kComponentVersionSelect = -4,
    kComponentRegisterSelect = -5,
    kComponentTargetSelect = -6,
    kComponentUnregisterSelect = -7,
    kComponentGetMPWorkFunctionSelect = -8,
    kComponentExecuteWiredActionSelect = -9,
    kComponentGetPublicResourceSelect = -10,
};

enum {
    badComponentInstance = (int32_t)0x80008001,
    badComponentSelector = (int32_t)0x80008002,
};

// Registration: global flag 1 registers the component in every process (here: the only process that matters).
enum { registerComponentGlobal = 1, registerComponentNoDuplicates = 2, registerComponentAfterExisting = 4 };

Component RegisterComponent(ComponentDescription* cd, ComponentRoutineUPP componentEntryPoint, SInt16 global,
    Handle componentName, Handle componentInfo, Handle componentIcon);
OSErr UnregisterComponent(Component aComponent);

// Zero fields of the description match anything; flags match where the mask has bits.
Component FindNextComponent(Component aComponent, ComponentDescription* looking);
long CountComponents(ComponentDescription* looking);
// name and info get the component's Pascal-string name and information when not null.
OSErr GetComponentInfo(Component aComponent, ComponentDescription* cd, Handle componentName, Handle componentInfo,
    Handle componentIcon);
long GetComponentVersion(ComponentInstance ci);

// The component's Open selector runs with the instance counted; when it fails, Close runs and the error is returned.
OSErr OpenAComponent(Component aComponent, ComponentInstance* ci);
ComponentInstance OpenComponent(Component aComponent);
OSErr OpenADefaultComponent(OSType componentType, OSType componentSubType, ComponentInstance* ci);
ComponentInstance OpenDefaultComponent(OSType componentType, OSType componentSubType);
OSErr CloseComponent(ComponentInstance aComponentInstance);
long CountComponentInstances(Component aComponent);
Component GetComponentFromInstance(ComponentInstance ci);  // null for a closed or unknown instance

Handle GetComponentInstanceStorage(ComponentInstance aComponentInstance);
void SetComponentInstanceStorage(ComponentInstance aComponentInstance, Handle theStorage);
OSErr GetComponentInstanceError(ComponentInstance aComponentInstance);
void SetComponentInstanceError(ComponentInstance aComponentInstance, OSErr theError);

// Calls the instance's entry point with the parameters as they stand.
ComponentResult CallComponent(ComponentInstance ci, ComponentParameters* cp);
// Passes a call received by one component on to another, parameters unchanged.
ComponentResult DelegateComponentCall(ComponentParameters* originalParams, ComponentInstance ci);
// Calls `func` with the storage and the call's arguments (at most 15).
ComponentResult CallComponentFunctionWithStorage(Handle storage, ComponentParameters* params, ComponentFunctionUPP func);
ComponentResult CallComponentFunctionWithStorageProcInfo(Handle storage, ComponentParameters* params, ProcPtr func,
    ProcInfoType procInfo);
ComponentResult CallComponentFunction(ComponentParameters* params, ComponentFunctionUPP func);

ComponentResult CallComponentOpen(ComponentInstance ci, ComponentInstance self);
ComponentResult CallComponentClose(ComponentInstance ci, ComponentInstance self);
ComponentResult CallComponentCanDo(ComponentInstance ci, SInt16 ftnNumber);
ComponentResult CallComponentVersion(ComponentInstance ci);
ComponentResult CallComponentRegister(ComponentInstance ci);
ComponentResult CallComponentTarget(ComponentInstance ci, ComponentInstance target);
ComponentResult CallComponentUnregister(ComponentInstance ci);
// ComponentSetTarget tells a component which instance to call for calls it makes on itself (its sub-component).
ComponentResult ComponentSetTarget(ComponentInstance ci, ComponentInstance target);

// A component's resources: those of its bundle's manifest or registered with it. resNotFound when absent.
OSErr GetComponentResource(Component aComponent, OSType resType, SInt16 resID, Handle* theResource);
OSErr GetComponentPublicResource(Component aComponent, OSType resourceType, SInt16 resourceID, Handle* resource);
// Gives a registered component a resource (what a bundle's manifest lists; also for components registered in code).
OSErr HL40SetComponentResource(Component aComponent, OSType resType, SInt16 resID, const void* bytes, long size);
// Makes the component's resources the current resource file; 0 or a positive reference number, -1 on failure.
ResFileRefNum OpenComponentResFile(Component aComponent);
OSErr CloseComponentResFile(ResFileRefNum refnum);

#ifdef __cplusplus
}
#endif
