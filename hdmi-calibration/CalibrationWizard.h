// The calibration's steps without their views: which step is current, what each does to the box when entered,
// the white-point, level, gamma and chroma/hue controls, the output mode and the blinking levels pattern.
#pragma once

#include "CalibrationState.h"
#include "HardwareAbstraction.h"

#include <Foundation/NSTimer.h>

#include <array>
#include <functional>
#include <string>

enum class CalibrationStep {
    None = -1,
    Introduction,
    SetupInformation,
    VideoOutput,
    WhitePoint,
    BlackLevel,
    WhiteLevel,
    GammaA,
    GammaB,
    GammaC,
    GammaD,
    GammaE,
    ChromaHue,
    ChromaHueNotScaled,
    ChromaHueScaled,
    Conclusion,
};
constexpr int kCalibrationStepCount = int(CalibrationStep::Conclusion) + 1;

// The five items of the resolution menu, in menu order, and the modes each stands for.
enum ResolutionItem { kMenuItem720p50, kMenuItem720p59_94, kMenuItem1080p23_98, kMenuItem1080i25, kMenuItem1080i29_97,
                      kResolutionItemCount };
using ResolutionTags = std::array<int, kResolutionItemCount>;  // a mode index per item, -1 when none matches

// The sliders that a reset button puts back.
enum class CalibrationSlider { BlackLevel, WhiteLevel, GammaA, GammaB, GammaC, GammaD, GammaE, Hue, Chroma };

class CalibrationWizard {
public:
    // Where a pattern of the utility's resources lies (empty when it has none of that name).
    using PatternFinder = std::function<std::string(const std::string& name)>;

    CalibrationWizard(HardwareAbstraction* hardware, PatternFinder patterns);
    ~CalibrationWizard();
    CalibrationWizard(const CalibrationWizard&) = delete;
    CalibrationWizard& operator=(const CalibrationWizard&) = delete;

    // Each mode tags the item it matches; with several boxes the first match keeps the item, so that patterns go
    // to the box that also gets the tables.
    static ResolutionTags resolutionTags(const std::vector<DisplayMode>& modes);
    const ResolutionTags& tags() const { return m_tags; }
    static const char* resolutionItemTitle(ResolutionItem item);

    // After launching: calibrating on, the proc amp sent, the introduction shown.
    void begin();
    // Output to black, calibrating off, the output closed.
    void end();

    CalibrationStep currentStep() const { return m_current; }
    CalibrationStep nextStep() const { return m_next; }
    CalibrationStep previousStep() const { return m_previous; }
    bool advancing() const { return m_advancing; }
    // Told after every change of step.
    void setStepObserver(std::function<void()> observer) { m_stepObserver = std::move(observer); }

    void startCalibration();
    void continueToNextStep();
    void goBackToPreviousStep();
    void showChromaHueNotScaled();
    void showChromaHueScaled();

    // Output mode: the mode index chosen in this run, -1 before.
    void setOutputResolutionTag(int modeIndex);
    int outputResolutionTag() const { return m_outputResolutionTag; }

    // White point buttons and what they leave usable.
    void whitePoint(WhitePointOption option);
    void whitePointAccept();
    bool whitePointAcceptEnabled() const { return m_acceptEnabled; }
    const WhitePointChoices& whitePointChoices() const { return m_choices; }

    // The sliders (levels and gamma offsets in codes; hue and chroma in tenths) and their reset buttons.
    void setSliderValue(CalibrationSlider slider, int value);
    int sliderValue(CalibrationSlider slider) const;
    void resetSlider(CalibrationSlider slider);

    // The blinking levels pattern: the timer's work, and whether it runs.
    void updateWhiteBlackPattern();
    bool isBlinking() const { return m_whiteBlackTimer != nullptr; }

    CalibrationState& state() { return m_state; }
    HardwareAbstraction* hardware() const { return m_hardware; }

private:
    void activateCalibrationStep(CalibrationStep step);
    void doStepWork(CalibrationStep step);
    void enterVideoOutput();
    void enterLevel(CalibrationStep step);
    void enterGamma(GammaPoint point);
    void showPattern(const char* name);
    void startBlinkTimer();
    void stopBlinkTimer();

    HardwareAbstraction* m_hardware;
    PatternFinder m_patterns;
    CalibrationState m_state;
    ResolutionTags m_tags;
    CalibrationStep m_current = CalibrationStep::None;
    CalibrationStep m_next = CalibrationStep::None;
    CalibrationStep m_previous = CalibrationStep::None;
    CalibrationStep m_selectedHueChromaTest = CalibrationStep::ChromaHueNotScaled;
    bool m_advancing = false;
    int m_outputResolutionTag = -1;
    bool m_acceptEnabled = false;
    WhitePointChoices m_choices;
    int m_hueTenths = 0;
    int m_chromaTenths = 500;
    NSTimer* m_whiteBlackTimer = nullptr;  // retained while it runs
    bool m_showWhiteBlack = true;
    std::function<void()> m_stepObserver;
};
