// Register access by component index: bounds of the list and one chip call per record.
#include <DriverHelpers/RegisterAccessInterface.h>

#include <IOKit/IOLib.h>

namespace com_velnor_kdt_DriverHelpers {

// Keeps a bounded list of component pointers and forwards register records to the component at a
// given index. Indexes follow the order of addition, and a component added once kMaximumComponents
// are held is dropped without a report. Batches run record by record, in array order.
void RegisterAccessInterface::addComponent(HardwareComponent* component)
{
    if (m_count < kMaximumComponents) {
        m_components[m_count++] = component;
    }
}

void RegisterAccessInterface::getComponentInfo(uint32_t index, HardwareComponentInfo* info) const
{
    // Valid indexes are 0 to m_count - 1; for others info is left untouched, so the caller must
    // have initialised it.
    if (index >= m_count) {
        IOLog("RegisterAccessInterface - getComponentInfo : Component %d does not exist \n", index);
        return;
    }
    memcpy(info, &m_components[index]->getComponentInfo(), sizeof(*info));
}

void RegisterAccessInterface::read(uint32_t index, RegisterAccessParameters* records, uint32_t count)
{
    if (index >= m_count) {
        IOLog("RegisterAccessInterface - read : Component %d does not exist \n", index);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The component gets a pointer into the caller's array, so a value it reads lands in the
        // same record that carried the address.
        m_components[index]->read(&records[i]);
    }
}

void RegisterAccessInterface::write(uint32_t index, RegisterAccessParameters* records, uint32_t count)
{
    if (index >= m_count) {
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        m_components[index]->write(&records[i]);
    }
}

}  // namespace com_velnor_kdt_DriverHelpers
