/*
 * Chooses a carried image by the firmware identifier in the given information and wraps it in a
 * new CChipManager that the caller owns. An identifier without an image yields null, so the caller
 * must test the result.
 */
#include "CChipFactory.h"

#include "BuiltInImages.h"

using namespace com_velnor_kdt_DriverHelpers;

std::unique_ptr<CChipManager> CChipFactory::GetChipManagerFor(CCallbackForUI& callback,
                                                              CDriverCommunicator& communicator,
                                                              const CChipManager::Information& information,
                                                              uint64_t flashSize)
{
    // The struct's byte pointer is not const because it also describes read destinations; the cast
    // built-in arrays must still only be read.
    CKvkFirmwareUpdateFirmwareBitstream image;
    if (information.firmwareID == kFirmwareIDMain)
        image = {kFirmwareIDMain, const_cast<uint8_t*>(g_abyDravo), uiDravoArraySize};
    else if (information.firmwareID == kFirmwareID3)
        image = {kFirmwareID3, const_cast<uint8_t*>(g_abyOrvid), uiOrvidArraySize};
    else
        return nullptr;
    return std::make_unique<CChipManager>(callback, communicator, information, flashSize, image);
}
