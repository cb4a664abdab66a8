// Components of the test bundle: one that counts its instances in its storage and answers a selector of its own,
// one whose Open fails, and one that declines its registration.
#include <QuickTime/Components.h>

#include <new>

namespace {

struct Counter {
    long calls = 0;
};

}  // namespace

extern "C" __attribute__((visibility("default"))) ComponentResult TestCounterDispatch(ComponentParameters* params,
    Handle storage)
{
    auto* counter = reinterpret_cast<Counter*>(storage);
    switch (params->what) {
    case kComponentOpenSelect: {
        auto self = reinterpret_cast<ComponentInstance>(params->params[0]);
        SetComponentInstanceStorage(self, reinterpret_cast<Handle>(new (std::nothrow) Counter));
        return GetComponentInstanceStorage(self) ? noErr : memFullErr;
    }
    case kComponentCloseSelect: delete counter; return noErr;
    case kComponentVersionSelect: return 0x00030002;
    case 1: return static_cast<ComponentResult>(++counter->calls);
    default: return badComponentSelector;
    }
}

extern "C" __attribute__((visibility("default"))) ComponentResult TestFailingDispatch(ComponentParameters* params, Handle)
{
    return params->what == kComponentOpenSelect ? ComponentResult(-200) : ComponentResult(noErr);
}

extern "C" __attribute__((visibility("default"))) ComponentResult TestDecliningDispatch(ComponentParameters* params, Handle)
{
    return params->what == kComponentRegisterSelect ? ComponentResult(componentDontRegister) : ComponentResult(noErr);
}
