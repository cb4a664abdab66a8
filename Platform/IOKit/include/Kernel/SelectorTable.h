// A user client's method table written with the selector of each row: a row out of its selector's place stops the
// build, so that a row inserted in the middle cannot shift every selector after it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace Kernel {

template <class Row>
struct SelectorRow {
    uint32_t selector;
    Row row;
};

// The rows in selector order, checked while compiling: `Kernel::selectorTable<Row>({{kFirst, {...}}, ...})`.
template <class Row, size_t N>
consteval std::array<Row, N> selectorTable(const SelectorRow<Row> (&rows)[N])
{
    std::array<Row, N> table{};
    for (size_t i = 0; i < N; ++i) {
        if (rows[i].selector != i)
            throw "a row of the method table is not at its selector's place";
        table[i] = rows[i].row;
    }
    return table;
}

}  // namespace Kernel
