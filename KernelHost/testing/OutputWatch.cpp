// Late fields at a box's main output.
#include <Hl40Testing/OutputWatch.h>

namespace Hl40Testing {

OutputWatch::OutputWatch(Emulator::Box& box) : OutputWatch(onShow(box)) {}

OutputWatch::OnShow OutputWatch::onShow(Emulator::Box& box)
{
    OnShow shown;
    for (const Emulator::OutputFrame& field : box.outputFrames(Emulator::VideoOutput::Main)) {
        shown.vsync = field.vsync;
        // The last field wins, but one without a picture moves only the vsync on: the address of
        // the latest field with a picture stays.
        shown.picture = field.picture ? field.address : shown.picture;
    }
    return shown;
}

}  // namespace Hl40Testing
