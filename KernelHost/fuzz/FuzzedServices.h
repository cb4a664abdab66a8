// The services the user-client fuzzer opens: one row per service class that accepts a connection.
#pragma once

#include "FuzzArguments.h"

#include <cstdint>
#include <random>
#include <vector>

namespace Fuzz {

// Turns a random call into one that a program of this service makes in earnest (a sequence of such calls from
// several threads reaches the states that only valid calls reach).
using ScenarioCall = void (*)(std::mt19937_64& random, const CallerMemory& memory, RandomCall& call);

struct FuzzedService {
    const char* className;   // the service's class (its subclasses match too)
    uint32_t selectorCount;  // rows of its user client's method table; the fuzzer also calls a few past them
    uint32_t typeCount;      // connection types it opens, 0 to typeCount - 1
    uint32_t connections = 2;       // connections of each type, each of a task of its own
    uint32_t taskConnections = 0;   // further connections of each type that share one task
    ScenarioCall scenario = nullptr;  // used for half of the calls when given
};

const std::vector<FuzzedService>& fuzzedServices();

}  // namespace Fuzz
