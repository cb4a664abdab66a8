// Test support for the hardware layer: an emulated box with its BAR0 mapped as a device window.
#include "BoardFixture.h"

#include <sys/mman.h>

namespace QuarnheimTest {

namespace {

// Returns a value only so that it can initialise a static, which makes the switch to virtual time
// happen once per process.
bool useVirtualClock()
{
    Machine::Clock::get().useVirtualTime(true);
    return true;
}

}  // namespace

Bar0Window::Bar0Window(Emulator::Box& box) : m_box(box)
{
    // The range allows no access at all. Accesses reach the box only because the range is
    // registered as a device window.
    m_base = mmap(nullptr, Emulator::Box::kBar0Size, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    Machine::DeviceWindows::add(m_base, Emulator::Box::kBar0Size, this);
}

Bar0Window::~Bar0Window()
{
    Machine::DeviceWindows::remove(m_base);
    munmap(m_base, Emulator::Box::kBar0Size);
}

BoardTest::BoardTest()
{
    static const bool virtualClock = useVirtualClock();
    (void)virtualClock;
    useBox(preset("standard"));
}

BoardTest::~BoardTest()
{
    detach();
}

Emulator::BoxConfig BoardTest::preset(const char* name)
{
    return *Emulator::presetConfig(name, 0);
}

void BoardTest::attach(std::unique_ptr<Emulator::Box> box)
{
    m_box = std::move(box);
    m_box->attach(m_port);
    m_box->configWrite32(0x04, 0x6);  // memory space and bus master, as the driver enables them
    m_window = std::make_unique<Bar0Window>(*m_box);
}

void BoardTest::detach()
{
    if (!m_box) {
        return;
    }
    // Teardown runs against the order of construction: the register file lets go of the mapping
    // before the window unmaps it, and the window goes before the box it refers to.
    m_dravo.init(nullptr, 0);
    m_window.reset();
    m_box->detach();
    m_box.reset();
}

void BoardTest::useBox(const Emulator::BoxConfig& config)
{
    // The old box goes first. On the call from the constructor there is none yet, and detach
    // returns at once.
    detach();
    std::string error;
    std::unique_ptr<Emulator::Box> box = Emulator::Box::create(config, error);
    ASSERT_TRUE(box) << error;
    attach(std::move(box));
    m_dravo.init(m_window->base(), Emulator::Box::kBar0Size);
}

void BoardTest::bringUpBuses()
{
    // I2C and SPI are both built on SRI, so it must come up before them.
    ASSERT_TRUE(m_sri.init(&m_dravo));
    ASSERT_TRUE(m_i2c.init(&m_sri));
    ASSERT_TRUE(m_spi.init(&m_sri));
}

}  // namespace QuarnheimTest
