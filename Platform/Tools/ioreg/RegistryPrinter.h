// Prints registry entries as a tree: one line per entry with its name and class, indented by depth, and on
// request each entry's properties below it.
#pragma once

#include <IOKit/IOKitLib.h>

#include <ostream>
#include <string>

class RegistryPrinter {
public:
    RegistryPrinter(std::ostream& out, bool properties) : m_out(out), m_properties(properties) {}

    // The entry and everything below it; false when the registry could not be read.
    bool print(io_registry_entry_t entry, int depth = 0);

    // A property value as it is shown: "text", numbers in decimal, data as <hex>, Yes or No, {"key" = value, ...}
    // and (value, ...).
    static std::string format(CFTypeRef value);

private:
    void printProperties(io_registry_entry_t entry, const std::string& indent);

    std::ostream& m_out;
    bool m_properties;
};
