// How the update logic talks to the user: flags from the command line, counters, numbered messages, a progress
// display and the shut-down question.
#pragma once

#include <string>

enum EfwUserFlag : int {
    kUserFlagAutomatic = 0x01,
    kUserFlagSetup = 0x02,
    kUserFlagVerify = 0x04,
    kUserFlagForce = 0x10,
    kUserFlagSilent = 0x20,
    kUserFlagsClean = 256,  // the whole word
};

enum EfwMessageType : int {
    kMessageInformation = 1,
    kMessageError = 2,
};

class CUserFlags {
public:
    virtual ~CUserFlags() = default;

    // Sets the force flag from the force bit.
    bool ValidateUserFlags();

    int m_flags = 0;
    int m_force = 0;
};

class CCallbackForUI : public CUserFlags {
public:
    virtual void SetProductName(const std::string& name) { m_productName = name; }
    virtual void SetSerialNumber(const std::string& serialNumber) { m_serialNumber = serialNumber; }
    virtual void SetDeviceCount(int count) { m_deviceCount = count; }
    virtual void SetCurrentDevice(int index) { m_currentDevice = index; }
    virtual void SetStepCount(int count) { m_stepCount = count; }
    virtual void IncrementStepCount() { ++m_stepCount; }
    virtual void SetCurrentStep(int index) { m_currentStep = index; }
    virtual void IncrementStep() { ++m_currentStep; }
    virtual void DisplayMessage(int message, int type) = 0;
    virtual void InitProgressBar(int status) = 0;
    virtual void IncrementProgressBar(int state, int percent) = 0;
    virtual bool AskForReboot() = 0;

    int m_deviceCount = 0;
    int m_currentDevice = 0;
    int m_stepCount = 0;
    int m_currentStep = 0;
    std::string m_productName;
    std::string m_serialNumber;
};
