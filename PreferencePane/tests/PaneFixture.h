// The pane's tests: an embedded machine on the virtual clock, a preferences root of the test's own, the
// application offscreen, and the sends the pane's code makes.
#pragma once

#include "SentSettings.h"

#include <AppKit/AppKit.h>
#include <Hl40Testing/MachineTest.h>

#include "../../Helpers/tests/TemporaryPreferencesRoot.h"

#include <memory>
#include <string>

class HL40Pref;

class PaneFixture : public Hl40Testing::MachineTest {
protected:
    std::string boxes() const override { return "standard"; }
    void SetUp() override;
    void TearDown() override;

    // The pane from the built bundle, its view loaded and a second of its run loop; closed (if open) at the end.
    void openPane();
    void closePane();
    // Opens the first box's services as the controller would and gives them to the pages.
    void connectPages(const char* productName = "Velnor HL40");
    // Lets the main run loop (and machine time) run for `seconds`.
    void runFor(double seconds);
    // The connected box's domain as a plist file reads, and one section of it (nil when absent).
    // The current user's preferences folder under the test's root.
    std::string userPreferencesFolder() const;
    std::string domainPath(const std::string& domain = "com.velnor.kdt.Velnor HL40") const;
    NSDictionary* storedSection(const char* section, const std::string& domain = "com.velnor.kdt.Velnor HL40") const;
    // The number or flag under `key` of a stored section; -1 when absent.
    long long stored(const char* section, const char* key) const;
    // The same value as Python's plistlib reads the domain's file: our own reader could share a writer's fault.
    long long storedAsPythonReadsIt(const char* section, const char* key) const;

    std::unique_ptr<TemporaryPreferencesRoot> root;
    HL40Pref* pane = nullptr;
    uint32_t userSettings = 0;
    uint32_t hardwareInformation = 0;
};
