// Random and boundary arguments of a user-client call: selectors, scalars, counts, sizes, and caller buffers that
// are valid, read-only, unreadable, unmapped, cut short by an unreadable page, null or wild. None of them reaches
// memory of the fuzzer itself, so what a kernel writes there cannot corrupt it.
#pragma once

#include <Kernel/UserClients.h>

#include <cstdint>
#include <random>

namespace Fuzz {

// The caller's memory that calls point into, made once per run.
class CallerMemory {
public:
    CallerMemory();
    ~CallerMemory();
    CallerMemory(const CallerMemory&) = delete;
    CallerMemory& operator=(const CallerMemory&) = delete;

    // An address for `size` bytes of a random kind.
    uint64_t pick(std::mt19937_64& random, uint64_t size) const;
    // Mostly valid memory, sometimes any kind.
    uint64_t pickMostlyValid(std::mt19937_64& random, uint64_t size) const;

private:
    unsigned char* m_valid;     // read-write, random bytes
    unsigned char* m_readOnly;  // readable only
    unsigned char* m_none;      // neither readable nor writable
    unsigned char* m_edge;      // a read-write page followed by an unreadable one
};

// The counts and sizes of a call that got past a method table's checks: later calls of that selector reuse them
// half of the time, so that random contents reach the method itself.
struct CallShape {
    uint32_t scalarInputCount;
    uint32_t scalarOutputCount;
    uint64_t structureInputSize;
    uint64_t structureOutputSize;
};

// One call's arguments; the scalar arrays live in the object.
struct RandomCall {
    RandomCall(std::mt19937_64& random, const CallerMemory& memory, uint32_t selectorCount);
    void reshape(std::mt19937_64& random, const CallerMemory& memory, const CallShape& known);
    CallShape shape() const;

    Kernel::MethodCall call;
    uint64_t scalarsIn[20];
    uint64_t scalarsOut[20];
};

}  // namespace Fuzz
