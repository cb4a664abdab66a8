// What the movie fuzzer drives, shared with the test that replays its corpus: the parsers of bytes from files
// that are our own (the 'moov' walk, sample descriptions and their extensions, atom containers, dialog item lists).
#pragma once

#include "DialogItemList.h"
#include "MovieAtoms.h"

#include <QuickTime/Movies.h>

#include <cstddef>
#include <cstdint>

namespace movie_fuzz {

// Reads every sample description of every track, and every extension of each.
inline void readDescriptions(const uint8_t* data, size_t size)
{
    for (const auto& track : QuickTimeLayer::parseMovieAtom(data, size)) {
        for (const auto& entry : track.sampleDescriptions) {
            ImageDescriptionHandle desc = nullptr;
            if (HL40ImageDescriptionFromFileBytes(entry.data(), static_cast<long>(entry.size()), &desc) != noErr)
                continue;
            long count = 0;
            CountImageDescriptionExtensionType(desc, 0, &count);
            for (long i = 1; i <= count; ++i) {
                Handle extension = nullptr;
                if (GetImageDescriptionExtension(desc, &extension, 0, i) == noErr)
                    DisposeHandle(extension);
            }
            DisposeHandle(reinterpret_cast<Handle>(desc));
        }
    }
}

// Walks a container's tree as the settings readers do: children by type and index, their data, copies.
inline void walk(QTAtomContainer container, QTAtom parent, int depth)
{
    QTAtomType type = 0;
    while (depth < 8 && QTGetNextChildType(container, parent, type, &type) == noErr && type != 0) {
        short count = QTCountChildrenOfType(container, parent, type);
        for (short i = 1; i <= count && i <= 16; ++i) {
            QTAtom child = QTFindChildByIndex(container, parent, type, i, nullptr);
            long dataSize = 0;
            Ptr data = nullptr;
            if (QTGetAtomDataPtr(container, child, &dataSize, &data) != noErr)
                walk(container, child, depth + 1);
        }
    }
}

inline void readAtomContainer(const uint8_t* data, size_t size)
{
    QTAtomContainer container = nullptr;
    if (HL40AtomContainerFromBytes(data, static_cast<long>(size), &container) != noErr)
        return;
    walk(container, kParentAtomIsContainer, 0);
    QTAtom first = QTFindChildByIndex(container, kParentAtomIsContainer, 'sptl', 1, nullptr);
    QTAtomContainer copy = nullptr;
    if (first && QTCopyAtom(container, first, &copy) == noErr)
        QTDisposeAtomContainer(copy);
    QTDisposeAtomContainer(container);
}

// Dialog item lists of components' resources.
inline void readItemList(const uint8_t* data, size_t size)
{
    std::vector<QuickTimeLayer::DialogItemSpec> items;
    QuickTimeLayer::parseDialogItems(data, size, items);
}

// The first byte chooses the parser, so one corpus covers them all: 2 item lists, else odd atom containers and even
// movie atoms.
inline void run(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    if (data[0] == 2)
        readItemList(data + 1, size - 1);
    else if (data[0] & 1)
        readAtomContainer(data + 1, size - 1);
    else
        readDescriptions(data + 1, size - 1);
}

}  // namespace movie_fuzz
