// The nine sections of a box's settings domain, each loaded from the domain and replayed into the driver.
// Missing or unusable stored values replay as the settings model's defaults; a refused value is reported and the
// section goes on.
#pragma once

#include <CoreFoundation/CoreFoundation.h>
#include <IOKit/IOKitLib.h>

void SendGeneralDictionary(io_connect_t connect, CFStringRef domain);
void SendGenlockDictionary(io_connect_t connect, CFStringRef domain);
void SendVideoOutputDictionary(io_connect_t connect, CFStringRef domain);
void SendVideoOutputResolutionDictionary(io_connect_t connect, CFStringRef domain);
void SendVideoInputDictionary(io_connect_t connect, CFStringRef domain);
void SendAudioInputDictionary(io_connect_t connect, CFStringRef domain);
void SendAudioOutputDictionary(io_connect_t connect, CFStringRef domain, bool isLightEdition);
void SendCaptioningDictionary(io_connect_t connect, CFStringRef domain);
void SendWYSIWYG(io_connect_t connect, CFStringRef domain);
