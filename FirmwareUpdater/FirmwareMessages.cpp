// The tables of messages and statuses.
#include "FirmwareMessages.h"

#include <cstdio>
#include <vector>

namespace {

// Shared by messages 3 and 12, so that both show the same text under different localization keys.
const char* const kErrorDownloadText =
    "An error occurred while updating a Velnor video device. Please restart your system and try running this "
    "program again. If this problem persists, contact your video hardware supplier for assistance.";

// Stands in for any number that has no text of its own. Its %d is filled in by FormatImpossible,
// not by the lookup.
const LocalizedText kImpossible = {"REPORT_IMPOSSIBLE_STRING",
                                   "Unknown error: %d.  Please contact your video hardware supplier for assistance."};

// Indexed directly by EfwMessageString, so the order must follow the enum. The null entries hold
// the places of 0, which is no message, and of 6, kMessageStatePollingFailed, which has no text;
// removing one would shift each later message to the wrong number.
const LocalizedText kMessages[] = {
    {nullptr, nullptr},
    {"ASK_SHUTDOWN",
     "Shut down your system with your Velnor hardware still connected to your computer to complete the firmware "
     "update. If updating the firmware for Velnor HL40 Tesk, you must unplug your HL40 Tesk from the AC outlet, and "
     "then re-plug it before restarting your system.\n\nDo you want to shut down your system now?"},
    {"ERROR_DETECT_PCI_DEVICES",
     "An error occurred while detecting the Velnor video device. Please restart your system and try running this "
     "program again. If this problem persists, contact your video hardware supplier for assistance."},
    {"ERROR_DOWNLOAD", kErrorDownloadText},
    {"ERROR_DOWNLOAD2",
     "An error occurred while updating the selected bitstream. The firmware update cannot be completed."},
    {"ERROR_ERASE", "An error occurred during the erase sequence. The firmware update cannot be completed."},
    {nullptr, nullptr},
    {"ERROR_MULT_INST", "An instance of the Velnor Firmware Updater is already running."},
    {"ERROR_VERIFY", "The bitstream verification failed. The firmware update cannot be completed."},
    {"NO_QRV_DEVICE_FOUND",
     "No Velnor video devices were detected in your system. The firmware update cannot be performed."},
    {"NO_UPDATE_NEEDED", "The firmware for your Velnor video hardware is already up-to-date."},
    {"ERROR_CANNOT_GET_INFORMATION",
     "An error occurred while reading information for a Velnor video device. Please restart your system and try "
     "running this program again.  If this problem persists, contact your video hardware supplier for assistance."},
    {"ERROR_CANNOT_COMPLETE_UPDATE", kErrorDownloadText},
    {"ERROR_READ",
     "An error occurred while reading a Velnor video device. Please restart your system and try running this "
     "program again. If this problem persists, contact your video hardware supplier for assistance."},
    {"ERROR_UNSUPPORTED_BOARD_VARIATION",
     "An unsupported Velnor video device has been detected. Please contact your video hardware supplier for "
     "assistance."},
    {"MESSAGE_RESTART_NEEDED", "You will need to shut down your system for the changes to take effect."},
    {"ERROR_CANNOT_REBOOT", "Unable to reboot. Please restart your system manually."},
};

// Indexed by the status number, so an entry's place is its meaning: 1 to 5 are the erase passes, 6
// is "Updating". Some entries share an English text but keep separate keys, so a localization can
// word them differently.
const LocalizedText kStatuses[] = {
    {"StatusWaiting", "Waiting..."},
    {"StatusErase1", "Erasing"},
    {"StatusErase2", "Erasing - Second pass"},
    {"StatusErase3", "Erasing - Third pass"},
    {"StatusErase4", "Erasing - Fourth pass"},
    {"StatusErase5", "Erasing - Fifth pass"},
    {"StatusUpdating", "Updating"},
    {"StatusRead", "Verifying"},
    {"StatusVerify", "Verifying"},
    {"StatusUpdateDone", "Done"},
    {"StatusReadDone", "Done"},
    {"StatusVerifyDone", "Done"},
    {"StatusVerifyFailed", "Failed"},
    {"StatusVerifySuccess", "Successful"},
    {"StatusSelectSafety", "Configuring"},
};

// Taken from the tables themselves, so an entry added at the end comes into range without another
// change: now 17 messages, 0 to 16, and 15 statuses, 0 to 14.
constexpr int kMessageCount = int(sizeof(kMessages) / sizeof(kMessages[0]));
constexpr int kStatusCount = int(sizeof(kStatuses) / sizeof(kStatuses[0]));

}  // namespace

bool FirmwareMessageHasOwnText(int message)
{
    // The range is tested before the table is read, so any number may be passed. 17 fails the
    // range, while 6 is within it and fails on its null key.
    return message > 0 && message < kMessageCount && kMessages[message].key;
}

LocalizedText FirmwareMessage(int message)
{
    // Neither pointer of the result is null: 0, 6, 17 and negative numbers all get the fallback
    // pair.
    return FirmwareMessageHasOwnText(message) ? kMessages[message] : kImpossible;
}

// Replaces the first %d with the number by cutting the string around it: with message 6, "Unknown
// error: %d." becomes "Unknown error: 6.". The 2 skipped below is the length of "%d"; a second %d
// would stay as written.
std::string FormatImpossible(const std::string& format, int message)
{
    // The format comes from a localization: only its one %d is honoured, never other conversions.
    size_t at = format.find("%d");
    // A localized text without the placeholder is returned unchanged, and the number is then not
    // shown.
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(message) + format.substr(at + 2);
}

LocalizedText FirmwareStatus(int status)
{
    // Status 14 gives "Configuring"; 15 or -1 falls back to entry 0, so the result always has a
    // text.
    return status > 0 && status < kStatusCount ? kStatuses[status] : kStatuses[0];
}
