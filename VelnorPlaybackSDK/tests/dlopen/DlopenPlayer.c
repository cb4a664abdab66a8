/* A program that links nothing but the C library: it loads the playback SDK with dlopen, resolves its 21 functions
 * by name, and plays frames out of the box (the embedded machine, or the kernel host daemon's when
 * HL40_KERNEL_HOST_SOCKET is set), counting the SDK's completions.
 *
 *   dlopen_player <path of libVelnorPlaybackSDK.so> [frames]     exit 0 once every frame completed
 *   dlopen_player <path of libVelnorPlaybackSDK.so> --install-root   prints the root the SDK was installed under
 */
#include <dlfcn.h>
#include <stdatomic.h>
#include <stdbool.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

// Plays a run of frames through a library known only at run time, so the calls go through the
// table sdk, which must be filled completely before playback. main checks the arguments, loads the
// library, allocates the frames, opens the SDK, sets the mode and registers the callbacks before
// play queues anything. Progress comes back through two atomic counters that the callbacks raise,
// and play polls the one for video until it reaches the frame count. The frame buffers outlive
// playback and are freed only after the SDK is closed.
typedef void (*Callback)(void* context);

/* The SDK's display mode, as its header lays it out (152 bytes). */
typedef struct {
    char name[128];
    uint32_t width;
    uint32_t height;
    double refreshRate;
    uint32_t flag;
} DisplayMode;
// The fields end at 128 + 4 + 4 + 8 + 4 = 148 bytes; the double's 8-byte alignment pads the struct
// to 152.
_Static_assert(sizeof(DisplayMode) == 152, "the SDK's display mode");

// dlsym returns bare addresses, so the compiler cannot check these signatures against the library:
// a wrong one shows only when it is called.
static struct {
    bool (*openVelnorSDK)(void);
    bool (*openVelnorSDKWithoutAudio)(void);
    bool (*closeVelnorSDK)(void);
    bool (*getClockTickVelnorSDK)(uint64_t*, uint32_t*);
    bool (*playAtVelnorSDK)(uint64_t, bool, bool);
    bool (*stopVelnorSDK)(void);
    bool (*addVideoFrameVelnorSDK)(uint8_t*, int, int, int, bool*);
    bool (*addAudioSamplesVelnorSDK)(uint8_t*, int, bool*);
    bool (*getMaxNumberOfVideoFramesVelnorSDK)(uint32_t*);
    bool (*getMaxNumberOfAudioSamplesVelnorSDK)(uint32_t*);
    bool (*getNumberOfAudioChannels)(uint32_t*);
    bool (*getNumberOfQueuedVideoFramesVelnorSDK)(uint32_t*);
    bool (*getNumberOfQueuedAudioSamplesVelnorSDK)(uint32_t*);
    const char* (*getProductNameVelnorSDK)(void);
    const char* (*getSoftwareVersionVelnorSDK)(void);
    bool (*getNumberOfDisplayModesVelnorSDK)(uint32_t*);
    bool (*getDisplayModeVelnorSDK)(uint32_t, DisplayMode*);
    bool (*setDisplayModeVelnorSDK)(uint32_t);
    bool (*registerForAudioCompletionVelnorSDK)(Callback, void*);
    bool (*registerForVideoCompletionVelnorSDK)(Callback, void*);
    bool (*registerForFrameClockVelnorSDK)(Callback, void*);
} sdk;

// One name serves as both the symbol to look up and the field to fill, so the fields must be
// spelled like the exports. It needs a variable called library in scope.
#define RESOLVE(name) resolve(library, #name, (void**)&sdk.name)

enum { kWidth = 1920, kHeight = 1080, kRowBytes = 3840, kBoundSeconds = 15 };

static atomic_int videoDone;
static atomic_int frameClocks;

// The context is the counter itself, so one function serves both registrations.
static void count(void* counter)
{
    atomic_fetch_add((atomic_int*)counter, 1);
}

static bool resolve(void* library, const char* name, void** function)
{
    *function = dlsym(library, name);
    if (!*function)
        fprintf(stderr, "dlopen_player: %s is missing\n", name);
    return *function != NULL;
}

static bool resolveAll(void* library)
{
    // Using &= instead of && keeps going after a failure, so one run names each missing function.
    bool all = true;
    all &= RESOLVE(openVelnorSDK);
    all &= RESOLVE(openVelnorSDKWithoutAudio);
    all &= RESOLVE(closeVelnorSDK);
    all &= RESOLVE(getClockTickVelnorSDK);
    all &= RESOLVE(playAtVelnorSDK);
    all &= RESOLVE(stopVelnorSDK);
    all &= RESOLVE(addVideoFrameVelnorSDK);
    all &= RESOLVE(addAudioSamplesVelnorSDK);
    all &= RESOLVE(getMaxNumberOfVideoFramesVelnorSDK);
    all &= RESOLVE(getMaxNumberOfAudioSamplesVelnorSDK);
    all &= RESOLVE(getNumberOfAudioChannels);
    all &= RESOLVE(getNumberOfQueuedVideoFramesVelnorSDK);
    all &= RESOLVE(getNumberOfQueuedAudioSamplesVelnorSDK);
    all &= RESOLVE(getProductNameVelnorSDK);
    all &= RESOLVE(getSoftwareVersionVelnorSDK);
    all &= RESOLVE(getNumberOfDisplayModesVelnorSDK);
    all &= RESOLVE(getDisplayModeVelnorSDK);
    all &= RESOLVE(setDisplayModeVelnorSDK);
    all &= RESOLVE(registerForAudioCompletionVelnorSDK);
    all &= RESOLVE(registerForVideoCompletionVelnorSDK);
    all &= RESOLVE(registerForFrameClockVelnorSDK);
    return all;
}

/* The root CoreFoundation (loaded with the SDK) reports, through its C functions. */
static int printInstallRoot(void* library)
{
    // A lookup through the library's handle also searches its dependencies, which is how these are
    // found although RTLD_LOCAL keeps them out of the global scope.
    void* (*copyRoot)(void) = (void* (*)(void))dlsym(library, "HL40InstallRootCopyPath");
    bool (*getCString)(void*, char*, long, uint32_t) =
        (bool (*)(void*, char*, long, uint32_t))dlsym(library, "CFStringGetCString");
    void (*release)(void*) = (void (*)(void*))dlsym(library, "CFRelease");
    if (!copyRoot || !getCString || !release)
        return 1;
    void* root = copyRoot();
    char text[4096];
    const uint32_t kUTF8 = 0x08000100;
    bool ok = root && getCString(root, text, sizeof(text), kUTF8);
    printf("%s\n", ok ? text : "(not installed)");
    // The copy belongs to the caller, and CFRelease must not be given NULL.
    if (root)
        release(root);
    return ok ? 0 : 1;
}

static bool endsWith(const char* text, const char* suffix)
{
    size_t length = strlen(text), suffixLength = strlen(suffix);
    // The length test comes first, so the pointer cannot fall before the text: a 30-character name
    // and a 10-character suffix compare from offset 20.
    return length >= suffixLength && strcmp(text + length - suffixLength, suffix) == 0;
}

static bool setMode1080i5994(void)
{
    uint32_t modes = 0;
    if (!sdk.getNumberOfDisplayModesVelnorSDK(&modes))
        return false;
    for (uint32_t index = 0; index < modes; index++) {
        DisplayMode mode;
        memset(&mode, 0, sizeof(mode));
        if (sdk.getDisplayModeVelnorSDK(index, &mode) && strstr(mode.name, " - 1080i 59.94") &&
            endsWith(mode.name, " YUV 8-bit") && mode.width == kWidth && mode.height == kHeight)
            return sdk.setDisplayModeVelnorSDK(index);
    }
    fprintf(stderr, "dlopen_player: no 1080i 59.94 YUV 8-bit mode\n");
    return false;
}

static double now(void)
{
    struct timespec time;
    // The monotonic clock keeps a change of the wall clock from moving play's deadline.
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (double)time.tv_sec + (double)time.tv_nsec / 1e9;
}

static void pause10ms(void)
{
    struct timespec pause = {0, 10 * 1000 * 1000};
    nanosleep(&pause, NULL);
}

/* Queues the frames (each buffer stays untouched until the end: the box reads it after the call returned), plays
 * them from a few frames ahead, and waits for a completion of each. */
static bool play(int frames, uint8_t** buffers)
{
    uint32_t room = 0, ticksPerFrame = 0, queued = 0;
    uint64_t tick = 0;
    if (!sdk.getMaxNumberOfVideoFramesVelnorSDK(&room) || room == 0)
        return false;
    int added = 0;
    bool starving = false;
    // Fills the queue before playback starts: with 10 frames and room for 4, four go in here and
    // the other six in the loop below.
    while (added < frames && (uint32_t)added < room)
        if (!sdk.addVideoFrameVelnorSDK(buffers[added++], kWidth, kHeight, kRowBytes, &starving))
            return false;
    // The start lies four frame periods ahead: at tick 1000 with 100 ticks per frame, 1400.
    if (!sdk.getClockTickVelnorSDK(&tick, &ticksPerFrame) || !sdk.playAtVelnorSDK(tick + 4 * ticksPerFrame, true, false))
        return false;
    const double deadline = now() + kBoundSeconds;
    while (atomic_load(&videoDone) < frames) {
        if (now() > deadline) {
            fprintf(stderr, "dlopen_player: %d of %d frames completed in time\n", atomic_load(&videoDone), frames);
            return false;
        }
        // The test of added against frames comes first, which keeps the index inside buffers. A
        // full queue or an unanswered count just waits for the next turn, while a refused frame
        // ends playback.
        if (added < frames && sdk.getNumberOfQueuedVideoFramesVelnorSDK(&queued) && queued < room &&
            !sdk.addVideoFrameVelnorSDK(buffers[added++], kWidth, kHeight, kRowBytes, &starving))
            return false;
        pause10ms();
    }
    return sdk.stopVelnorSDK();
}

int main(int argc, char** argv)
{
    static const char usage[] = "usage: dlopen_player <libVelnorPlaybackSDK.so> [frames | --install-root]\n";
    if (argc > 1 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0)) {
        fputs(usage, stdout);
        return 0;
    }
    // The library's path and the frame count are no options: "--bogus" is a mistake, not a file or a number.
    const bool installRoot = argc > 2 && strcmp(argv[2], "--install-root") == 0;
    // end stays NULL without a count, so only a parsed one is checked for trailing characters: 12x
    // stops at the x and is refused.
    char* end = NULL;
    const long frameCount = argc > 2 && !installRoot ? strtol(argv[2], &end, 10) : 10;
    if (argc < 2 || argc > 3 || argv[1][0] == '-' || (end && *end) || frameCount <= 0 || frameCount > 100000) {
        fputs(usage, stderr);
        // Exit code 2 marks a wrong call, 1 a failure to load or play.
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        fprintf(stderr, "dlopen_player: %s\n", dlerror());
        return 1;
    }
    if (installRoot)
        return printInstallRoot(library);
    if (!resolveAll(library))
        return 1;
    const int frames = (int)frameCount;

    // calloc leaves the pointers NULL, so after a failed allocation the cleanup can still free the
    // whole array.
    uint8_t** buffers = calloc((size_t)frames, sizeof(uint8_t*));
    for (int frame = 0; buffers && frame < frames; frame++) {
        buffers[frame] = malloc((size_t)kRowBytes * kHeight);
        // memset keeps the low byte only: frame 0 is filled with 0x80, frame 127 with 0xFF and
        // frame 128 with 0x00.
        if (buffers[frame])
            memset(buffers[frame], 0x80 + frame, (size_t)kRowBytes * kHeight);
    }
    bool ok = buffers != NULL;
    for (int frame = 0; ok && frame < frames; frame++)
        ok = buffers[frame] != NULL;

    ok = ok && sdk.openVelnorSDKWithoutAudio();
    if (ok)
        printf("%s\n", sdk.getProductNameVelnorSDK() ? sdk.getProductNameVelnorSDK() : "(no product name)");
    ok = ok && setMode1080i5994() && sdk.registerForVideoCompletionVelnorSDK(count, &videoDone) &&
         sdk.registerForFrameClockVelnorSDK(count, &frameClocks) && play(frames, buffers);
    if (ok)
        printf("played %d frames: %d completions, %d frame clocks\n", frames, atomic_load(&videoDone),
               atomic_load(&frameClocks));
    // Closed before the buffers are freed, since the SDK may still read a queued frame, above all
    // when play gave up early.
    sdk.closeVelnorSDK();
    for (int frame = 0; buffers && frame < frames; frame++)
        free(buffers[frame]);
    free(buffers);
    return ok ? 0 : 1;
}
