// The full board driver's chips and signal paths: their set-up in the board's fixed order, their place in the
// register-access list, their power-on replay and the end of the path threads.
#include "HL40Driver.h"

using namespace com_velnor_kdt_Quarnheim;
using namespace com_velnor_kdt_ChipLibrary;

namespace {

constexpr uint8_t kTemperatureSensorAddress = 0x90;
constexpr uint8_t kVideoDecoderAddress = 0x42;
constexpr uint8_t kVideoEncoderAddress = 0x54;
constexpr uint8_t kHdmiReceiverAddress = 0x98;
constexpr uint8_t kHdmiTransmitterAddress = 0x72;
constexpr uint8_t kHdmiPacketMemoryAddress = 0x70;
constexpr uint8_t kInputAmplifierAddress = 0x5C;
constexpr uint8_t kOutputAmplifierAAddress = 0x58;
constexpr uint8_t kOutputAmplifierBAddress = 0x5A;
constexpr uint8_t kHdmiEdidEepromAddress = 0xA0;
constexpr uint8_t kOutputDacChipSelect = 8;
constexpr uint8_t kInputAdcChipSelects[2] = {2, 4};
// Opens the HDMI input's EDID EEPROM to the host while it is checked and refreshed.
constexpr UInt32 kEdidEepromAccess = 1u << 16;

}  // namespace

void com_velnor_kdt_HL40Driver::initializeSignalChips()
{
    m_sdiSerializer.init(&m_dravo);
    m_temperatureSensor.init(&m_i2c, kTemperatureSensorAddress);
    m_videoDecoder.init(&m_i2c, kVideoDecoderAddress, &m_eeprom);
    m_videoEncoder.init(&m_i2c, kVideoEncoderAddress, &m_eeprom);
    m_hdmiReceiver.init(&m_i2c, kHdmiReceiverAddress);
    m_hdmiTransmitter.init(&m_i2c, kHdmiTransmitterAddress, kHdmiPacketMemoryAddress);
    m_inputAmplifier.init(&m_i2c, kInputAmplifierAddress);
    m_outputAmplifierA.init(&m_i2c, kOutputAmplifierAAddress);
    m_outputAmplifierB.init(&m_i2c, kOutputAmplifierBAddress);
    setRegisterBits(kDravoBoardControl, kEdidEepromAccess, true);
    m_hdmiEdidEeprom.init(&m_i2c, kHdmiEdidEepromAddress);
    if (m_hdmiEdidEeprom.getStatus() != HdmiEdidEeprom::kCurrent) {
        m_hdmiEdidEeprom.update();
    }
    setRegisterBits(kDravoBoardControl, kEdidEepromAccess, false);
}

// After the transmitter's EDID window: the converters, then the paths.
void com_velnor_kdt_HL40Driver::initializeSignalPaths()
{
    if (m_isRackUnitEdition) {
        m_pcm1681.init(&m_spi, kOutputDacChipSelect, &m_eeprom);
    } else {
        m_pcm1602.init(&m_spi, kOutputDacChipSelect, &m_eeprom, m_isLightEdition);
    }
    for (int i = 0; i < 2; ++i) {
        m_inputConverters[i].init(&m_spi, kInputAdcChipSelects[i]);
    }
    m_analogVideoOutput.init(&m_videoEncoder, &m_outputAmplifierA, &m_outputAmplifierB);
    m_sdiVideoIO.init(&m_sdiSerializer);
    m_hdmiOutput.init(&m_hdmiTransmitter, &m_edidMemory);
    m_analogVideoInput.init(&m_videoDecoder, &m_inputAmplifier);
    m_hdmiVideoInput.init(&m_hdmiReceiver, &m_hdmiEdidEeprom);
}

// Components 1 to 10 after the register file.
void com_velnor_kdt_HL40Driver::addChipComponents()
{
    m_registerAccess.addComponent(&m_temperatureSensor);
    m_registerAccess.addComponent(&m_hdmiReceiver);
    m_registerAccess.addComponent(&m_videoEncoder);
    m_registerAccess.addComponent(&m_hdmiTransmitter);
    m_registerAccess.addComponent(&m_inputAmplifier);
    m_registerAccess.addComponent(&m_outputAmplifierA);
    m_registerAccess.addComponent(&m_outputAmplifierB);
    m_registerAccess.addComponent(&m_sdiSerializer);
    if (m_isRackUnitEdition) {
        m_registerAccess.addComponent(&m_pcm1681);
    } else {
        m_registerAccess.addComponent(&m_pcm1602);
    }
    m_registerAccess.addComponent(&m_videoDecoder);
}

void com_velnor_kdt_HL40Driver::setChipsPowerStateOn()
{
    m_sdiSerializer.setPowerStateOn();
    if (m_isRackUnitEdition) {
        m_pcm1681.setPowerStateOn();
    } else {
        m_pcm1602.setPowerStateOn();
    }
    for (Pcm1807& converter : m_inputConverters) {
        converter.setPowerStateOn();
    }
    m_temperatureSensor.setPowerStateOn();
    m_hdmiReceiver.setPowerStateOn();
    m_videoEncoder.setPowerStateOn();
    m_videoDecoder.setPowerStateOn();
    m_hdmiTransmitter.setPowerStateOn();
    m_inputAmplifier.setPowerStateOn();
    m_outputAmplifierA.setPowerStateOn();
    m_outputAmplifierB.setPowerStateOn();
    m_hdmiOutput.setPowerStateOn();
    m_analogVideoInput.setPowerState(true);
}

// The path threads end before the board may switch off: a chip programmed after that fails on a dead bus.
void com_velnor_kdt_HL40Driver::systemWillShutdown(IOOptionBits specifier)
{
    stopSignalPaths();
    com_velnor_kdt_HL40SafetyDriver::systemWillShutdown(specifier);
}

void com_velnor_kdt_HL40Driver::stopSignalPaths()
{
    m_analogVideoOutput.notifyThreadToQuit();
    m_analogVideoInput.notifyThreadToQuit();
    m_hdmiVideoInput.notifyThreadToQuit();
    m_hdmiOutput.notifyThreadToQuit();
}
