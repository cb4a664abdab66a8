// Reading and writing an atom container's bytes, with every header checked against its parent's extent.
#include "AtomTree.h"

#include "ByteOrder.h"

#include <QuickTime/MacMemory.h>

#include <cstring>

namespace QuickTimeLayer {

namespace {

// Converts between a container's big-endian bytes and a tree of nodes that own copies of their
// data. Parsing goes down recursively, keeping each atom inside its parent, and gives every node
// the offset it was read from. Writing measures the tree, resizes the handle and lays the atoms
// out parent first, renewing those offsets, which are the atom numbers callers hold. The depth
// limit bounds the recursion on nested input: the root is at depth 0, so an atom at depth 33 is
// refused.
constexpr int kMaxDepth = 32;

std::unique_ptr<AtomNode> parseAtom(const uint8_t* base, size_t begin, size_t end, int depth)
{
    if (depth > kMaxDepth || end < begin || end - begin < AtomTree::kHeaderSize)
        return nullptr;
    const uint8_t* header = base + begin;
    uint32_t size = readBig32(header);
    // The size counts the header as well, so a smaller value is damaged, and a size of 0 could
    // never move the parser forward.
    if (size < AtomTree::kHeaderSize || size > end - begin)
        return nullptr;
    auto node = std::make_unique<AtomNode>();
    node->type = readBig32(header + 4);
    node->id = readBig32(header + 8);
    node->offset = static_cast<long>(begin);
    uint16_t childCount = readBig16(header + 14);
    size_t position = begin + AtomTree::kHeaderSize;
    size_t atomEnd = begin + size;
    // With no children, the rest of the atom is data. An empty parent and an empty leaf look the
    // same in the bytes, so both come back as leaves.
    if (childCount == 0) {
        node->data.assign(base + position, base + atomEnd);
        return node;
    }
    node->isContainer = true;
    for (uint16_t i = 0; i < childCount; ++i) {
        auto child = parseAtom(base, position, atomEnd, depth + 1);
        if (!child)
            return nullptr;
        // The child's size was checked by its own parse, so this cannot pass atomEnd. A child at
        // 20 with size 28 moves the position to 48, and if the parent ends there, another child
        // fails for lack of a header.
        position += readBig32(base + position);
        node->children.push_back(std::move(child));
    }
    return node;
}

// Must add up exactly what writeAtom advances, since writeTo sizes the handle by it.
size_t sizeOf(const AtomNode& node)
{
    size_t size = AtomTree::kHeaderSize + node.data.size();
    for (const auto& child : node.children)
        size += sizeOf(*child);
    return size;
}

// The position is shared through the recursion, so each sibling starts where the previous one's
// subtree ended. The caller must provide sizeOf(node) bytes from the starting position.
void writeAtom(AtomNode& node, uint8_t* base, size_t& position)
{
    uint8_t* header = base + position;
    node.offset = static_cast<long>(position);
    writeBig32(header, static_cast<uint32_t>(sizeOf(node)));
    writeBig32(header + 4, node.type);
    writeBig32(header + 8, node.id);
    writeBig16(header + 12, 0);
    writeBig16(header + 14, static_cast<uint16_t>(node.children.size()));
    writeBig32(header + 16, 0);
    position += AtomTree::kHeaderSize;
    if (!node.data.empty())
        memcpy(base + position, node.data.data(), node.data.size());
    position += node.data.size();
    for (auto& child : node.children)
        writeAtom(*child, base, position);
}

AtomNode* findIn(AtomNode& node, long offset)
{
    // Only the exact start of an atom matches; an offset inside its header or data finds nothing.
    if (node.offset == offset)
        return &node;
    for (auto& child : node.children)
        if (AtomNode* found = findIn(*child, offset))
            return found;
    return nullptr;
}

}  // namespace

std::unique_ptr<AtomNode> AtomNode::clone() const
{
    // The offset is not copied, as it describes a place in written bytes; writeAtom assigns one to
    // the clone.
    auto copy = std::make_unique<AtomNode>();
    copy->type = type;
    copy->id = id;
    copy->isContainer = isContainer;
    copy->data = data;
    for (const auto& child : children)
        copy->children.push_back(child->clone());
    return copy;
}

std::optional<AtomTree> AtomTree::parse(const uint8_t* bytes, size_t size)
{
    if (!bytes || size < kHeaderSize || size > UINT32_MAX)
        return std::nullopt;
    auto root = parseAtom(bytes, 0, size, 0);
    // The root must span the buffer exactly, so a truncated container or one with extra bytes at
    // the end is refused.
    if (!root || root->type != kRootType || readBig32(bytes) != size)
        return std::nullopt;
    root->isContainer = true;  // the root holds children even when it has none
    if (!root->data.empty())
        return std::nullopt;
    return AtomTree(std::move(root));
}

AtomTree AtomTree::empty()
{
    auto root = std::make_unique<AtomNode>();
    root->type = kRootType;
    root->id = 1;
    root->isContainer = true;
    return AtomTree(std::move(root));
}

AtomNode* AtomTree::find(long offset) { return findIn(*m_root, offset); }

OSErr AtomTree::writeTo(Handle handle)
{
    size_t size = sizeOf(*m_root);
    // Refused before the handle is touched, as the header has 32 bits for the size and 16 for the
    // child count.
    if (size > UINT32_MAX || m_root->children.size() > UINT16_MAX)
        return paramErr;
    SetHandleSize(handle, static_cast<Size>(size));
    if (OSErr error = MemError())
        return error;
    size_t position = 0;
    // The handle is dereferenced only after the resize, which may have moved its block.
    // Overwriting it loses nothing, because the nodes own their data.
    writeAtom(*m_root, reinterpret_cast<uint8_t*>(*handle), position);
    return noErr;
}

}  // namespace QuickTimeLayer
