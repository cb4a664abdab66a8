// Video output components ('vout') and the base one ('vout' 'base') that a device's component delegates to: the
// display mode chosen, exclusive use between Begin and End, and the graphics world over the device's own memory
// (GetGWorldParameters of the component the base is targeted at; the base never touches its pixels).
#pragma once

#include <QuickTime/Movies.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef ComponentInstance QTVideoOutputComponent;
enum {
    QTVideoOutputComponentType = 0x766F7574 /* 'vout' */,
    QTVideoOutputComponentBaseSubType = 0x62617365 /* 'base' */
};
enum {
    kQTVideoOutputGetDisplayModeListSelect = 0x01,
    kQTVideoOutputSetDisplayModeSelect = 0x02,
    kQTVideoOutputGetDisplayModeSelect = 0x03,
    kQTVideoOutputBeginSelect = 0x05,
    kQTVideoOutputEndSelect = 0x06,
    kQTVideoOutputGetGWorldSelect = 0x08,
    kQTVideoOutputGetGWorldParametersSelect = 0x0D,
    kQTVideoOutputGetIndSoundOutputSelect = 0x0E,
    kQTVideoOutputGetClockSelect = 0x0F,
    kQTVideoOutputCopyIndAudioOutputDeviceUIDSelect = 0x13,
};
// The display-mode list: 'qdmi' atoms numbered from 1, with 'dimn' (width, height), 'resl', 'refr', 'pixl' and 'name'.
enum {
    kQTVODisplayModeItem = 0x71646D69,
    kQTVODimensions = 0x64696D6E,
    kQTVOResolution = 0x7265736C,
    kQTVORefreshRate = 0x72656672,
    kQTVOPixelType = 0x7069786C,
    kQTVOName = 0x6E616D65
};
enum { videoOutputInUseErr = -2090, badComponentType = -2005 };

ComponentResult QTVideoOutputGetDisplayModeList(QTVideoOutputComponent vo, QTAtomContainer* outputs);
ComponentResult QTVideoOutputSetDisplayMode(QTVideoOutputComponent vo, long displayModeID);
ComponentResult QTVideoOutputGetDisplayMode(QTVideoOutputComponent vo, long* displayModeID);
ComponentResult QTVideoOutputBegin(QTVideoOutputComponent vo);
ComponentResult QTVideoOutputEnd(QTVideoOutputComponent vo);
// Between Begin and End: a world of the display mode's size and pixel format over the component's memory.
ComponentResult QTVideoOutputGetGWorld(QTVideoOutputComponent vo, GWorldPtr* gw);
ComponentResult QTVideoOutputGetGWorldParameters(
    QTVideoOutputComponent vo, Ptr* baseAddr, long* rowBytes, CTabHandle* colorTable);
ComponentResult QTVideoOutputGetIndSoundOutput(QTVideoOutputComponent vo, long index, Component* outputComponent);
ComponentResult QTVideoOutputGetClock(QTVideoOutputComponent vo, ComponentInstance* clock);
ComponentResult QTVideoOutputCopyIndAudioOutputDeviceUID(
    QTVideoOutputComponent vo, long index, CFStringRef* audioDeviceUID);

// Sound Manager output components ('sdev' 'halx'), one for each audio output device: 'huid' answers its UID.
enum { kSoundOutputDeviceType = 0x73646576 /* 'sdev' */, kHALOutputSubType = 0x68616C78 /* 'halx' */ };
enum { siOutputDeviceUID = 0x68756964 /* 'huid' */ };
enum { kSoundComponentGetInfoSelect = 0x0103 };
typedef void* SoundSource;
// Takes an open instance, or a component (opened for the question and closed again). 'huid': a CFString the
// caller releases.
ComponentResult SoundComponentGetInfo(ComponentInstance ti, SoundSource sourceID, OSType selector, void* infoPtr);
typedef struct SMStatus {
    short smMaxCPULoad;
    short smNumChannels;
    short smCurCPULoad;
} SMStatus;
typedef SMStatus* SMStatusPtr;
OSErr SndManagerStatus(short theLength, SMStatusPtr theStatus);

#ifdef __cplusplus
}
#endif
