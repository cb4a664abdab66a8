// One firmware image in one board's flash and the carried image that replaces it: the version test and the
// erase, write, completion and read-back steps.
#pragma once

#include "CCallbackForUI.h"
#include "CDriverCommunicator.h"

#include <cstdint>
#include <vector>

class CChipManager {
public:
    using Information = com_velnor_kdt_DriverHelpers::FirmwareUpdateFirmwareInformationStruct;

    CChipManager(CCallbackForUI& callback, CDriverCommunicator& communicator, const Information& information,
                 uint64_t flashSize, const CKvkFirmwareUpdateFirmwareBitstream& image);
    virtual ~CChipManager() = default;

    virtual bool IsUpdateNeeded();
    virtual void ProcessUserFlags() {}
    virtual int GetFirmwareID() const { return int(m_image.firmwareID); }
    virtual int Erase();
    virtual int Read(CKvkFirmwareUpdateFirmwareBitstream& destination, std::vector<uint8_t>& storage);
    virtual int Write();
    virtual int Verify();
    virtual int CompleteUpdate();

    // The carried image's size, version tag and sync place are what the flash layout needs.
    bool IsImageValid() const;
    // 0 when the read-back holds the image from its sync pattern on, else -1.
    int _CompareBitstream(const uint8_t* readBack, size_t readBackSize) const;

    int m_erasePasses = 1;
    int m_eraseOrder = 0;
    int m_programOrder = 1;
    int m_completeOrder = 2;
    int m_verifyOrder = 3;

private:
    bool hasValidID() const;
    // Polls the driver until the step is done; a step the driver ends below 100 percent shows `failure`.
    int _WaitAndUpdateProgressBar(int failure);

    CDriverCommunicator& m_communicator;
    CKvkFirmwareUpdateFirmwareBitstream m_image;
    Information m_information;
    uint64_t m_flashSize;
    std::vector<uint8_t> m_syncPattern{0xFF, 0xFF, 0xAA, 0x99};
    CCallbackForUI& m_callback;
};
