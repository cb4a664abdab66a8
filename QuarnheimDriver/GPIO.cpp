// The FPGA's general-purpose I/O bits.
#include "GPIO.h"

#include "Dravo.h"

using namespace com_velnor_kdt_ChipLibrary;

namespace com_velnor_kdt_Quarnheim {

namespace {

UInt32 bitMask(int bit)
{
    // The modulo keeps the shift inside the 32-bit word, so bit 35 gives the same mask as bit 3,
    // which is 8.
    return 1u << (static_cast<unsigned>(bit) % 32);
}

}  // namespace

GPIO::GPIO() : m_dravo(nullptr) {}

GPIO::~GPIO()
{
    m_dravo = nullptr;
}

void GPIO::init(Dravo* dravo)
{
    m_dravo = dravo;
    m_dravo->write(kDravoGpioControl, 0xFFFFFFFF);
}

void GPIO::setGPIO(int bit, bool value)
{
    UInt32 word = 0;
    // The pins share one word, so without its present value a write would change the other pins; a
    // failed read therefore leaves the register alone.
    if (!m_dravo->read(kDravoGpioData, &word)) {
        return;
    }
    word = value ? word | bitMask(bit) : word & ~bitMask(bit);
    m_dravo->write(kDravoGpioData, word);
}

bool GPIO::getGPIO(int bit) const
{
    UInt32 word = 0;
    // A failed read and a low pin both come back as false.
    return m_dravo->read(kDravoGpioData, &word) && (word & bitMask(bit)) != 0;
}

}  // namespace com_velnor_kdt_Quarnheim
