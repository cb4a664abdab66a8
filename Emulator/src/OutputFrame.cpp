// The pixels of a recorded output frame.
#include "Emulator/Signals.h"

namespace Emulator {

// Turns a recorded frame's packed bytes into colours, either whole or one pixel at a time. Forced
// components replace Y, Cb and Cr separately, after unpacking, so they also apply when no picture
// was recorded.
Picture OutputFrame::toPicture() const
{
    Picture out(width, lines);
    if (picture && !bytes.empty())
        out = unpackPicture(bytes.data(), width, lines, format);
    for (int y = 0; y < lines; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour& c = out.at(x, y);
            c.y = forceY ? forced.y : c.y;
            c.cb = forceCb ? forced.cb : c.cb;
            c.cr = forceCr ? forced.cr : c.cr;
        }
    }
    return out;
}

Colour OutputFrame::pixel(int x, int line) const
{
    Colour c = kBlack;
    if (picture && !bytes.empty()) {
        // Neighbouring pixels share chroma and some packings run samples across bytes, so the line
        // is unpacked from its start.
        std::vector<Colour> row(width);
        unpackLine(&bytes[line * bytesPerLine(width, format)], width, format, row.data());
        c = row[x];
    }
    c.y = forceY ? forced.y : c.y;
    c.cb = forceCb ? forced.cb : c.cb;
    c.cr = forceCr ? forced.cr : c.cr;
    return c;
}

}  // namespace Emulator
