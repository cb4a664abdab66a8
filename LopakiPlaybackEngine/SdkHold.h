// The player's holds on the playback SDK, counted across its engines and feeders: the first hold opens the SDK,
// the last one given back closes it, so that one document opening or closing never closes the SDK under another.
// The engine that set the display mode and registered the callbacks is the box's holder until it resigns.
#pragma once

#include <mutex>

class SdkHold
{
public:
    // Opens the SDK for the first hold (3 tries 500 ms apart when asked); false when it cannot be opened.
    static bool acquire(int attempts);
    static void release();
    // The engine that holds the box, or null.
    static const void* holder();
    static void setHolder(const void* engine);
    // Clears the holder only when it is this engine.
    static void resign(const void* engine);
    // Runs an SDK callback's work only while its engine holds the box: callbacks stay registered with the SDK
    // after their engine resigned or went, while another document keeps it open.
    template <typename Work>
    static void dispatch(const void* engine, Work&& work)
    {
        std::lock_guard<std::mutex> lock(s_mutex);
        if (engine && s_holder == engine)
            work();
    }

private:
    static int holds();

    // Serialises opening and closing the SDK; never taken by dispatch.
    static std::mutex s_openLock;
    static std::mutex s_mutex;
    static int s_holds;
    static const void* s_holder;
};
