// Walks 'moov' > 'trak' > 'tkhd' and 'mdia' > 'hdlr', 'minf' > 'stbl' > 'stsd', checking every size against its parent.
#include "MovieAtoms.h"

#include "ByteOrder.h"

#include <cstdio>
#include <memory>

namespace QuickTimeLayer {

namespace {

// Packs four characters big-endian, the order in which readBig32 returns a type, so "moov" gives
// 0x6D6F6F76 and can be compared directly. Being constexpr, it can also serve as a case label.
constexpr uint32_t fourcc(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// The largest movie atom read into memory: a longer one is not a movie this layer opens.
constexpr uint64_t kMaxMovieAtom = 256u << 20;
// Caps the entries copied per track, whatever count the 'stsd' declares.
constexpr uint32_t kMaxDescriptions = 64;

// A view into the caller's buffer: body is not a copy, so an Atom must not outlive the bytes being
// walked.
struct Atom {
    uint32_t type;
    const uint8_t* body;
    size_t bodySize;
};

// Calls `visit` for each atom in [bytes, bytes + size); stops at the first that does not fit.
template <typename Visit>
void forEachAtom(const uint8_t* bytes, size_t size, Visit visit)
{
    size_t position = 0;
    // position never passes size, because each step is checked against the remainder, so the
    // unsigned subtraction cannot wrap. A tail shorter than 8 bytes is ignored.
    while (size - position >= 8) {
        uint64_t atomSize = readBig32(bytes + position);
        uint32_t type = readBig32(bytes + position + 4);
        size_t header = 8;
        // A size field of 1 means that the real size follows as 64 bits, which makes the header 16
        // bytes; 0 means that the atom runs to the end of its parent.
        if (atomSize == 1) {
            if (size - position < 16)
                return;
            atomSize = readBig64(bytes + position + 8);
            header = 16;
        } else if (atomSize == 0) {
            atomSize = size - position;
        }
        // The lower bound keeps bodySize from wrapping and guarantees that position advances.
        if (atomSize < header || atomSize > size - position)
            return;
        visit(Atom{type, bytes + position + header, static_cast<size_t>(atomSize - header)});
        position += static_cast<size_t>(atomSize);
    }
}

// Each field is read only if the body reaches it, so a short header leaves zeros behind. In
// version 0 the ID follows 4 bytes of version and flags and two 4-byte times, at 12; two 8-byte
// times move it to 20. The 8-byte duration of version 1 adds 4 more, which moves the size from 76
// to 88.
void readTrackHeader(const Atom& atom, TrackAtoms& track)
{
    if (atom.bodySize < 4)
        return;
    bool wide = atom.body[0] == 1;  // version 1 has 64-bit times
    size_t idOffset = wide ? 20 : 12;
    size_t sizeOffset = wide ? 88 : 76;
    if (atom.bodySize >= idOffset + 4)
        track.trackId = readBig32(atom.body + idOffset);
    if (atom.bodySize >= sizeOffset + 8) {
        track.width = static_cast<int32_t>(readBig32(atom.body + sizeOffset));
        track.height = static_cast<int32_t>(readBig32(atom.body + sizeOffset + 4));
    }
}

void readSampleDescriptions(const Atom& atom, TrackAtoms& track)
{
    if (atom.bodySize < 8)
        return;
    uint32_t count = readBig32(atom.body + 4);
    const uint8_t* entries = atom.body + 8;
    size_t remaining = atom.bodySize - 8;
    // The declared count is only an upper limit; the loop also ends when fewer than 16 bytes, the
    // fixed start of an entry, remain.
    for (uint32_t i = 0; i < count && i < kMaxDescriptions && remaining >= 16; ++i) {
        uint32_t size = readBig32(entries);
        if (size < 16 || size > remaining)
            return;
        // The copy includes the entry's own size field, as users of sampleDescriptions expect.
        track.sampleDescriptions.emplace_back(entries, entries + size);
        entries += size;
        remaining -= size;
    }
}

void readContainer(const uint8_t* bytes, size_t size, TrackAtoms& track, int depth)
{
    // Containers may nest in any order here, so this limit is what bounds the recursion on a
    // damaged file.
    if (depth > 8)
        return;
    forEachAtom(bytes, size, [&](const Atom& atom) {
        switch (atom.type) {
        case fourcc("tkhd"): readTrackHeader(atom, track); break;
        case fourcc("hdlr"):
            // Version and flags, then the component type, take 8 bytes, so the subtype needs a
            // body of at least 12.
            if (atom.bodySize >= 12)
                track.handlerType = readBig32(atom.body + 8);
            break;
        case fourcc("stsd"): readSampleDescriptions(atom, track); break;
        case fourcc("mdia"):
        case fourcc("minf"):
        case fourcc("stbl"): readContainer(atom.body, atom.bodySize, track, depth + 1); break;
        default: break;
        }
    });
}

}  // namespace

std::vector<TrackAtoms> parseMovieAtom(const uint8_t* bytes, size_t size)
{
    std::vector<TrackAtoms> tracks;
    forEachAtom(bytes, size, [&](const Atom& movie) {
        if (movie.type != fourcc("moov"))
            return;
        forEachAtom(movie.body, movie.bodySize, [&](const Atom& atom) {
            if (atom.type != fourcc("trak"))
                return;
            TrackAtoms track;
            readContainer(atom.body, atom.bodySize, track, 0);
            // A track is kept even if nothing in it could be read; its ID then stays 0, which
            // atomsOf never matches.
            tracks.push_back(std::move(track));
        });
    });
    return tracks;
}

std::vector<TrackAtoms> readMovieAtoms(const std::string& path)
{
    std::unique_ptr<FILE, int (*)(FILE*)> file(fopen(path.c_str(), "rb"), fclose);
    if (!file)
        return {};
    uint8_t header[16];
    for (;;) {
        // Atom sizes count from the first header byte, so this position is needed both to skip the
        // atom and to reread it whole.
        off_t start = ftello(file.get());
        if (start < 0 || fread(header, 1, 8, file.get()) != 8)
            return {};
        uint64_t size = readBig32(header);
        uint32_t type = readBig32(header + 4);
        size_t headerSize = 8;
        if (size == 1) {
            if (fread(header + 8, 1, 8, file.get()) != 8)
                return {};
            size = readBig64(header + 8);
            headerSize = 16;
        }
        if (size == 0 || size < headerSize)
            return {};  // an atom to the end of the file, or damaged: no movie atom after it
        if (type == fourcc("moov")) {
            if (size > kMaxMovieAtom)
                return {};
            std::vector<uint8_t> bytes(static_cast<size_t>(size));
            // Goes back to the header, because parseMovieAtom expects it in front of the body.
            if (fseeko(file.get(), start, SEEK_SET) != 0 || fread(bytes.data(), 1, bytes.size(), file.get()) != bytes.size())
                return {};
            return parseMovieAtom(bytes.data(), bytes.size());
        }
        // Rules out overflow in start + size. Seeking past the end of the file can succeed; the
        // next header read then fails and ends the walk.
        if (size > static_cast<uint64_t>(INT64_MAX) - static_cast<uint64_t>(start)
            || fseeko(file.get(), start + static_cast<off_t>(size), SEEK_SET) != 0)
            return {};
    }
}

}  // namespace QuickTimeLayer
