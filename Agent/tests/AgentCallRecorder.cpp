// The wrapped calls: recorded, then made.
#include "AgentCallRecorder.h"

#include <mutex>

// The user-space IOKit has C++ linkage: the wrapped names are the mangled ones (see CMakeLists.txt).
#define SCALAR_NAME "_Z25IOConnectCallScalarMethodjjPKmjPmPj"
#define STRUCT_NAME "_Z25IOConnectCallStructMethodjjPKvmPvPm"
// The linker's symbol wrapping sends calls of each mangled name to its "__wrap_" symbol and leaves
// the library's own function reachable as "__real_". These assembler labels tie the four readable
// C++ names to those symbols, so the real functions need no body here. The recorded functions copy
// the input, make the real call, note its result and append the entry to one shared list, which
// the reading functions hand out as copies.
kern_return_t realScalarCall(mach_port_t, uint32_t, const uint64_t*, uint32_t, uint64_t*, uint32_t*)
    __asm__("__real_" SCALAR_NAME);
kern_return_t realStructCall(mach_port_t, uint32_t, const void*, size_t, void*, size_t*) __asm__("__real_" STRUCT_NAME);
kern_return_t recordedScalarCall(mach_port_t, uint32_t, const uint64_t*, uint32_t, uint64_t*, uint32_t*)
    __asm__("__wrap_" SCALAR_NAME);
kern_return_t recordedStructCall(mach_port_t, uint32_t, const void*, size_t, void*, size_t*) __asm__("__wrap_" STRUCT_NAME);

namespace {

std::mutex g_lock;
std::vector<RecordedCall> g_calls;

void record(RecordedCall call)
{
    // Held for the append alone, not during the real call, so the list is in the order in which
    // calls finished.
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.push_back(std::move(call));
}

}  // namespace

kern_return_t recordedScalarCall(mach_port_t connection, uint32_t selector, const uint64_t* input, uint32_t inputCount,
                                 uint64_t* output, uint32_t* outputCount)
{
    // A null input gives an empty list whatever the count says. The result stays 0 until the real
    // call returns.
    RecordedCall call{connection, selector, std::vector<uint64_t>(input, input + (input ? inputCount : 0)), {}, 0, false};
    kern_return_t result = realScalarCall(connection, selector, input, inputCount, output, outputCount);
    call.result = result;
    record(std::move(call));
    return result;
}

kern_return_t recordedStructCall(mach_port_t connection, uint32_t selector, const void* input, size_t inputSize,
                                 void* output, size_t* outputSize)
{
    auto bytes = static_cast<const uint8_t*>(input);
    RecordedCall call{connection, selector, {}, std::vector<uint8_t>(bytes, bytes + (bytes ? inputSize : 0)), 0, true};
    kern_return_t result = realStructCall(connection, selector, input, inputSize, output, outputSize);
    call.result = result;
    record(std::move(call));
    return result;
}

namespace AgentCallRecorder {

void clear()
{
    std::lock_guard<std::mutex> hold(g_lock);
    g_calls.clear();
}

std::vector<RecordedCall> calls()
{
    std::lock_guard<std::mutex> hold(g_lock);
    // The copy is made under the lock, so a caller can walk it while other threads still record.
    return g_calls;
}

std::vector<RecordedCall> scalarCalls()
{
    std::vector<RecordedCall> scalars;
    // These are copies, so moving entries out leaves the recorded list whole.
    for (RecordedCall& call : calls()) {
        if (!call.structureCall)
            scalars.push_back(std::move(call));
    }
    return scalars;
}

std::string describe(const std::vector<RecordedCall>& calls)
{
    std::string text;
    for (const RecordedCall& call : calls) {
        text += std::to_string(call.selector) + "(";
        // Scalars print as signed: selector 2 with 0 and a sign-extended -5 gives "2(0,-5)", and a
        // call without scalars gives "10()".
        for (size_t i = 0; i < call.scalars.size(); ++i)
            text += (i ? "," : "") + std::to_string(int64_t(call.scalars[i]));
        text += ")\n";
    }
    return text;
}

}  // namespace AgentCallRecorder
