// The common steps of a test's video output component over the base one: its instance (a struct with a `base`
// member) made at Open, with the base opened and targeted at it, and both let go at Close; the world parameters
// of its device's memory.
#pragma once

#include <QuickTime/QuickTime.h>

namespace QuickTimeTesting {

template <class Instance>
ComponentResult openOverBase(ComponentParameters* params)
{
    auto self = reinterpret_cast<ComponentInstance>(params->params[0]);
    auto* created = new Instance;
    SetComponentInstanceStorage(self, reinterpret_cast<Handle>(created));
    if (OSErr error
        = OpenADefaultComponent(QTVideoOutputComponentType, QTVideoOutputComponentBaseSubType, &created->base))
        return error;
    return ComponentSetTarget(created->base, self);
}

template <class Instance>
ComponentResult closeOverBase(Instance* instance)
{
    if (instance)
        CloseComponent(instance->base);
    delete instance;
    return noErr;
}

// The answer to GetGWorldParameters: the device's memory, its row bytes and no color table.
inline ComponentResult answerGWorldParameters(ComponentParameters* params, Ptr memory, long rowBytes)
{
    *reinterpret_cast<Ptr*>(params->params[0]) = memory;
    *reinterpret_cast<long*>(params->params[1]) = rowBytes;
    *reinterpret_cast<CTabHandle*>(params->params[2]) = nullptr;
    return noErr;
}

}  // namespace QuickTimeTesting
