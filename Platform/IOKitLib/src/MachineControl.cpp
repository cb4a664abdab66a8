// The program's requests to its emulated machine, through its transport: embedded, the machine in this process;
// remote, the kernel host daemon's.
#include "Process.h"

#include <IOKitLib/MachineControl.h>

namespace {

using Kind = IOKitLib::MachineRequest::Kind;

IOKitLib::MachineRequest make(Kind kind, int32_t box = 0, int32_t input = 0, int32_t standard = -1,
                              const char* preset = "")
{
    IOKitLib::MachineRequest request;
    request.kind = kind;
    request.box = box;
    request.input = input;
    request.standard = standard;
    request.preset = preset;
    return request;
}

thread_local int32_t t_lastResult = 0;

bool request(const IOKitLib::MachineRequest& request, int32_t* box = nullptr)
{
    int32_t attached = -1;
    t_lastResult = IOKitLib::Process::get().transport().controlMachine(request, attached);
    bool done = t_lastResult == 0;
    if (box)
        *box = done ? attached : -1;
    return done;
}

}  // namespace

bool HL40MachinePowerCycleBoxes(void)
{
    return request(make(Kind::PowerCycleAll));
}

bool HL40MachinePowerCycleBox(int32_t box)
{
    return request(make(Kind::PowerCycle, box));
}

int32_t HL40MachineAttachBox(const char* preset)
{
    int32_t box = -1;
    if (preset)
        request(make(Kind::Attach, 0, 0, -1, preset), &box);
    return box;
}

bool HL40MachineRemoveBox(int32_t box)
{
    return request(make(Kind::Remove, box));
}

bool HL40MachineSetGenlockReference(int32_t box, int32_t standard)
{
    return request(make(Kind::GenlockReference, box, 0, standard));
}

bool HL40MachineSetInputSignal(int32_t box, int32_t input, int32_t standard)
{
    return request(make(Kind::InputSignal, box, input, standard));
}

int32_t HL40MachineLastResult(void)
{
    return t_lastResult;
}
