// The WYSIWYG nub of the board driver: copies the desktop-preview settings on the board's work loop.
#pragma once

#include <IOKit/IOCommandGate.h>
#include <IOKit/IOWorkLoop.h>

#include <DriverHelpers/WYSIWYGDevice.h>

// The record is written by the user-settings service on the same work loop, so a reader never sees half a change.
class com_velnor_kdt_HL40WYSIWYGDevice : public com_velnor_kdt_WYSIWYGDevice {
    OSDeclareDefaultStructors(com_velnor_kdt_HL40WYSIWYGDevice)

public:
    bool init(OSDictionary* dictionary = nullptr) override;
    bool start(IOService* provider) override;
    void stop(IOService* provider) override;

    IOReturn getWYSIWYGInfo(WYSIWYGInfo* info) override;
    // The board driver's record, set before the nub is published.
    virtual void setWYSIWYGInfoPtr(WYSIWYGInfo* info);

private:
    void copyWYSIWYGInfoGated(WYSIWYGInfo* info) const;
    void cleanUp(IOService* provider);

    IOWorkLoop* m_workLoop;
    IOCommandGate* m_commandGate;
    WYSIWYGInfo* m_info;
};
