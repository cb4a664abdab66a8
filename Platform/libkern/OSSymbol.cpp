// Unique strings: a table of live symbols keyed by their text.
#include <libkern/c++/OSSymbol.h>

#include <map>
#include <mutex>
#include <string>

// Keeps one live symbol per text in a locked table, so symbols can be compared by pointer.
// Creation and lookup return a reference the caller must release. The table holds no reference of
// its own; the last release takes the symbol out of it.
#define super OSString
OSDefineMetaClassAndStructors(OSSymbol, OSString)

namespace {

struct SymbolTable {
    std::mutex mutex;
    std::map<std::string, OSSymbol*, std::less<>> symbols;
};

SymbolTable& symbolTable()
{
    static SymbolTable* table = new SymbolTable;
    return *table;
}

}  // namespace

const OSSymbol* OSSymbol::withCString(const char* text)
{
    if (!text)
        return nullptr;
    SymbolTable& table = symbolTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.symbols.find(std::string_view(text));
    if (it != table.symbols.end()) {
        // Retaining under the lock keeps a concurrent last release from freeing the symbol between
        // the lookup and the retain.
        it->second->retain();
        return it->second;
    }
    OSSymbol* symbol = new OSSymbol;
    symbol->initWithCString(text);
    table.symbols.emplace(text, symbol);
    return symbol;
}

const OSSymbol* OSSymbol::withString(const OSString* text)
{
    if (!text)
        return nullptr;
    if (const OSSymbol* symbol = OSDynamicCast(OSSymbol, text)) {
        symbol->retain();
        return symbol;
    }
    return withCString(text->getCStringNoCopy());
}

const OSSymbol* OSSymbol::existingSymbolForCString(const char* text)
{
    if (!text)
        return nullptr;
    SymbolTable& table = symbolTable();
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.symbols.find(std::string_view(text));
    if (it == table.symbols.end())
        return nullptr;
    it->second->retain();
    return it->second;
}

bool OSSymbol::isEqualTo(const OSMetaClassBase* other) const
{
    if (const OSSymbol* symbol = OSDynamicCast(OSSymbol, other))
        return symbol == this;
    // A plain string is compared by its text.
    return OSString::isEqualTo(other);
}

void OSSymbol::release() const
{
    SymbolTable& table = symbolTable();
    // The lock spans the count test, the erase and the decrement; otherwise withCString could hand
    // out a symbol that is about to be freed.
    std::lock_guard<std::mutex> lock(table.mutex);
    if (getRetainCount() == 1)
        table.symbols.erase(m_text);
    super::release();
}
