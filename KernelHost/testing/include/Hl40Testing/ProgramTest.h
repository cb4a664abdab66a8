// The machine test for calls made as a program makes them, through the user-space IOKit: connections and tasks
// by their names, let go at the end of the test, and machine time held unless the test lets it pass.
#pragma once

#include <functional>
#include <vector>

#include <IOKit/IOKitLib.h>
#include <mach/mach.h>

#include <Hl40Testing/MachineTest.h>

namespace Hl40Testing {

// The number a moving input picture (Emulator::MovingInput) carries, read from its packed lines as they lie in
// board or host memory (format 0-3, lines `pitch` bytes apart); -1 when the picture carries none.
int64_t frameNumberIn(const uint8_t* lines, int width, int height, int format, size_t pitch);

class ProgramTest : public MachineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    // The first service of the class (or a subclass), with a reference for the test.
    io_service_t serviceOf(const char* className);
    // A task of this program with `uid`.
    task_port_t task(uid_t uid);
    io_connect_t openConnection(io_service_t service, task_port_t task = mach_task_self());
    // Closes the connection and waits until its user client is done with it.
    void closeConnection(io_connect_t connect);
    IOReturn scalarCall(io_connect_t connect, uint32_t selector, std::vector<uint64_t> in = {},
                        uint64_t* out = nullptr);

    // Lets machine time pass in steps of a board clock tick, everything due at each step done before the next.
    void run(Machine::Time duration);
    // Lets machine time run by itself while `action` runs: for calls that wait for it (closing, stopping).
    void withTimeRunning(const std::function<void()>& action);
    // A busy computer as the box's video input sees it: the board's work loop kept from running across a vertical
    // sync of the input (`period` apart), and the interrupt of the sync after it kept at the line until the handler
    // held back has run, so that the handler reads the newer sync's stamp before that sync's own interrupt comes.
    void deliverAVerticalSyncLate(Machine::Time period);
    // A busy computer as the box's video input sees it: the next vertical sync's handler that gives a write command
    // kept from running for `hold` between reading its sync's stamp and giving the command (a little more than the
    // input's sync period: the command goes out after the next sync); then machine time passes until it has.
    void giveTheNextWriteCommandLate(Machine::Time hold);

private:
    std::vector<io_connect_t> m_connections;
    std::vector<io_object_t> m_objects;
};

}  // namespace Hl40Testing
