/*
 * Stands between the pane's code and four IOKit calls, so tests can see and steer what goes to the
 * kernel. Each wrapper consults one shared, mutex-guarded state, then either answers by itself or
 * forwards its arguments unchanged to the real function. Scalar and combined calls are logged and
 * can be refused, struct calls can be answered with a fake record, and opens can be made to fail
 * after a count. The settings persist until a test replaces them.
 */
#include "SentSettings.h"

#include <cstring>
#include <mutex>

// The linker's --wrap names of the three calls (C++ functions, so by their mangled names).
#define SCALAR "_Z25IOConnectCallScalarMethodjjPKmjPmPj"
#define METHOD "_Z19IOConnectCallMethodjjPKmjPKvmPmPjPvS3_"
#define STRUCT "_Z25IOConnectCallStructMethodjjPKvmPvPm"
// The names encode the parameter types (j is unsigned int, Pj a pointer to it), so a changed
// signature needs a new string here and in the linker's options.
#define OPEN "_Z13IOServiceOpenjjjPj"
// With --wrap, callers of the plain name land in the __wrap_ symbol, and __real_ leads to the
// original.
kern_return_t realOpen(io_service_t, task_port_t, uint32_t, io_connect_t*) __asm__("__real_" OPEN);
kern_return_t wrapOpen(io_service_t, task_port_t, uint32_t, io_connect_t*) __asm__("__wrap_" OPEN);
kern_return_t realScalar(mach_port_t, uint32_t, const uint64_t*, uint32_t, uint64_t*, uint32_t*) __asm__(
    "__real_" SCALAR);
kern_return_t realMethod(mach_port_t, uint32_t, const uint64_t*, uint32_t, const void*, size_t, uint64_t*, uint32_t*,
                         void*, size_t*) __asm__("__real_" METHOD);
kern_return_t realStruct(mach_port_t, uint32_t, const void*, size_t, void*, size_t*) __asm__("__real_" STRUCT);
kern_return_t wrapScalar(mach_port_t, uint32_t, const uint64_t*, uint32_t, uint64_t*, uint32_t*) __asm__(
    "__wrap_" SCALAR);
kern_return_t wrapMethod(mach_port_t, uint32_t, const uint64_t*, uint32_t, const void*, size_t, uint64_t*, uint32_t*,
                         void*, size_t*) __asm__("__wrap_" METHOD);
kern_return_t wrapStruct(mach_port_t, uint32_t, const void*, size_t, void*, size_t*) __asm__("__wrap_" STRUCT);

namespace {

struct State {
    std::mutex mutex;
    std::vector<SentSettings::Call> calls;
    std::set<uint32_t> refused;
    std::optional<std::vector<uint8_t>> record;
    int opensBeforeFailure = -1;
};

State& state()
{
    // Built on first use, so a wrapped call made during static initialization still finds it
    // ready.
    static State s;
    return s;
}

constexpr uint32_t kHdmiIsCalibrating = 47;

// True when the call is to be refused.
bool note(uint32_t selector, const uint64_t* inputs, uint32_t count, bool query)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Queries leave before both the log and the refusal test, so refusing a selector does not
    // affect its queries.
    if (query)
        return false;
    // A refused call is logged too, which lets a test see the attempt. Inputs become signed, so a
    // 64-bit value of all ones reads as -1.
    state().calls.push_back({selector, std::vector<int64_t>(inputs, inputs + count)});
    return state().refused.count(selector) != 0;
}

}  // namespace

// Queries (an output expected) are the calibration poll and the lock poll: not settings.
kern_return_t wrapScalar(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                               uint32_t inputCount, uint64_t* output, uint32_t* outputCount)
{
    // Only a call with room for at least one output value counts as a query; a null or zero count
    // means a setting.
    const bool query = outputCount && *outputCount > 0;
    if (note(selector, input, inputCount, query))
        return kIOReturnBadArgument;
    return realScalar(connection, selector, input, inputCount, output, outputCount);
}

kern_return_t wrapMethod(mach_port_t connection, uint32_t selector, const uint64_t* input,
                                         uint32_t inputCount, const void* inputStruct, size_t inputStructSize,
                                         uint64_t* output, uint32_t* outputCount, void* outputStruct,
                                         size_t* outputStructSize)
{
    // Passing false logs the call even if it expects output. Just the scalar inputs are kept, not
    // the struct.
    if (note(selector, input, inputCount, false))
        return kIOReturnBadArgument;
    return realMethod(connection, selector, input, inputCount, inputStruct, inputStructSize, output,
                                      outputCount, outputStruct, outputStructSize);
}

kern_return_t wrapStruct(mach_port_t connection, uint32_t selector, const void* input,
                                               size_t inputSize, void* output, size_t* outputSize)
{
    {
        // The inner block frees the mutex before the real call, so the kernel call never runs
        // under it.
        std::lock_guard<std::mutex> lock(state().mutex);
        // Neither selector nor connection is checked: while a record is set, it answers each
        // struct call whose buffer can hold it. A smaller buffer goes to the real call.
        if (state().record && output && outputSize && *outputSize >= state().record->size()) {
            std::memcpy(output, state().record->data(), state().record->size());
            return kIOReturnSuccess;
        }
    }
    return realStruct(connection, selector, input, inputSize, output, outputSize);
}

kern_return_t wrapOpen(io_service_t service, task_port_t task, uint32_t type, io_connect_t* connect)
{
    {
        std::lock_guard<std::mutex> lock(state().mutex);
        // Zero is sticky: after failOpenAfter(1) the first open passes and lowers the count to 0,
        // and later ones fail. At -1 neither branch applies and opens pass freely.
        if (state().opensBeforeFailure == 0)
            return kIOReturnNoMemory;
        if (state().opensBeforeFailure > 0)
            --state().opensBeforeFailure;
    }
    return realOpen(service, task, type, connect);
}

namespace SentSettings {

void failOpenAfter(int opens)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().opensBeforeFailure = opens;
}

std::vector<Call>& calls() { return state().calls; }

void clear()
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Empties the log alone; refusals, the fake record and the open limit stay.
    state().calls.clear();
}

void refuse(std::set<uint32_t> selectors)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    // Replaces the whole set instead of adding to it, so an empty set lifts every refusal.
    state().refused = std::move(selectors);
}

void fakeRecord(std::optional<std::vector<uint8_t>> record)
{
    std::lock_guard<std::mutex> lock(state().mutex);
    state().record = std::move(record);
}

// Gives failure messages a compact form: selector 5 with inputs 1 and 2 becomes "5(1,2) ", and
// without inputs "5() ". The trailing space stays after the last call.
std::string describe(const std::vector<Call>& calls)
{
    std::string text;
    for (const Call& call : calls) {
        text += std::to_string(call.selector) + "(";
        for (size_t i = 0; i < call.inputs.size(); ++i) {
            if (i)
                text += ',';
            text += std::to_string(call.inputs[i]);
        }
        text += ") ";
    }
    return text;
}

}  // namespace SentSettings
