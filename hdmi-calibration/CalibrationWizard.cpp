// The steps of the calibration and the work each does on the box when it is entered.
#include "CalibrationWizard.h"

#include "CalibrationStore.h"

namespace {

// Drives the calibration as a chain of steps, where entering a step does its work on the output.
// Navigation sets the direction and calls activateCalibrationStep, which looks up the neighbours,
// runs doStepWork and then tells the observer. Direction matters: going forward starts the white
// point, levels and gamma points afresh, while going back reapplies the offsets kept in
// CalibrationState. Sliders and buttons pass through to that state between steps. The level steps
// also run a blinking pattern, whose timer has to be stopped before leaving them.
constexpr double kBlinkInterval = 0.5;
// The slider counts tenths of a chroma unit, so this is 50.0.
constexpr int kNeutralChromaTenths = 500;

struct StepLinks {
    CalibrationStep next;
    CalibrationStep previous;
};

// None means that continue or back does nothing. Introduction is left through startCalibration,
// and ChromaHue goes forward through one of the two showChromaHue calls. Conclusion's way back
// depends on which of those was used, so activateCalibrationStep supplies it.
StepLinks linksOf(CalibrationStep step)
{
    using S = CalibrationStep;
    switch (step) {
    case S::Introduction: return {S::None, S::None};
    case S::SetupInformation: return {S::VideoOutput, S::Introduction};
    case S::VideoOutput: return {S::WhitePoint, S::SetupInformation};
    case S::WhitePoint: return {S::BlackLevel, S::VideoOutput};
    case S::BlackLevel: return {S::WhiteLevel, S::WhitePoint};
    case S::WhiteLevel: return {S::GammaA, S::BlackLevel};
    case S::GammaA: return {S::GammaB, S::WhiteLevel};
    case S::GammaB: return {S::GammaC, S::GammaA};
    case S::GammaC: return {S::GammaD, S::GammaB};
    case S::GammaD: return {S::GammaE, S::GammaC};
    case S::GammaE: return {S::ChromaHue, S::GammaD};
    case S::ChromaHue: return {S::None, S::GammaE};
    case S::ChromaHueNotScaled:
    case S::ChromaHueScaled: return {S::Conclusion, S::ChromaHue};
    case S::Conclusion:
    case S::None: break;
    }
    return {S::None, S::None};
}

// The rate range includes fromHz and excludes toHz, so touching ranges cannot both match: 1080
// lines at 24.5 Hz fits the fourth row and not the third.
struct ResolutionMatch {
    const char* title;
    int height;
    double fromHz, toHz;
};

// Indexed by ResolutionItem, so the rows must keep that order.
constexpr ResolutionMatch kResolutionMatches[kResolutionItemCount] = {
    {"720p 50", 720, 49.5, 50.5},
    {"720p 59.94", 720, 59.5, 60.5},
    {"1080p 23.98", 1080, 23.5, 24.5},
    {"1080i 25", 1080, 24.5, 25.5},
    {"1080i 29.97", 1080, 29.5, 30.5},
};

constexpr const char* kGammaPatterns[kGammaPointCount] = {"GAMMA50", "GAMMA75", "GAMMA25", "GAMMA12", "GAMMA6"};

// Relies on the gamma steps being consecutive and in GammaPoint order; GammaC, two after GammaA,
// gives 2, kGammaPointC.
GammaPoint gammaPointOf(CalibrationStep step)
{
    return GammaPoint(int(step) - int(CalibrationStep::GammaA));
}

}  // namespace

CalibrationWizard::CalibrationWizard(HardwareAbstraction* hardware, PatternFinder patterns)
    : m_hardware(hardware), m_patterns(std::move(patterns)), m_state(hardware)
{
    static const std::vector<DisplayMode> kNoModes;
    m_tags = resolutionTags(hardware ? hardware->getDisplayModes() : kNoModes);
}

CalibrationWizard::~CalibrationWizard()
{
    // The timer's callback holds `this`, so it must not outlive the wizard.
    stopBlinkTimer();
}

ResolutionTags CalibrationWizard::resolutionTags(const std::vector<DisplayMode>& modes)
{
    ResolutionTags tags;
    tags.fill(-1);
    for (const DisplayMode& mode : modes) {
        for (int item = 0; item < kResolutionItemCount; ++item) {
            const ResolutionMatch& match = kResolutionMatches[item];
            const double hz = mode.refreshHz();
            // The first mode that fits keeps the item, and later ones are passed over. At 720
            // lines, 59.94 Hz falls in 59.5 to 60.5 and fills item 1. Items without a match stay
            // at -1.
            if (tags[item] < 0 && mode.height == match.height && hz >= match.fromHz && hz < match.toHz)
                tags[item] = mode.modeIndex;
        }
    }
    return tags;
}

const char* CalibrationWizard::resolutionItemTitle(ResolutionItem item)
{
    return kResolutionMatches[item].title;
}

void CalibrationWizard::begin()
{
    if (m_hardware)
        m_hardware->setIsCalibrating(true);
    m_state.sendProcamp();
    activateCalibrationStep(CalibrationStep::Introduction);
}

void CalibrationWizard::end()
{
    // Stopped first so that no blink can replace the black output.
    stopBlinkTimer();
    if (!m_hardware)
        return;
    m_hardware->setOutputToBlack();
    m_hardware->setIsCalibrating(false);
    m_hardware->closeOutput();
}

void CalibrationWizard::startCalibration()
{
    activateCalibrationStep(CalibrationStep::SetupInformation);
}

void CalibrationWizard::continueToNextStep()
{
    stopBlinkTimer();
    if (m_next == CalibrationStep::None)
        return;
    // Set before activation because the step's work reads it.
    m_advancing = true;
    activateCalibrationStep(m_next);
}

void CalibrationWizard::goBackToPreviousStep()
{
    stopBlinkTimer();
    if (m_previous == CalibrationStep::None)
        return;
    m_advancing = false;
    activateCalibrationStep(m_previous);
}

void CalibrationWizard::showChromaHueNotScaled()
{
    activateCalibrationStep(CalibrationStep::ChromaHueNotScaled);
}

void CalibrationWizard::showChromaHueScaled()
{
    activateCalibrationStep(CalibrationStep::ChromaHueScaled);
}

void CalibrationWizard::activateCalibrationStep(CalibrationStep step)
{
    m_current = step;
    StepLinks links = linksOf(step);
    m_next = links.next;
    // Returns from Conclusion to the hue and chroma test last entered.
    m_previous = step == CalibrationStep::Conclusion ? m_selectedHueChromaTest : links.previous;
    doStepWork(step);
    // Called last, so the observer sees the new links and the finished step work.
    if (m_stepObserver)
        m_stepObserver();
}

void CalibrationWizard::doStepWork(CalibrationStep step)
{
    using S = CalibrationStep;
    switch (step) {
    case S::Introduction:
    case S::SetupInformation:
        if (m_hardware)
            m_hardware->setOutputToBlack();
        break;
    case S::VideoOutput: enterVideoOutput(); break;
    case S::WhitePoint:
        m_acceptEnabled = false;
        showPattern("WHITEPOINT");
        m_state.sendFlatLUT();
        // Going back keeps the earlier button choices and search state; only a forward entry
        // starts a new search.
        if (m_advancing) {
            m_choices = {};
            m_state.beginWhitePointSearch();
        }
        break;
    case S::BlackLevel:
    case S::WhiteLevel: enterLevel(step); break;
    case S::ChromaHue:
        showPattern("CHROMAHUE");
        // Both sliders return to neutral on entry from either direction, which also sends the proc
        // amp.
        setSliderValue(CalibrationSlider::Hue, 0);
        setSliderValue(CalibrationSlider::Chroma, kNeutralChromaTenths);
        break;
    case S::ChromaHueNotScaled:
    case S::ChromaHueScaled:
        m_selectedHueChromaTest = step;
        showPattern("CHROMAHUE");
        break;
    case S::Conclusion: showPattern("COLORBAR-RP219"); break;
    case S::None: break;
    // The cases above cover the other steps, so just the five gamma steps arrive here.
    default: enterGamma(gammaPointOf(step)); break;
    }
}

void CalibrationWizard::enterVideoOutput()
{
    // A resolution already set is kept when the step is entered again.
    if (m_outputResolutionTag < 0) {
        std::optional<int64_t> stored = CalibrationStore::storedOutputResolution();
        int chosen = -1;
        for (int tag : m_tags) {
            // The stored tag counts only if a current item offers it. With tags {-1, 7, -1, 12,
            // -1}, a stored 12 is chosen, while a stored 5 falls through to the first available,
            // 7.
            if (stored && tag >= 0 && tag == *stored)
                chosen = tag;
        }
        for (int item = 0; chosen < 0 && item < kResolutionItemCount; ++item)
            chosen = m_tags[item];
        // With no matching mode the output resolution is left alone.
        if (chosen >= 0)
            setOutputResolutionTag(chosen);
    }
    m_state.sendFlatLUT();
}

void CalibrationWizard::enterLevel(CalibrationStep step)
{
    startBlinkTimer();
    if (step == CalibrationStep::BlackLevel) {
        if (m_advancing) {
            m_state.makeBlackAndWhiteBase();
            m_state.setBlackLevelOffset(0);
        } else {
            // Going back restores the black offset and takes the white one to 0, as the white
            // level is set in the next step.
            m_state.setBlackLevelOffset(m_state.blackLevelOffset());
            m_state.setWhiteLevelOffset(0);
        }
        return;
    }
    // Going forward, the old offset is dropped before 0 is applied, so the level is not moved back
    // by it. Going back applies the kept offset again.
    if (m_advancing)
        m_state.forgetWhiteLevelOffset();
    m_state.setWhiteLevelOffset(m_advancing ? 0 : m_state.whiteLevelOffset());
}

void CalibrationWizard::enterGamma(GammaPoint point)
{
    showPattern(kGammaPatterns[point]);
    // Must come before the offset is applied, which works on the value taken here. Going back
    // keeps the value from the earlier visit.
    if (m_advancing)
        m_state.takeGammaPoint(point);
    m_state.setGammaPointOffset(point, m_state.gammaPointOffset(point));
}

void CalibrationWizard::setOutputResolutionTag(int modeIndex)
{
    m_outputResolutionTag = modeIndex;
    if (!m_hardware)
        return;
    m_hardware->setResolution(modeIndex);
    // Stays 0 when no mode has this index, which selects the pattern without 1080.
    int height = 0;
    for (const DisplayMode& mode : m_hardware->getDisplayModes()) {
        if (mode.modeIndex == modeIndex)
            height = mode.height;
    }
    showPattern(height == 1080 ? "SCALING DETECTOR1080" : "SCALING DETECTOR");
}

void CalibrationWizard::whitePoint(WhitePointOption option)
{
    m_state.chooseWhitePoint(option);
    // Accept needs a fresh choice: it is off on entering the step and again after each accept.
    m_acceptEnabled = true;
}

void CalibrationWizard::whitePointAccept()
{
    m_choices = m_state.acceptWhitePoint();
    m_acceptEnabled = false;
}

void CalibrationWizard::setSliderValue(CalibrationSlider slider, int value)
{
    switch (slider) {
    case CalibrationSlider::BlackLevel: m_state.setBlackLevelOffset(value); break;
    case CalibrationSlider::WhiteLevel: m_state.setWhiteLevelOffset(value); break;
    case CalibrationSlider::Hue:
        // Kept here for sliderValue, since CalibrationState holds the proc amp only as hardware
        // values.
        m_hueTenths = value;
        m_state.setIntegerHueValue(value);
        break;
    case CalibrationSlider::Chroma:
        m_chromaTenths = value;
        m_state.setIntegerChromaValue(value);
        break;
    // The remaining sliders are taken as gamma points, so they must be consecutive and in
    // GammaPoint order.
    default: m_state.setGammaPointOffset(GammaPoint(int(slider) - int(CalibrationSlider::GammaA)), value); break;
    }
}

int CalibrationWizard::sliderValue(CalibrationSlider slider) const
{
    switch (slider) {
    case CalibrationSlider::BlackLevel: return m_state.blackLevelOffset();
    case CalibrationSlider::WhiteLevel: return m_state.whiteLevelOffset();
    case CalibrationSlider::Hue: return m_hueTenths;
    case CalibrationSlider::Chroma: return m_chromaTenths;
    default: return m_state.gammaPointOffset(GammaPoint(int(slider) - int(CalibrationSlider::GammaA)));
    }
}

void CalibrationWizard::resetSlider(CalibrationSlider slider)
{
    setSliderValue(slider, slider == CalibrationSlider::Chroma ? kNeutralChromaTenths : 0);
}

void CalibrationWizard::showPattern(const char* name)
{
    if (!m_hardware)
        return;
    const std::string path = m_patterns ? m_patterns(name) : std::string();
    // Without a finder, or when it returns an empty path, the bare name is passed on.
    m_hardware->displayPattern(path.empty() ? std::string(name) : path);
}

void CalibrationWizard::updateWhiteBlackPattern()
{
    showPattern(m_showWhiteBlack ? "WHITEBLACK" : "WHITEBLACKOFF");
    // Flipped after showing, so successive calls alternate; at half a second per call, a full
    // cycle takes one second.
    m_showWhiteBlack = !m_showWhiteBlack;
}

void CalibrationWizard::startBlinkTimer()
{
    // Keeps a single timer; a second would overwrite the pointer and leave the first running.
    if (m_whiteBlackTimer)
        return;
    m_showWhiteBlack = true;
    // Shown at once because a repeating timer first fires after a full interval.
    updateWhiteBlackPattern();
    m_whiteBlackTimer = NSTimer::scheduledTimerWithTimeInterval(kBlinkInterval, true,
                                                                [this](NSTimer*) { updateWhiteBlackPattern(); });
    // Our own reference keeps the pointer valid until stopBlinkTimer gives it back.
    m_whiteBlackTimer->retain();
}

void CalibrationWizard::stopBlinkTimer()
{
    if (!m_whiteBlackTimer)
        return;
    // Invalidated before the release, while the pointer is sure to be valid; this also takes the
    // timer off the run loop.
    m_whiteBlackTimer->invalidate();
    m_whiteBlackTimer->release();
    // Null marks it as stopped, so further stops do nothing and a later level step can start a new
    // one.
    m_whiteBlackTimer = nullptr;
}
