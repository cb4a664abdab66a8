// An atom container's tree, read from and written to its handle's bytes (20-byte big-endian atom headers).
#pragma once

#include <QuickTime/Movies.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace QuickTimeLayer {

struct AtomNode {
    uint32_t type = 0;
    uint32_t id = 0;
    long offset = 0;  // of its header in the bytes it was read from or last written to
    bool isContainer = false;
    std::vector<uint8_t> data;
    std::vector<std::unique_ptr<AtomNode>> children;

    std::unique_ptr<AtomNode> clone() const;
};

class AtomTree {
public:
    static constexpr uint32_t kRootType = 0x7365616E;  // 'sean'
    static constexpr long kHeaderSize = 20;

    // Every size, count and nesting is checked; nothing is read outside the bytes.
    static std::optional<AtomTree> parse(const uint8_t* bytes, size_t size);
    static AtomTree empty();

    AtomNode& root() { return *m_root; }
    AtomNode* find(long offset);
    // Serialises into the handle, setting every node's offset.
    OSErr writeTo(Handle handle);

private:
    explicit AtomTree(std::unique_ptr<AtomNode> root) : m_root(std::move(root)) {}
    std::unique_ptr<AtomNode> m_root;
};

}  // namespace QuickTimeLayer
