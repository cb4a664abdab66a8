// One selectable input: a digitizer device's name, the input's name and its place in that device's input list.
#pragma once

#include <cstdint>
#include <string>

class VlnInput {
public:
    VlnInput(std::string deviceName, std::string inputName, int32_t inputIndex)
        : m_deviceName(std::move(deviceName)), m_inputName(std::move(inputName)), m_inputIndex(inputIndex)
    {
    }
    const std::string& getDeviceName() const { return m_deviceName; }
    const std::string& getInputName() const { return m_inputName; }
    int32_t getInputIndex() const { return m_inputIndex; }
    bool isSameInput(const VlnInput& other) const
    {
        return m_deviceName == other.m_deviceName && m_inputIndex == other.m_inputIndex;
    }

private:
    std::string m_deviceName;
    std::string m_inputName;
    int32_t m_inputIndex;
};
