// The services the user-client fuzzer opens: one row per service class that accepts a connection.
#pragma once

#include <cstdint>
#include <vector>

namespace Fuzz {

struct FuzzedService {
    const char* className;   // the service's class (its subclasses match too)
    uint32_t selectorCount;  // rows of its user client's method table; the fuzzer also calls a few past them
    uint32_t typeCount;      // connection types it opens, 0 to typeCount - 1
};

const std::vector<FuzzedService>& fuzzedServices();

}  // namespace Fuzz
