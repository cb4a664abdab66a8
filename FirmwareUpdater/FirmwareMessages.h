// The updater's numbered messages and step statuses: each a localization key and its English default text.
#pragma once

#include <string>

enum EfwMessageString : int {
    kMessageAskShutdown = 1,
    kMessageErrorDetectPciDevices = 2,
    kMessageErrorDownload = 3,
    kMessageErrorDownload2 = 4,
    kMessageErrorErase = 5,
    kMessageStatePollingFailed = 6,
    kMessageErrorMultipleInstances = 7,
    kMessageErrorVerify = 8,
    kMessageNoDeviceFound = 9,
    kMessageNoUpdateNeeded = 10,
    kMessageErrorCannotGetInformation = 11,
    kMessageErrorCannotCompleteUpdate = 12,
    kMessageErrorRead = 13,
    kMessageErrorUnsupportedBoardVariation = 14,
    kMessageRestartNeeded = 15,
    kMessageErrorCannotReboot = 16,
};

struct LocalizedText {
    const char* key;
    const char* defaultText;
};

// A message's key and default; a number without a text of its own gets "REPORT_IMPOSSIBLE_STRING", whose text
// takes the number (FormatImpossible).
LocalizedText FirmwareMessage(int message);
bool FirmwareMessageHasOwnText(int message);
std::string FormatImpossible(const std::string& format, int message);

// A step status's key and default; 0 and any unlisted number are "Waiting...".
LocalizedText FirmwareStatus(int status);
