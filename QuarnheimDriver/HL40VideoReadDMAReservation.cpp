// Whether a video read engine is free for the outputs or reserved by the codec.
#include "HL40VideoReadDMAReservation.h"

using com_velnor_kdt_DriverHelpers::VideoReadDMAInterface;

// One atomic flag decides who gets the engine pointer: reserve sets it, unreserve clears it, and
// getPtr only looks.
OSDefineMetaClassAndStructors(com_velnor_kdt_HL40VideoReadDMAReservation, OSObject)

bool com_velnor_kdt_HL40VideoReadDMAReservation::init(VideoReadDMAInterface* engine)
{
    m_engine = engine;
    m_reserved.store(false);
    return OSObject::init();
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoReadDMAReservation::reserve()
{
    // The exchange tests and sets in one step: the first caller reads false and gets the engine, a
    // second reads true and gets null.
    return m_reserved.exchange(true) ? nullptr : m_engine;
}

void com_velnor_kdt_HL40VideoReadDMAReservation::unreserve()
{
    m_reserved.store(false);
}

VideoReadDMAInterface* com_velnor_kdt_HL40VideoReadDMAReservation::getPtr() const
{
    return m_reserved.load() ? nullptr : m_engine;
}

void com_velnor_kdt_HL40VideoReadDMAReservation::free()
{
    m_engine = nullptr;
    OSObject::free();
}
