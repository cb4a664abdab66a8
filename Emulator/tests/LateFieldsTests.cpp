// The one rule for late fields at a box's output, on sequences of syncs as the box shows them.
#include <Emulator/LateFields.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

using Emulator::OutputFrame;

// A sync of a field-based output (field >= 0) or of a progressive one (field -1) showing the command at `address`
// for the `repeats + 1`th time; address 0 shows no picture.
OutputFrame sync(uint64_t vsync, uint32_t address, uint32_t repeats, int field = 0, int lineMode = 0)
{
    OutputFrame frame;
    frame.vsync = vsync;
    frame.field = field;
    frame.picture = address != 0;
    frame.address = address;
    frame.repeats = repeats;
    frame.lineMode = lineMode;
    return frame;
}

TEST(LateFields, CountEachSyncThatDidNotShowThePlaysNextField)
{
    const struct {
        const char* name;
        std::vector<OutputFrame> syncs;
        uint64_t fields;
        uint64_t late;
    } cases[] = {
        {"frames in time, both fields each",
         {sync(1, 0xA0, 0), sync(2, 0xA0, 1, 1), sync(3, 0xB0, 0), sync(4, 0xB0, 1, 1)}, 3, 0},
        {"black before the first picture is not counted", {sync(1, 0, 0), sync(2, 0, 0), sync(3, 0xA0, 0)}, 0, 0},
        {"a frame shown again: each of its syncs",
         {sync(1, 0xA0, 0), sync(2, 0xA0, 1, 1), sync(3, 0xA0, 2), sync(4, 0xA0, 3, 1), sync(5, 0xB0, 0)}, 4, 2},
        {"black within the play", {sync(1, 0xA0, 0), sync(2, 0xA0, 1, 1), sync(3, 0, 0), sync(4, 0xB0, 0)}, 2, 1},
        {"syncs that passed unseen", {sync(1, 0xA0, 0), sync(5, 0xB0, 0)}, 1, 3},
        {"progressive frame shown again", {sync(1, 0xA0, 0, -1), sync(2, 0xA0, 1, -1), sync(3, 0xB0, 0, -1)}, 2, 1},
        {"a segmented frame's command a sync",
         {sync(1, 0xA0, 0, 0, 2), sync(2, 0xB0, 0, 1, 2), sync(3, 0xB0, 1, 0, 2)}, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Emulator::LateFields lateFields;
        for (const OutputFrame& frame : c.syncs)
            lateFields.count(frame);
        EXPECT_EQ(lateFields.fields, c.fields);
        EXPECT_EQ(lateFields.late, c.late);
    }
}

// The picture a preroll left on show does not start the play; nothing counts after the play stopped.
TEST(LateFields, StartAtThePlaysFirstPictureAndEndWithIt)
{
    Emulator::LateFields lateFields(0xF0);
    for (const OutputFrame& frame : {sync(1, 0xF0, 5), sync(2, 0xF0, 6, 1), sync(3, 0xA0, 0), sync(4, 0xA0, 1, 1)})
        lateFields.count(frame);
    EXPECT_EQ(lateFields.fields, 1u);
    EXPECT_EQ(lateFields.late, 0u);
    lateFields.stop();
    lateFields.count(sync(9, 0, 0));
    EXPECT_EQ(lateFields.late, 0u);
}

}  // namespace
