// A program's requests to the boxes of its machine, through the user-space IOKit's transport.
#include "BoxRequest.h"

#include <KernelHost/BoxControl.h>

namespace {

// True only when the transport returns 0; whatever number the machine answers with arrives in the
// result.
bool request(KernelHost::BoxRequest kind, std::vector<int32_t> arguments, const char* name, int32_t& result)
{
    return IOKitLib::requestMachine({uint32_t(kind), std::move(arguments), name}, result) == 0;
}

}  // namespace

int32_t HL40MachineAttachBox(const char* preset)
{
    int32_t box = -1;
    // A null preset is refused before any request is made.
    if (!preset || !request(KernelHost::BoxRequest::Attach, {}, preset, box))
        return -1;
    return box;
}

bool HL40MachineSetGenlockReference(int32_t box, int32_t standard)
{
    int32_t result = -1;
    // The machine's side wants exactly these two arguments, box first; the result is not used.
    return request(KernelHost::BoxRequest::GenlockReference, {box, standard}, "", result);
}

bool HL40MachineSetInputSignal(int32_t box, int32_t input, int32_t standard)
{
    int32_t result = -1;
    // An input outside 0 to 2 is refused by the machine's side, not here.
    return request(KernelHost::BoxRequest::InputSignal, {box, input, standard}, "", result);
}
