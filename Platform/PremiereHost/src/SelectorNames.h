// The selectors as session files name them (the README's table), beside their numbers.
#pragma once

#include <cstdint>
#include <string>

namespace PremiereHost {

// The selector a session word gives, by its number or its name; false when it gives none.
bool selectorOf(const std::string& word, int32_t& selector);

}  // namespace PremiereHost
