// The box's QuickTime video output ('vout', manufacturer 'VLNV'): one display mode per buffer video mode of every
// box, the chosen one programmed at Begin, and a graphics world whose base address is this instance, through
// which the transfer codec finds the driver connection. What it does not do itself, the base 'vout' does.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <QuickTime/QuickTime.h>

#include "DisplayModeDescription.h"
#include "VideoOutputDeviceHelper.h"
#include "VideoOutputRegistry.h"
#include "VlnDeviceFinder.h"

#include <vector>

class VlnVideoOutput {
public:
    // Throws its error as a long: the base component's, or -200 with no box.
    explicit VlnVideoOutput(ComponentInstance self);
    ~VlnVideoOutput();
    VlnVideoOutput(const VlnVideoOutput&) = delete;
    VlnVideoOutput& operator=(const VlnVideoOutput&) = delete;

    ComponentInstance base() const { return m_base; }
    ComponentResult target(ComponentInstance target);
    ComponentResult getDisplayModeList(QTAtomContainer* list);
    ComponentResult begin();
    ComponentResult end();
    ComponentResult getGWorldParameters(Ptr* baseAddr, long* rowBytes, CTabHandle* colorTable);
    ComponentResult getIndSoundOutput(long index, Component* component);
    ComponentResult getClock(ComponentInstance* clock) const;
    ComponentResult copyIndAudioOutputDeviceUID(long index, CFStringRef* uid);

    // For the registry, while this output is begun.
    BegunVideoOutput begunState() const;

private:
    OSErr collectDisplayModes();
    ComponentResult beginOnBox();
    bool programMode(uint32_t bufferModeIndex);
    void closeClock();
    // The CoreAudio UID of the current mode's box's output device (the caller releases it).
    OSStatus getMyAudioDriverUID(CFStringRef* uid);

    ComponentInstance m_self;
    ComponentInstance m_target;
    ComponentInstance m_base = nullptr;
    ComponentInstance m_clock = nullptr;
    QTAtomContainer m_displayModeList = nullptr;
    Component m_soundOutput = nullptr;
    bool m_begun = false;
    size_t m_currentMode = 0;
    std::vector<SDisplayModeDescription> m_displayModes;
    VlnDeviceFinder m_finder;
    VideoOutputDeviceHelper m_device;
};

// The routines of the selector table, each with the instance storage first.
ComponentResult VlnVideoOutputCanDo(VlnVideoOutput* output, SInt16 selector);
ComponentResult VlnVideoOutputVersion(VlnVideoOutput* output);
ComponentResult VlnVideoOutputGetDisplayModeList(VlnVideoOutput* output, QTAtomContainer* list);
ComponentResult VlnVideoOutputBegin(VlnVideoOutput* output);
ComponentResult VlnVideoOutputEnd(VlnVideoOutput* output);
ComponentResult VlnVideoOutputGetGWorldParameters(VlnVideoOutput* output, Ptr* baseAddr, long* rowBytes,
                                                  CTabHandle* colorTable);
ComponentResult VlnVideoOutputGetIndSoundOutput(VlnVideoOutput* output, long index, Component* component);
ComponentResult VlnVideoOutputGetClock(VlnVideoOutput* output, ComponentInstance* clock);
ComponentResult VlnVideoOutputCopyIndAudioOutputDeviceUID(VlnVideoOutput* output, long index, CFStringRef* uid);
ComponentResult VlnVideoOutputSet16By9(VlnVideoOutput* output);
ComponentResult VlnVideoOutputSetProgressive(VlnVideoOutput* output);
ComponentResult VlnVideoOutputSetHide(VlnVideoOutput* output);
ComponentResult VlnVideoOutputGetDisplayPort(VlnVideoOutput* output, void** port);
ComponentResult VlnVideoOutputGetDisplayGLContext(VlnVideoOutput* output, void** context);
ComponentResult VlnVideoOutputSetGLShareContext(VlnVideoOutput* output);
