/*
 * Compares a carried image with what the board reports and takes it through the flash steps, which
 * the order fields rank as erase, write, complete, verify. Erase, Write and Read each start a
 * driver command and then poll its state in _WaitAndUpdateProgressBar, which also feeds the
 * progress display. Verify builds on Read and compares the bytes that came back with the carried
 * ones. Steps return 0 on success and show their own driver errors through the callback.
 */
#include "CChipManager.h"

#include "BuiltInImages.h"
#include "FirmwareMessages.h"

#include <mach/mach_time.h>

#include <algorithm>
#include <cstring>
#include <ctime>

using namespace com_velnor_kdt_DriverHelpers;

namespace {

int hexDigit(uint8_t character)
{
    if (character >= '0' && character <= '9')
        return character - '0';
    if (character >= 'A' && character <= 'F')
        return character - 'A' + 10;
    if (character >= 'a' && character <= 'f')
        return character - 'a' + 10;
    // Other characters count as zero here; IsImageValid is what rejects a tag that contains them.
    return 0;
}

bool isHexDigit(uint8_t character)
{
    return (character >= '0' && character <= '9') || (character >= 'A' && character <= 'F') ||
           (character >= 'a' && character <= 'f');
}

// The first offset below size - length at which the pattern stands, or -1.
long findPattern(const uint8_t* bytes, size_t size, const std::vector<uint8_t>& pattern)
{
    // Adding on the left avoids an unsigned wrap: with a buffer shorter than the pattern, size
    // minus length would become huge, while this loop simply does not run.
    for (size_t at = 0; at + pattern.size() < size; ++at) {
        if (std::memcmp(bytes + at, pattern.data(), pattern.size()) == 0)
            return long(at);
    }
    return -1;
}

void sleepTenMicroseconds()
{
    mach_wait_until(mach_absolute_time() + 10000);
}

}  // namespace

// The callback and communicator are kept as references and the image as a pointer to its bytes, so
// all three must outlive the manager.
CChipManager::CChipManager(CCallbackForUI& callback, CDriverCommunicator& communicator,
                           const Information& information, uint64_t flashSize,
                           const CKvkFirmwareUpdateFirmwareBitstream& image)
    : m_communicator(communicator)
    , m_image(image)
    , m_information(information)
    , m_flashSize(flashSize)
    , m_callback(callback)
{
}

bool CChipManager::hasValidID() const
{
    return m_image.firmwareID != kFirmwareID0 && m_image.firmwareID <= kFirmwareID3;
}

bool CChipManager::IsImageValid() const
{
    // The size test comes first because the tag check below reads nine bytes without any bounds
    // test of its own.
    if (!m_image.bytes || m_image.size != kBuiltInImageSize)
        return false;
    const uint8_t* tag = m_image.bytes;
    bool tagValid = tag[0] == 'V' && tag[3] == 'B' && tag[6] == 'T';
    for (int i : {1, 2, 4, 5, 7, 8})
        tagValid = tagValid && isHexDigit(tag[i]);
    // The first match must be at the expected offset; an earlier stray copy of the pattern also
    // makes the image invalid.
    return tagValid && findPattern(m_image.bytes, m_image.size, m_syncPattern) == long(kImageSyncOffset);
}

bool CChipManager::IsUpdateNeeded()
{
    if (!m_image.bytes || m_image.size < 6)
        return false;
    const uint8_t* tag = m_image.bytes;
    // Two hex digits form each number: the characters '1' and 'A' give 16 * 1 + 10 = 26.
    uint32_t version = uint32_t(16 * hexDigit(tag[1]) + hexDigit(tag[2]));
    uint32_t build = uint32_t(16 * hexDigit(tag[4]) + hexDigit(tag[5]));
    // Any difference counts, so a board with a higher version than the carried image is updated as
    // well. A set board flag asks for the update even when both numbers match.
    return m_information.boardFlag != 0 || version != m_information.version || build != m_information.build;
}

int CChipManager::Erase()
{
    if (!hasValidID())
        return -1;
    // A damaged carried image would leave the flash erased for nothing.
    if (!IsImageValid()) {
        m_callback.DisplayMessage(kMessageErrorDownload2, kMessageError);
        return -1;
    }
    int result = 0;
    // Each pass erases the whole image area again by the same identifier and waits for the end
    // before the next starts. IncrementStep runs only between passes, so the default single pass
    // never calls it.
    for (int pass = 1; pass <= m_erasePasses; ++pass) {
        m_callback.InitProgressBar(pass);
        result = m_communicator.Erase(m_image.firmwareID);
        if (result != KERN_SUCCESS) {
            m_callback.DisplayMessage(kMessageErrorErase, kMessageError);
            return result;
        }
        result = _WaitAndUpdateProgressBar(kMessageErrorErase);
        if (result < 0)
            return result;
        if (pass < m_erasePasses)
            m_callback.IncrementStep();
    }
    return result;
}

int CChipManager::Write()
{
    if (!hasValidID())
        return -1;
    m_callback.InitProgressBar(6);
    std::time_t now = std::time(nullptr);
    std::tm today = {};
    localtime_r(&now, &today);
    // The tm struct counts years from 1900 and months from 0, so 100 and 0 are sent as 2000 and 1.
    int result = m_communicator.Write(m_image, uint32_t(today.tm_year + 1900), uint32_t(today.tm_mon + 1),
                                      uint32_t(today.tm_mday));
    if (result != KERN_SUCCESS) {
        m_callback.DisplayMessage(kMessageErrorDownload, kMessageError);
        return result;
    }
    return _WaitAndUpdateProgressBar(kMessageErrorDownload);
}

int CChipManager::Read(CKvkFirmwareUpdateFirmwareBitstream& destination, std::vector<uint8_t>& storage)
{
    if (!hasValidID())
        return -1;
    // The destination points into the caller's vector, which must therefore stay alive and
    // unresized while the destination is in use. Its length is that of the carried image, not the
    // flash size.
    storage.assign(m_image.size, 0);
    destination = {m_image.firmwareID, storage.data(), m_image.size};
    m_callback.InitProgressBar(7);
    int result = m_communicator.Read(destination);
    if (result != KERN_SUCCESS) {
        m_callback.DisplayMessage(kMessageErrorRead, kMessageError);
        return result;
    }
    return _WaitAndUpdateProgressBar(kMessageErrorRead);
}

int CChipManager::Verify()
{
    m_callback.InitProgressBar(8);
    if (!hasValidID())
        return -1;
    CKvkFirmwareUpdateFirmwareBitstream readBack;
    std::vector<uint8_t> storage;
    // Read has already shown its own message by now; the two codes let the caller tell a failed
    // read (-6) from differing contents (-7).
    if (Read(readBack, storage) < 0)
        return -6;
    return _CompareBitstream(readBack.bytes, readBack.size) == 0 ? 0 : -7;
}

int CChipManager::_CompareBitstream(const uint8_t* readBack, size_t readBackSize) const
{
    long sync = findPattern(m_image.bytes, m_image.size, m_syncPattern);
    if (sync < 0)
        return -1;
    // The read-back starts at the sync pattern, not at the tag. For a 100-byte image with the
    // pattern at 20, bytes 20 to 99 are compared with read-back bytes 0 to 79.
    size_t written = m_image.size - size_t(sync);
    if (!readBack || readBackSize < written)
        return -1;
    return std::memcmp(readBack, m_image.bytes + sync, written) == 0 ? 0 : -1;
}

int CChipManager::CompleteUpdate()
{
    m_callback.InitProgressBar(9);
    if (!hasValidID())
        return -1;
    // Unlike the other driver steps, this one is not polled; the command's own result decides.
    if (m_communicator.CompleteUpdate(m_image.firmwareID) != KERN_SUCCESS) {
        m_callback.DisplayMessage(kMessageErrorCannotCompleteUpdate, kMessageError);
        return -6;
    }
    return 0;
}

int CChipManager::_WaitAndUpdateProgressBar(int failure)
{
    for (;;) {
        sleepTenMicroseconds();
        uint32_t id = 0, state = 0, percent = 0;
        int result = m_communicator.GetState(id, state, percent);
        if (result != KERN_SUCCESS) {
            m_callback.DisplayMessage(kMessageStatePollingFailed, kMessageError);
            return result;
        }
        // An active step only reports progress. Once the driver is idle or names no firmware, the
        // percentage decides: 40 means the step broke off, 100 means it finished.
        if (id != 0 && state != kFirmwareUpdateStateIdle) {
            m_callback.IncrementProgressBar(int(state), int(percent));
        } else if (percent != 100) {
            m_callback.DisplayMessage(failure, kMessageError);
            return -1;
        } else {
            m_callback.IncrementProgressBar(int(state), 100);
        }
        // An active step that reaches 100 ends the wait too, without waiting for the driver to
        // turn idle.
        if (percent > 99 || state == kFirmwareUpdateStateIdle)
            return 0;
    }
}
