// A stand-in for the board under the audio driver: an audio nub on a work loop of its own, backed by fake audio
// DMA engines that play and capture a block every 512 frames of machine time, a general-purpose DMA that copies
// blocks between host and board memory, and the controllers the engines ask. Plain types only.
#pragma once

#include <cstdint>
#include <vector>

namespace FakeAudioBoard {

constexpr uint32_t kChannels = 16;
constexpr uint32_t kBlockFrames = 512;
constexpr uint64_t kBlockNanoseconds = 10666667;

// Boots the kernel on manual virtual time and publishes the nub; the audio driver matches it.
void start(const char* productName = "fake");
// Shuts the kernel down; the count of kernel objects made since start that are still alive.
int stop();
// Moves machine time on; the board's blocks, clock ticks and transfers happen as it passes. Transfers still
// running at the end are let end (unless held), a little later.
void advance(uint64_t nanoseconds);

// Words the read DMA played, block after block, as it found them in board memory.
std::vector<int32_t> played();
int readCommands();
int writeCommands();
// The board clock's tick count when the first capture block was commanded.
uint32_t firstCaptureTick();
// The input: frame n of the capture carries `inputSample(n, channel)` on each channel.
int32_t inputSample(uint64_t frame, uint32_t channel);
void setGenlocked(bool locked);
void setPreparedVideoBuffers(int count);
void startOfVideo();
// While held, transfers stay queued on the general-purpose DMA; a transfer that ends after its host memory was
// freed is counted.
void holdTransfers(bool hold);
int transfersAfterFree();
uint32_t firstAudioTimeStamp();
bool captureRunning();
bool outputsMuted();
bool inputsMuted();
bool takeAudioToken(const void* owner);
bool releaseAudioToken(const void* owner);
// Ends the nub as a removed box does, machine time going on meanwhile; held transfers are let go once the
// driver is stopping.
void removeBox();

}  // namespace FakeAudioBoard
