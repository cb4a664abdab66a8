// The timecodes the FPGA captured with the current input frame.
#include "TimecodeController.h"

#include <IOKit/IOLib.h>

#include "Dravo.h"

using namespace com_velnor_kdt_ChipLibrary;
using com_velnor_kdt_DriverHelpers::TimecodeData;

namespace com_velnor_kdt_Quarnheim {

namespace {

constexpr UInt32 kFirstTimecodePresent = 0x1;
// Either of two bits announces the second reader's timecode.
constexpr UInt32 kSecondTimecodePresent = 0x6;

}  // namespace

TimecodeController::TimecodeController() : m_dravo(nullptr) {}

TimecodeController::~TimecodeController()
{
    m_dravo = nullptr;
}

void TimecodeController::init(Dravo* dravo)
{
    if (!dravo) {
        IOLog("TimecodeController::init - chip pointer is NULL\n");
    }
    m_dravo = dravo;
}

void TimecodeController::getData(TimecodeData* data)
{
    *data = TimecodeData{};
    UInt32 status = 0;
    if (!m_dravo || !m_dravo->read(kDravoTimecodeStatus, &status)) {
        return;
    }
    if (status & kFirstTimecodePresent) {
        data->isTimecode0Valid = readTimecode(kDravoTimecode1First, &data->timecode0);
    }
    if (status & kSecondTimecodePresent) {
        data->isTimecode1Valid = readTimecode(kDravoTimecode2First, &data->timecode1);
    }
}

// The first word at the lower address, as the record carries it to user space.
bool TimecodeController::readTimecode(DravoRegisterEnum firstWord, uint64_t* timecode)
{
    UInt32 first = 0;
    UInt32 second = 0;
    if (!m_dravo->read(firstWord, &first) || !m_dravo->read(static_cast<DravoRegisterEnum>(firstWord + 1), &second)) {
        *timecode = 0;
        return false;
    }
    *timecode = first | static_cast<uint64_t>(second) << 32;
    return true;
}

}  // namespace com_velnor_kdt_Quarnheim
