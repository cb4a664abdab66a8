// The utility's window: the steps beside their indicators, the step views swapped in a container, the buttons
// that move between them, the blue-only-filter sheet, the save and load panels and the alerts.
#pragma once

#include "CalibrationWizard.h"
#include "CustomButton.h"
#include "CustomSlider.h"
#include "HL40Hardware.h"

#include <AppKit/AppKit.h>

#include <array>
#include <memory>

class ApplicationController : public NSObject, public NSApplicationDelegate, public NSWindowDelegate {
public:
    ApplicationController();
    ~ApplicationController() override;

    void applicationDidFinishLaunching(NSApplication* application) override;
    void applicationWillTerminate(NSApplication* application) override;
    bool applicationShouldTerminateAfterLastWindowClosed(NSApplication*) override { return true; }
    // The utility opens no documents: its one argument, "restartAuth", is no file.
    bool applicationOpenFile(NSApplication*, NSString*) override { return false; }
    bool windowShouldClose(NSWindow* sender) override;

    // The window's actions.
    void saveAndQuit(id sender);
    void loadCalibrationFile(id sender);
    void dump(id sender);
    void loadDump(id sender);
    void quitWithoutSaving(id sender);
    void menuQuitApplication(id sender);
    void showBlueOnlyFilterTest(id sender);
    void closeBlueOnlyFilterTest(id sender);

    NSWindow* mainWindow() const { return m_window; }
    CalibrationWizard* wizard() const { return m_wizard.get(); }

    // An alert titled with the application's name; true when its default button was pressed.
    static bool showAlert(const char* buttonKey, const std::string& text, const char* alternateKey = nullptr);
    static std::string localized(const char* key);

private:
    struct SliderControl {
        CustomSlider* slider = nullptr;
        CalibrationSlider kind;
    };

    void awakeFromNib();
    void checkUserSettings();
    void makeMenu();
    NSView* makeStepView(CalibrationStep step);
    void addText(NSView* view, const char* text, CGFloat y);
    NSButton* addButton(NSView* view, const char* title, NSRect frame, SEL action);
    CustomSlider* addSlider(NSView* view, const char* title, CalibrationSlider kind, double min, double max, CGFloat y);
    void addResolutionMenu(NSView* view);
    void addWhitePointButtons(NSView* view);
    void addChromaHueControls(NSView* view, bool scaled);
    void stepChanged();
    void updateControls();
    void makeSheet();
    void failLoadingCalibration();
    void endNormally();

    std::unique_ptr<HL40Hardware> m_hardware;
    std::unique_ptr<CalibrationWizard> m_wizard;
    NSWindow* m_window = nullptr;  // retained
    NSWindow* m_sheet = nullptr;   // retained
    NSView* m_container = nullptr;
    std::array<NSView*, kCalibrationStepCount> m_stepViews{};  // retained
    std::array<NSTextField*, kCalibrationStepCount> m_indicators{};
    NSButton* m_continueButton = nullptr;
    NSButton* m_backButton = nullptr;
    NSPopUpButton* m_resolutionMenu = nullptr;
    std::array<CustomButton*, 3> m_whitePointButtons{};
    NSButton* m_acceptButton = nullptr;
    std::vector<SliderControl> m_sliders;
    std::vector<NSTextField*> m_hueFields;
    std::vector<NSTextField*> m_chromaFields;
    bool m_ended = false;
};
