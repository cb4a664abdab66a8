// Atom containers: each call reads the tree from the handle, and a change writes it back (atoms are offsets, so
// they move when the container changes, as the platform's do).
#include "AtomTree.h"

#include <QuickTime/MacMemory.h>

#include <algorithm>
#include <cstring>

using QuickTimeLayer::AtomNode;
using QuickTimeLayer::AtomTree;

namespace {

// Implements the atom container calls on top of AtomTree, with no state kept between calls. Each
// call that looks into a container parses the handle's bytes into a temporary tree, finds the atom
// whose offset the caller gave, and answers from that tree. A call that changes something edits
// the tree and writes it all back into the same handle, so offsets obtained earlier must be looked
// up again. An invalid handle or damaged bytes give no tree, which callers see as an error code, a
// count of 0 or atom 0.
std::optional<AtomTree> treeOf(QTAtomContainer container)
{
    if (!IsHandleValid(container))
        return std::nullopt;
    return AtomTree::parse(reinterpret_cast<const uint8_t*>(*container), static_cast<size_t>(GetHandleSize(container)));
}

// An atom holds either data or children, since the parser expects the first child directly after
// the header. One with data is therefore refused as a parent, while an empty one is accepted and
// may gain children.
AtomNode* parentOf(AtomTree& tree, QTAtom parentAtom)
{
    AtomNode* parent = parentAtom == kParentAtomIsContainer ? &tree.root() : tree.find(parentAtom);
    return parent && parent->data.empty() ? parent : nullptr;
}

// The index-th (1-based) child of that type, or null.
AtomNode* childByIndex(AtomNode& parent, QTAtomType type, long index, size_t* position = nullptr)
{
    // Only children of the wanted type are counted, but the position is among all of them: with
    // types A, B, A, index 2 of A gives position 2. An index of 0 or less matches nothing, and
    // position is then left untouched.
    long seen = 0;
    for (size_t i = 0; i < parent.children.size(); ++i) {
        if (parent.children[i]->type == static_cast<uint32_t>(type) && ++seen == index) {
            if (position)
                *position = i;
            return parent.children[i].get();
        }
    }
    return nullptr;
}

short countOfType(const AtomNode& parent, QTAtomType type)
{
    auto n = std::count_if(parent.children.begin(), parent.children.end(),
        [type](const auto& child) { return child->type == static_cast<uint32_t>(type); });
    // Counts above 32767 are capped, as a plain cast to short could turn them negative.
    return static_cast<short>(std::min<long>(n, INT16_MAX));
}

// Searches the whole tree by node address, not by type or id. It returns straight after the erase,
// which destroys the target with its subtree and invalidates the iterator.
bool removeNode(AtomNode& node, const AtomNode* target)
{
    for (auto it = node.children.begin(); it != node.children.end(); ++it) {
        if (it->get() == target) {
            node.children.erase(it);
            return true;
        }
        if (removeNode(**it, target))
            return true;
    }
    return false;
}

}  // namespace

extern "C" {

OSErr QTNewAtomContainer(QTAtomContainer* atomData)
{
    if (!atomData)
        return paramErr;
    *atomData = NewHandle(0);
    if (!*atomData)
        return MemError();
    // Even an empty container needs its root header: a handle of size 0 would not parse in later
    // calls.
    OSErr error = AtomTree::empty().writeTo(*atomData);
    if (error) {
        DisposeHandle(*atomData);
        *atomData = nullptr;
    }
    return error;
}

OSErr QTDisposeAtomContainer(QTAtomContainer atomData)
{
    if (!IsHandleValid(atomData))
        return nilHandleErr;
    DisposeHandle(atomData);
    return noErr;
}

OSErr HL40AtomContainerFromBytes(const void* bytes, long size, QTAtomContainer* atomData)
{
    if (!atomData || size < 0)
        return paramErr;
    *atomData = nullptr;
    // The parsed tree is thrown away; it serves only to check the bytes, which are then copied
    // unchanged. Null bytes fail here too, and the caller's container stays null.
    if (!AtomTree::parse(static_cast<const uint8_t*>(bytes), static_cast<size_t>(size)))
        return invalidAtomContainerErr;
    return PtrToHand(bytes, atomData, size);
}

OSErr QTInsertChild(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, short index,
    long dataSize, const void* data, QTAtom* newAtom)
{
    auto tree = treeOf(container);
    if (!tree)
        return invalidAtomContainerErr;
    AtomNode* parent = parentOf(*tree, parentAtom);
    if (!parent || dataSize < 0 || (dataSize > 0 && !data) || atomType == 0)
        return paramErr;
    uint32_t childId = static_cast<uint32_t>(id);
    for (const auto& child : parent->children) {
        if (child->type != static_cast<uint32_t>(atomType))
            continue;
        if (id != 0 && child->id == childId)
            return paramErr;  // ids are unique among siblings of a type
    }
    // An id of 0 asks for a free one: one above the highest among siblings of the type. Siblings 1
    // and 5 give 6, and the first of its type gets 1.
    if (id == 0) {
        childId = 1;
        for (const auto& child : parent->children)
            if (child->type == static_cast<uint32_t>(atomType))
                childId = std::max(childId, child->id + 1);
    }
    auto node = std::make_unique<AtomNode>();
    node->type = static_cast<uint32_t>(atomType);
    node->id = childId;
    if (dataSize > 0) {
        auto* bytes = static_cast<const uint8_t*>(data);
        node->data.assign(bytes, bytes + dataSize);
    }
    // The node stays at the same address when its unique_ptr moves into the parent, so this
    // pointer can still be read after the write.
    AtomNode* inserted = node.get();
    size_t position = parent->children.size();
    // The new atom goes before the present index-th one of its type: with A, B, A and index 2 it
    // lands between B and the second A. Index 0, or one past the last, puts it after all the
    // siblings.
    if (index <= 0 || !childByIndex(*parent, atomType, index, &position))
        position = parent->children.size();
    parent->children.insert(parent->children.begin() + static_cast<long>(position), std::move(node));
    parent->isContainer = true;
    if (OSErr error = tree->writeTo(container))
        return error;
    // The offset is known only now, because writeTo assigns it while laying out the bytes.
    if (newAtom)
        *newAtom = inserted->offset;
    return noErr;
}

OSErr QTInsertChildren(QTAtomContainer container, QTAtom parentAtom, QTAtomContainer childrenContainer)
{
    auto tree = treeOf(container);
    auto children = treeOf(childrenContainer);
    if (!tree || !children)
        return invalidAtomContainerErr;
    AtomNode* parent = parentOf(*tree, parentAtom);
    if (!parent)
        return paramErr;
    // The clones follow the existing children, keeping their order and ids. The two trees are
    // parsed separately, so a container can even be inserted into itself.
    for (const auto& child : children->root().children)
        parent->children.push_back(child->clone());
    parent->isContainer = true;
    return tree->writeTo(container);
}

short QTCountChildren(QTAtomContainer container, QTAtom parentAtom)
{
    auto tree = treeOf(container);
    AtomNode* parent = tree ? parentOf(*tree, parentAtom) : nullptr;
    return parent ? static_cast<short>(std::min<size_t>(parent->children.size(), INT16_MAX)) : 0;
}

short QTCountChildrenOfType(QTAtomContainer container, QTAtom parentAtom, QTAtomType childType)
{
    auto tree = treeOf(container);
    AtomNode* parent = tree ? parentOf(*tree, parentAtom) : nullptr;
    return parent ? countOfType(*parent, childType) : 0;
}

QTAtom QTFindChildByIndex(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, short index, QTAtomID* id)
{
    auto tree = treeOf(container);
    AtomNode* parent = tree ? parentOf(*tree, parentAtom) : nullptr;
    AtomNode* child = parent ? childByIndex(*parent, atomType, index) : nullptr;
    if (!child)
        return 0;
    if (id)
        *id = child->id;
    return child->offset;
}

// The index handed back counts from 1 among siblings of the same type, so it suits
// QTFindChildByIndex. It is not written when no child matches.
QTAtom QTFindChildByID(QTAtomContainer container, QTAtom parentAtom, QTAtomType atomType, QTAtomID id, short* index)
{
    auto tree = treeOf(container);
    AtomNode* parent = tree ? parentOf(*tree, parentAtom) : nullptr;
    if (!parent)
        return 0;
    short seen = 0;
    for (const auto& child : parent->children) {
        if (child->type != static_cast<uint32_t>(atomType))
            continue;
        ++seen;
        if (child->id == static_cast<uint32_t>(id)) {
            if (index)
                *index = seen;
            return child->offset;
        }
    }
    return 0;
}

OSErr QTGetNextChildType(QTAtomContainer container, QTAtom parentAtom, QTAtomType currentChildType,
    QTAtomType* nextChildType)
{
    auto tree = treeOf(container);
    AtomNode* parent = tree ? parentOf(*tree, parentAtom) : nullptr;
    if (!parent || !nextChildType)
        return paramErr;
    // Types in ascending order, each once; 0 after the last.
    uint32_t current = static_cast<uint32_t>(currentChildType);
    // Start with 0 and pass each answer back in: children of types 5, 9, 5, 7 give 5, 7, 9, then
    // 0. Zero can mark the end because QTInsertChild refuses it as a type.
    uint32_t next = 0;
    for (const auto& child : parent->children)
        if (child->type > current && (next == 0 || child->type < next))
            next = child->type;
    *nextChildType = next;
    return noErr;
}

OSErr QTGetAtomTypeAndID(QTAtomContainer container, QTAtom atom, QTAtomType* atomType, QTAtomID* id)
{
    auto tree = treeOf(container);
    AtomNode* node = tree ? tree->find(atom) : nullptr;
    if (!node)
        return paramErr;
    if (atomType)
        *atomType = node->type;
    if (id)
        *id = node->id;
    return noErr;
}

OSErr QTGetAtomDataPtr(QTAtomContainer container, QTAtom atom, long* dataSize, Ptr* atomData)
{
    auto tree = treeOf(container);
    AtomNode* node = tree && atom != kParentAtomIsContainer ? tree->find(atom) : nullptr;
    // An atom that lost its last child parses as an empty leaf, so it is answered with size 0 and
    // not refused.
    if (!node || node->isContainer)
        return paramErr;
    if (dataSize)
        *dataSize = static_cast<long>(node->data.size());
    // The address points into the container's own block, not into the temporary tree. It holds
    // only until the block moves or the container changes, so lock the container if it must last.
    if (atomData)
        *atomData = *container + node->offset + AtomTree::kHeaderSize;
    return noErr;
}

OSErr QTCopyAtomDataToPtr(QTAtomContainer container, QTAtom atom, Boolean sizeOrLessOK, long maxSize, void* returnedData,
    long* actualSize)
{
    long size = 0;
    Ptr data = nullptr;
    if (OSErr error = QTGetAtomDataPtr(container, atom, &size, &data))
        return error;
    // With 8 bytes of data and maxSize 10, the copy succeeds only if sizeOrLessOK is set; with
    // maxSize 6 it fails either way, and nothing is cut short.
    if (maxSize < 0 || (!sizeOrLessOK && size != maxSize) || size > maxSize || (size > 0 && !returnedData))
        return paramErr;
    if (size > 0)
        memcpy(returnedData, data, static_cast<size_t>(size));
    if (actualSize)
        *actualSize = size;
    return noErr;
}

OSErr QTSetAtomData(QTAtomContainer container, QTAtom atom, long dataSize, void* atomData)
{
    auto tree = treeOf(container);
    AtomNode* node = tree && atom != kParentAtomIsContainer ? tree->find(atom) : nullptr;
    if (!node || !node->children.empty() || dataSize < 0 || (dataSize > 0 && !atomData))
        return paramErr;
    auto* bytes = static_cast<const uint8_t*>(atomData);
    // The new data replaces the old whole, and a size of 0 empties the atom. An atom with children
    // was refused above.
    node->data.assign(bytes, bytes + dataSize);
    node->isContainer = false;
    return tree->writeTo(container);
}

OSErr QTCopyAtom(QTAtomContainer container, QTAtom atom, QTAtomContainer* targetContainer)
{
    auto tree = treeOf(container);
    if (!tree || !targetContainer)
        return paramErr;
    AtomNode* node = atom == kParentAtomIsContainer ? &tree->root() : tree->find(atom);
    if (!node)
        return paramErr;
    AtomTree copy = AtomTree::empty();
    // Copying the whole container puts its children under the new root, as cloning the root itself
    // would nest one root in another. A single atom becomes the new root's only child, with its
    // subtree.
    if (node == &tree->root()) {
        for (const auto& child : node->children)
            copy.root().children.push_back(child->clone());
    } else {
        copy.root().children.push_back(node->clone());
    }
    *targetContainer = NewHandle(0);
    if (!*targetContainer)
        return MemError();
    OSErr error = copy.writeTo(*targetContainer);
    if (error) {
        DisposeHandle(*targetContainer);
        *targetContainer = nullptr;
    }
    return error;
}

OSErr QTRemoveAtom(QTAtomContainer container, QTAtom atom)
{
    auto tree = treeOf(container);
    AtomNode* node = tree && atom != kParentAtomIsContainer ? tree->find(atom) : nullptr;
    // After a successful removal the node has been freed, so it must not be used again.
    if (!node || !removeNode(tree->root(), node))
        return paramErr;
    return tree->writeTo(container);
}

OSErr QTRemoveChildren(QTAtomContainer container, QTAtom atom)
{
    auto tree = treeOf(container);
    // The atom itself stays, now empty. One that holds data is refused by parentOf, so this cannot
    // be used to clear data.
    AtomNode* node = tree ? parentOf(*tree, atom) : nullptr;
    if (!node)
        return paramErr;
    node->children.clear();
    return tree->writeTo(container);
}

OSErr QTLockContainer(QTAtomContainer container)
{
    // HLock returns nothing; its outcome is read through MemError, which must come directly after
    // it.
    HLock(container);
    return MemError();
}

OSErr QTUnlockContainer(QTAtomContainer container)
{
    HUnlock(container);
    return MemError();
}

}  // extern "C"
