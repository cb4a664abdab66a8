// The window of the calibration utility over the steps of CalibrationWizard.
#include "ApplicationController.h"

#include "CalibrationDump.h"
#include "CalibrationStore.h"
#include "StartingUserFiles.h"

namespace {

constexpr CGFloat kWindowWidth = 780;
constexpr CGFloat kWindowHeight = 540;
constexpr CGFloat kStepWidth = 540;
constexpr CGFloat kStepHeight = 440;
constexpr CGFloat kLevelRange = 100;   // codes either way
constexpr CGFloat kHueRange = 300;     // tenths of a degree either way
constexpr CGFloat kChromaMaximum = 1000;  // tenths
constexpr const char* kWindowTitle = "Velnor HDMI Calibration Utility";

// The title and three lines become labels in makeStepView, which doesn't test them for null, so an
// unused line is an empty string. Just the indicator may be null, and awakeFromNib and indicatorOf
// both test for that.
struct StepText {
    const char* indicator;  // nullptr: shares the one before it
    const char* title;
    const char* lines[3];
};

// Indexed by stepIndex, so the rows must stand in the order of CalibrationStep: a step inserted in
// the enum without a row at the same place would shift the texts of those after it. The first row
// needs an indicator, as indicatorOf walks back towards it. With two null rows among fifteen, the
// window shows thirteen indicators.
const StepText kStepTexts[kCalibrationStepCount] = {
    {"Introduction", "Welcome",
     {"This utility calibrates the monitor on the box's HDMI output by eye.", "Each step shows a test pattern on it.",
      "Press Start to begin, or load a calibration saved before."}},
    {"Setup", "Before you start",
     {"Let the monitor warm up for half an hour and dim the room.", "Set the monitor to its factory picture settings.",
      "Keep your eyes level with the centre of the screen."}},
    {"Video output", "Video output",
     {"Choose the mode the monitor shows without scaling: the frame", "of the pattern must touch every edge and the "
                                                                      "checks in its corners must stay sharp.", ""}},
    {"White point", "White point",
     {"Choose the white that looks most neutral, then Accept.", "Each Accept narrows the choice.", ""}},
    {"Black level", "Black level",
     {"Move the slider until the blinking square on the left", "is just visible against the black.", ""}},
    {"White level", "White level",
     {"Move the slider until the blinking square on the right", "is just visible against the white.", ""}},
    {"Gamma 50%", "Gamma 50%", {"Move the slider until the centre patch", "matches the lines around it.", ""}},
    {"Gamma 75%", "Gamma 75%", {"Move the slider until the centre patch", "matches the lines around it.", ""}},
    {"Gamma 25%", "Gamma 25%", {"Move the slider until the centre patch", "matches the lines around it.", ""}},
    {"Gamma 12%", "Gamma 12%", {"Move the slider until the centre patch", "matches the lines around it.", ""}},
    {"Gamma 6%", "Gamma 6%", {"Move the slider until the centre patch", "matches the lines around it.", ""}},
    {"Chroma and hue", "Chroma and hue",
     {"Look at the bars through a blue-only filter.", "Choose the test for your monitor.", ""}},
    {nullptr, "Chroma and hue: not scaled",
     {"Adjust chroma until the outer bars match the bars below them,", "then hue until the inner bars match.", ""}},
    {nullptr, "Chroma and hue: scaled",
     {"Adjust chroma and hue as for the test not scaled;", "the colour matrix corrects the primaries.", ""}},
    {"Conclusion", "Conclusion",
     {"Save the calibration for every user of this computer.", "It is loaded into the box at each log-in.", ""}},
};

// Indexed by ColourMatrixProperty, in the order in which addChromaHueControls lays out its grid of
// three columns.
constexpr const char* kMatrixTitles[kColourMatrixPropertyCount] = {
    "Red gain", "Green gain", "Blue gain", "Yellow gain", "Yellow hue", "Magenta gain", "Magenta hue", "Cyan gain",
    "Cyan hue"};

// Handed to the wizard as its way to turn a pattern's name into a path. A name with no QGF
// resource in the bundle gives an empty string, so the caller has to allow for that.
std::string patternPath(const std::string& name)
{
    NSString* path = NSBundle::mainBundle()->pathForResource(NSString::string(name), NSSTR("QGF"));
    return path ? path->utf8() : std::string();
}

NSString* documentsFolder()
{
    return NSHomeDirectory()->stringByAppendingPathComponent(NSSTR("Documents"));
}

// The path the person chose in a panel, or empty when cancelled.
std::string chosenPath(NSSavePanel* panel, bool plist)
{
    // Open panels come through here too, as NSOpenPanel is a kind of NSSavePanel. Calibrations are
    // limited to plist files; LUT dumps pass false and may have any extension.
    if (plist)
        panel->setAllowedFileTypes(NSArray::arrayWithObjects({NSSTR("plist")}));
    panel->setDirectory(documentsFolder());
    panel->setExtensionHidden(false);
    // A confirmed panel without a file name counts as cancelled. Callers take the empty path as a
    // quiet change of mind: they return with no alert and the application stays open.
    if (panel->runModal() != NSFileHandlingPanelOKButton || !panel->filename())
        return {};
    return panel->filename()->utf8();
}

int stepIndex(CalibrationStep step)
{
    return int(step);
}

// The indicator that lights for a step: the chroma/hue tests share the chroma/hue one.
int indicatorOf(CalibrationStep step)
{
    int index = stepIndex(step);
    // Walks back to the nearest row with an indicator of its own: the scaled chroma and hue test,
    // row 13, passes row 12, which has none either, and stops at row 11. The test for index above
    // 0 keeps the walk inside the table.
    while (index > 0 && !kStepTexts[index].indicator)
        --index;
    return index;
}

// A slider's tenths as a person reads a number: "50", "-3.5".
NSString* tenthsText(int tenths)
{
    // %g drops a fraction of zero, so 500 reads "50" and -35 reads "-3.5". Dividing by 10.0 rather
    // than 10 is what keeps the tenth.
    return NSString::stringWithFormat("%g", tenths / 10.0);
}

}  // namespace

ApplicationController::ApplicationController() = default;

ApplicationController::~ApplicationController()
{
    // The wizard goes first, while the hardware whose bare pointer it was given still exists:
    // m_hardware is a member, and members are destroyed after this body has run.
    m_wizard.reset();
    // Each step view still has the reference from its creation in makeStepView, whether or not it
    // is in the window just now, so it is given back here. The controls inside belong to their
    // views and are not released separately.
    for (NSView* view : m_stepViews) {
        if (view)
            view->release();
    }
    if (m_sheet)
        m_sheet->release();
    if (m_window)
        m_window->release();
}

std::string ApplicationController::localized(const char* key)
{
    return NSBundle::mainBundle()->localizedStringForKey(NSString::string(key), NSSTR(""), nullptr)->utf8();
}

// The order matters: the wizard takes the hardware's pointer, and awakeFromNib reads the wizard's
// tags and state while it builds the pages. The hardware may be null when there is no box; the
// window is built all the same, and checkUserSettings then reports it and quits.
void ApplicationController::applicationDidFinishLaunching(NSApplication*)
{
    m_hardware = HL40Hardware::create();
    m_wizard = std::make_unique<CalibrationWizard>(m_hardware.get(), patternPath);
    awakeFromNib();
    // From the main loop, once launching is over, so that the alert is a modal run like any other.
    performSelectorOnMainThread([this] { checkUserSettings(); }, false);
}

// The start-up check: the alert always says why, also when there is no box or the check call failed.
void ApplicationController::checkUserSettings()
{
    // The check's own message is shown when it gave one. Only an empty one is replaced, by the
    // text for a failed check when there is hardware and by the text for no box when there is
    // none.
    std::string error;
    if (!m_hardware || !m_hardware->validateUserSettingsGetErrorString(error)) {
        if (error.empty())
            error = localized(m_hardware ? "USER_SETTINGS_CHECK_FAILED" : "NO_BOX_ALERT_MESSAGE");
        showAlert("QUIT_BUTTON", error);
        // The wizard has not begun on this path, yet endNormally still calls its end(), so end()
        // has to work without a begin() before it.
        endNormally();
        return;
    }
    // Reached only after the check has passed, so calibration starts with hardware present. By now
    // awakeFromNib has set the step observer, as this method was queued after it.
    m_wizard->begin();
}

void ApplicationController::applicationWillTerminate(NSApplication*)
{
    // Catches the ways out that don't pass through endNormally. m_ended keeps the wizard's end()
    // from running a second time when endNormally has already called it.
    if (m_wizard && !m_ended)
        m_wizard->end();
    m_ended = true;
}

// The common way out for the failed start-up check, the menu, the Quit Without Saving button and a
// finished save or load. It does not restore stored settings itself: callers that drop the
// person's changes call CalibrationStore::reloadSettings first, while the wizard is still running.
void ApplicationController::endNormally()
{
    if (m_wizard && !m_ended)
        m_wizard->end();
    // Set before terminate, because terminating leads to applicationWillTerminate, which looks at
    // this flag.
    m_ended = true;
    NSApp->terminate(nullptr);
}

// True means the button named by buttonKey was pressed, whatever it says. With "QUIT_BUTTON"
// first, true is a yes; quitWithoutSaving puts "NO_BUTTON" first, so there true means stay. The
// text goes through "%s" so that a percent sign in a message is not read as a format.
bool ApplicationController::showAlert(const char* buttonKey, const std::string& text, const char* alternateKey)
{
    NSAlert* alert = NSAlert::alertWithMessageText(
        NSString::string(localized("APPLICATION_NAME")), NSString::string(localized(buttonKey)),
        alternateKey ? NSString::string(localized(alternateKey)) : nullptr, nullptr, "%s", text.c_str());
    // Escape declines, as it does with a Cancel button: "No" answers it too.
    NSArray* buttons = alert->buttons();
    for (NSUInteger i = 0; i < buttons->count(); ++i) {
        auto* button = static_cast<NSButton*>(buttons->objectAtIndex(i));
        // Buttons are recognised by their localized title, as the alert is given titles and not
        // keys. An alert without a "No" button passes through the loop unchanged.
        if (button->title()->utf8() == localized("NO_BUTTON"))
            button->setKeyEquivalent(NSSTR("\x1b"));
    }
    return alert->runModal() == NSAlertDefaultReturn;
}

// Builds the whole interface in code, with the pages made once and kept. stepChanged and
// updateControls use the pages, the Back and Continue buttons and the white point buttons without
// null tests, so the step observer is set after these exist.
void ApplicationController::awakeFromNib()
{
    m_window = new NSWindow(NSMakeRect(0, 0, kWindowWidth, kWindowHeight), NSTitledWindowMask | NSClosableWindowMask);
    m_window->setTitle(HL40NSConstantString(kWindowTitle));
    m_window->setDelegate(this);
    NSView* content = m_window->contentView();
    CGFloat y = kWindowHeight - 50;
    for (int step = 0; step < kCalibrationStepCount; ++step) {
        // A step that shares an indicator leaves its m_indicators entry unset, and stepChanged
        // tests for that. y moves down only when a label is made, so no gap appears: the labels
        // run from 490 down to 130 in steps of 30.
        if (!kStepTexts[step].indicator)
            continue;
        m_indicators[step] = NSTextField::labelWithString(NSString::string(kStepTexts[step].indicator));
        m_indicators[step]->setFrame(NSMakeRect(20, y, 180, 20));
        content->addSubview(m_indicators[step]);
        y -= 30;
    }
    m_container = new NSView(NSMakeRect(220, 60, kStepWidth, kStepHeight));
    content->addSubview(m_container);
    // The content view holds the container from here on, so m_container is a borrowed pointer,
    // good for as long as the window keeps that view.
    m_container->release();
    for (int step = 0; step < kCalibrationStepCount; ++step)
        m_stepViews[step] = makeStepView(CalibrationStep(step));
    addButton(content, "Quit Without Saving", NSMakeRect(20, 15, 170, 30), [this](id s) { quitWithoutSaving(s); });
    m_backButton = addButton(content, "Back", NSMakeRect(560, 15, 100, 30),
                             [this](id) { m_wizard->goBackToPreviousStep(); });
    m_continueButton = addButton(content, "Continue", NSMakeRect(670, 15, 100, 30),
                                 [this](id) { m_wizard->continueToNextStep(); });
    m_continueButton->setKeyEquivalent(NSSTR("\r"));
    makeSheet();
    makeMenu();
    m_wizard->setStepObserver([this] { stepChanged(); });
    m_window->center();
    m_window->makeKeyAndOrderFront(nullptr);
    NSApp->activateIgnoringOtherApps(true);
}

void ApplicationController::makeMenu()
{
    NSMenu* bar = new NSMenu(HL40NSConstantString(kWindowTitle));
    NSMenu* application = new NSMenu(HL40NSConstantString(kWindowTitle));
    application->addItemWithTitle(NSSTR("Quit"), [this](id s) { menuQuitApplication(s); }, NSSTR("q"));
    NSMenuItem* item = bar->addItemWithTitle(HL40NSConstantString(kWindowTitle), {}, NSSTR(""));
    item->setSubmenu(application);
    // The menu item now holds the submenu, so the creating reference can go; the bar is given up
    // in the same way once the application has it.
    application->release();
    NSApp->setMainMenu(bar);
    bar->release();
}

void ApplicationController::makeSheet()
{
    // Kept for the controller's lifetime and released in its destructor, so the same sheet can be
    // opened and closed repeatedly from either chroma and hue page.
    m_sheet = new NSWindow(NSMakeRect(0, 0, 460, 160), NSTitledWindowMask);
    m_sheet->setTitle(NSSTR("Blue-only filter"));
    NSView* content = m_sheet->contentView();
    const char* lines[] = {"Hold a blue-only filter before your eyes, or use the monitor's blue-only mode.",
                           "With chroma and hue right, the bars and the bars below them", "look alike in brightness."};
    for (int i = 0; i < 3; ++i) {
        NSTextField* label = NSTextField::labelWithString(NSString::string(lines[i]));
        label->setFrame(NSMakeRect(20, 120 - 22 * i, 430, 20));
        content->addSubview(label);
    }
    addButton(content, "Close", NSMakeRect(350, 15, 90, 30), [this](id s) { closeBlueOnlyFilterTest(s); });
}

void ApplicationController::addText(NSView* view, const char* text, CGFloat y)
{
    NSTextField* label = NSTextField::labelWithString(NSString::string(text));
    label->setFrame(NSMakeRect(0, y, kStepWidth, 20));
    view->addSubview(label);
}

// The button returned is borrowed: the view owns it after addSubview, and the caller must not
// release it. Callers use the pointer to set a key equivalent or to enable the button later.
NSButton* ApplicationController::addButton(NSView* view, const char* title, NSRect frame, SEL action)
{
    NSButton* button = new NSButton(frame);
    button->setTitle(NSString::string(title));
    button->setAction(std::move(action));
    view->addSubview(button);
    button->release();
    return button;
}

// Lays out one row: label, slider and Reset button of heights 20, 28 and 30 at y, y - 4 and y - 5,
// so that their centres all lie at y + 10. Tied to a kind of value and not to a page, the same
// kind may be added on several pages.
CustomSlider* ApplicationController::addSlider(NSView* view, const char* title, CalibrationSlider kind, double min,
                                               double max, CGFloat y)
{
    NSTextField* label = NSTextField::labelWithString(NSString::string(title));
    label->setFrame(NSMakeRect(0, y, 120, 20));
    view->addSubview(label);
    CustomSlider* slider = new CustomSlider(NSMakeRect(130, y - 4, 300, 28));
    slider->setMinValue(min);
    slider->setMaxValue(max);
    slider->setContinuous(true);
    // The value goes to the wizard first, and updateControls then shows what the wizard holds, so
    // the number fields and a twin slider on another page follow. The bare slider pointer is sound
    // here because the slider itself holds this action.
    slider->setAction([this, kind, slider](id) { m_wizard->setSliderValue(kind, slider->intValue()); updateControls(); });
    view->addSubview(slider);
    slider->release();
    addButton(view, "Reset", NSMakeRect(440, y - 5, 80, 30), [this, kind](id) {
        m_wizard->resetSlider(kind);
        updateControls();
    });
    // Registered so that updateControls can refresh it. The pointer is borrowed from the page,
    // which stays alive while hidden because m_stepViews holds it.
    m_sliders.push_back({slider, kind});
    return slider;
}

// Returns a view the caller owns; awakeFromNib stores it in m_stepViews and the destructor
// releases it. Pages are built before any is shown, so the actions capture this and ask the wizard
// for its state when they run.
NSView* ApplicationController::makeStepView(CalibrationStep step)
{
    NSView* view = new NSView(NSMakeRect(0, 0, kStepWidth, kStepHeight));
    const StepText& text = kStepTexts[stepIndex(step)];
    addText(view, text.title, kStepHeight - 30);
    for (int i = 0; i < 3; ++i)
        addText(view, text.lines[i], kStepHeight - 70 - 22 * i);
    using S = CalibrationStep;
    switch (step) {
    case S::Introduction:
        // The page says "Press Start": Return does, as Continue has nothing to go on to here.
        addButton(view, "Start", NSMakeRect(0, 200, 160, 30), [this](id) { m_wizard->startCalibration(); })
            ->setKeyEquivalent(NSSTR("\r"));
        addButton(view, "Load Calibration File...", NSMakeRect(170, 200, 200, 30),
                  [this](id s) { loadCalibrationFile(s); });
        break;
    case S::VideoOutput: addResolutionMenu(view); break;
    case S::WhitePoint: addWhitePointButtons(view); break;
    case S::BlackLevel: addSlider(view, "Black level", CalibrationSlider::BlackLevel, -kLevelRange, kLevelRange, 250); break;
    case S::WhiteLevel: addSlider(view, "White level", CalibrationSlider::WhiteLevel, -kLevelRange, kLevelRange, 250); break;
    case S::ChromaHue:
        addButton(view, "Test Not Scaled", NSMakeRect(0, 250, 180, 30), [this](id) { m_wizard->showChromaHueNotScaled(); });
        addButton(view, "Test Scaled", NSMakeRect(190, 250, 180, 30), [this](id) { m_wizard->showChromaHueScaled(); });
        break;
    case S::ChromaHueNotScaled:
    case S::ChromaHueScaled: addChromaHueControls(view, step == S::ChromaHueScaled); break;
    case S::Conclusion:
        addButton(view, "Save and Quit", NSMakeRect(0, 250, 160, 30), [this](id s) { saveAndQuit(s); });
        addButton(view, "Save LUT Dump...", NSMakeRect(170, 250, 170, 30), [this](id s) { dump(s); });
        addButton(view, "Load LUT Dump...", NSMakeRect(350, 250, 170, 30), [this](id s) { loadDump(s); });
        break;
    case S::SetupInformation:
    case S::None: break;
    // The five gamma steps arrive here, as the other steps have cases of their own. A new step
    // without a case would also land here and get a gamma slider.
    default: {
        // Maps step to slider by distance: the step two places after GammaA gets the slider two
        // places after CalibrationSlider::GammaA. Both enums must therefore keep their gamma
        // entries side by side and in the same order.
        const int point = stepIndex(step) - stepIndex(S::GammaA);
        addSlider(view, "Offset", CalibrationSlider(int(CalibrationSlider::GammaA) + point), -kLevelRange, kLevelRange,
                  250);
        break;
    }
    }
    return view;
}

void ApplicationController::addResolutionMenu(NSView* view)
{
    m_resolutionMenu = new NSPopUpButton(NSMakeRect(0, 250, 260, 28));
    // Without this the menu would decide by itself which items are enabled, and could undo the
    // setEnabled calls below.
    m_resolutionMenu->setAutoenablesItems(false);
    const ResolutionTags& tags = m_wizard->tags();
    for (int item = 0; item < kResolutionItemCount; ++item) {
        m_resolutionMenu->addItemWithTitle(
            NSString::string(CalibrationWizard::resolutionItemTitle(ResolutionItem(item))));
        NSMenuItem* menuItem = m_resolutionMenu->lastItem();
        // The tag carries the mode, and a negative one marks an item the output can't use. Such an
        // item stays in the menu but is greyed out, and the action checks the tag again before
        // passing it to the wizard.
        menuItem->setTag(tags[item]);
        menuItem->setEnabled(tags[item] >= 0);
    }
    m_resolutionMenu->setAction([this](id) {
        if (m_resolutionMenu->selectedTag() >= 0)
            m_wizard->setOutputResolutionTag(int(m_resolutionMenu->selectedTag()));
    });
    view->addSubview(m_resolutionMenu);
    m_resolutionMenu->release();
}

void ApplicationController::addWhitePointButtons(NSView* view)
{
    const struct {
        const char* title;
        WhitePointOption option;
    } choices[] = {{"More Yellow", kWhitePointMoreYellow}, {"Neutral", kWhitePointNeutral},
                   {"More Blue", kWhitePointMoreBlue}};
    // The order of choices is a rule: updateControls addresses the buttons by position, 0 for
    // yellow, 1 for neutral and 2 for blue. They stand at x 10, 140 and 270, which leaves 400 for
    // Accept.
    for (int i = 0; i < 3; ++i) {
        CustomButton* button = new CustomButton(NSMakeRect(10 + 130 * i, 250, 120, 30));
        button->setTitle(NSString::string(choices[i].title));
        const WhitePointOption option = choices[i].option;
        button->setAction([this, option](id) {
            m_wizard->whitePoint(option);
            updateControls();
        });
        button->placeIn(view);
        button->release();
        m_whitePointButtons[i] = button;
    }
    m_acceptButton = addButton(view, "Accept", NSMakeRect(400, 250, 100, 30), [this](id) {
        m_wizard->whitePointAccept();
        updateControls();
    });
}

// Runs once for each of the two test pages, so chroma and hue get two sliders and two number
// fields apiece. That is why the fields are kept in lists: updateControls writes the same value to
// both pages. Just the scaled page goes on to the colour matrix.
void ApplicationController::addChromaHueControls(NSView* view, bool scaled)
{
    addSlider(view, "Chroma", CalibrationSlider::Chroma, 0, kChromaMaximum, 300);
    addSlider(view, "Hue", CalibrationSlider::Hue, -kHueRange, kHueRange, 260);
    for (auto* fields : {&m_chromaFields, &m_hueFields}) {
        NSTextField* field = NSTextField::labelWithString(NSSTR(""));
        // Each number sits 18 below the y of its slider's label: 282 under chroma at 300, and 242
        // under hue at 260.
        field->setFrame(NSMakeRect(0, fields == &m_chromaFields ? 282 : 242, 120, 18));
        view->addSubview(field);
        fields->push_back(field);
    }
    addButton(view, "Blue-Only Filter Test...", NSMakeRect(0, 210, 220, 30), [this](id s) { showBlueOnlyFilterTest(s); });
    if (!scaled)
        return;
    for (int property = 0; property < kColourMatrixPropertyCount; ++property) {
        // Three columns 180 apart and rows 45 apart: property 4 is column 1, row 1, so x is 180
        // and y is 115, with its title at 133 and its slider at 109.
        const CGFloat x = 180.0 * (property % 3), y = 160 - 45.0 * (property / 3);
        NSTextField* label = NSTextField::labelWithString(NSString::string(kMatrixTitles[property]));
        label->setFrame(NSMakeRect(x, y + 18, 170, 18));
        view->addSubview(label);
        CustomSlider* slider = new CustomSlider(NSMakeRect(x, y - 6, 170, 24));
        // Properties up to and including kColourMatrixBlueGain run from 50 to 150; those after it
        // run from -50 to 50. The limits are set before the starting value, so that it is placed
        // within the right range.
        slider->setMinValue(property < kColourMatrixBlueGain + 1 ? 50 : -50);
        slider->setMaxValue(property < kColourMatrixBlueGain + 1 ? 150 : 50);
        slider->setIntValue(m_wizard->state().colourMatrixValue(ColourMatrixProperty(property)));
        slider->setContinuous(true);
        // Writes straight to the calibration state rather than through setSliderValue, and needs
        // no updateControls: these sliders have no number field and are not in m_sliders.
        slider->setAction([this, property, slider](id) {
            m_wizard->state().setColourMatrixValue(ColourMatrixProperty(property), slider->intValue());
        });
        view->addSubview(slider);
        slider->release();
    }
}

// Called by the wizard through the step observer. It swaps the page in the container, lights the
// indicator, refreshes the controls and then places the keyboard focus.
void ApplicationController::stepChanged()
{
    const CalibrationStep step = m_wizard->currentStep();
    NSView* view = m_stepViews[stepIndex(step)];
    for (NSView* shown : m_stepViews) {
        // Taking a page out of the container does not destroy it, as m_stepViews has its own
        // reference; its sliders can still be updated while it is hidden. The page for the current
        // step is left in place if it is already showing.
        if (shown && shown != view && shown->superview())
            shown->removeFromSuperview();
    }
    if (!view->superview())
        m_container->addSubview(view);
    const int lit = indicatorOf(step);
    for (int i = 0; i < kCalibrationStepCount; ++i) {
        if (m_indicators[i])
            m_indicators[i]->setTextColor(i == lit ? NSColor::blackColor() : NSColor::grayColor());
    }
    updateControls();
    // The keys start on the page's first control as a person reads it, or on Continue (which Return presses
    // anyway) where the page has none.
    m_window->makeFirstResponder(nullptr);
    m_window->selectNextKeyView(nullptr);
    auto* first = dynamic_cast<NSView*>(m_window->firstResponder());
    // Climbs from the focused view towards the window to learn whether it lies inside this page.
    // It ends with null when the focus is elsewhere in the window, or when the first responder is
    // not a view, and Continue then gets the focus.
    while (first && first != view)
        first = first->superview();
    if (!first)
        m_window->makeFirstResponder(m_continueButton);
}

// Copies the wizard's state into the controls, on hidden pages too. Actions that change that state
// call it afterwards, so the wizard stays the one holder of the values and the controls merely
// show them.
void ApplicationController::updateControls()
{
    m_continueButton->setEnabled(m_wizard->nextStep() != CalibrationStep::None);
    m_backButton->setEnabled(m_wizard->previousStep() != CalibrationStep::None);
    const WhitePointChoices& choices = m_wizard->whitePointChoices();
    // Yellow and blue can be switched off as the choice narrows; the neutral button is not touched
    // here and stays as it was made.
    m_whitePointButtons[0]->setEnabled(choices.moreYellow);
    m_whitePointButtons[2]->setEnabled(choices.moreBlue);
    const WhitePointOption selected = m_wizard->state().selectedWhitePointOption();
    m_whitePointButtons[0]->setOn(selected == kWhitePointMoreYellow);
    m_whitePointButtons[1]->setOn(selected == kWhitePointNeutral);
    m_whitePointButtons[2]->setOn(selected == kWhitePointMoreBlue);
    m_acceptButton->setEnabled(m_wizard->whitePointAcceptEnabled());
    for (const SliderControl& control : m_sliders)
        control.slider->setIntValue(m_wizard->sliderValue(control.kind));
    for (NSTextField* field : m_hueFields)
        field->setStringValue(tenthsText(m_wizard->sliderValue(CalibrationSlider::Hue)));
    for (NSTextField* field : m_chromaFields)
        field->setStringValue(tenthsText(m_wizard->sliderValue(CalibrationSlider::Chroma)));
    // A negative tag means no mode to show, so the menu's selection is left alone instead of being
    // matched against the unusable items, whose tags are negative as well.
    if (m_resolutionMenu && m_wizard->outputResolutionTag() >= 0)
        m_resolutionMenu->selectItemWithTag(m_wizard->outputResolutionTag());
}

// Unlike the menu's Quit, this does not call endNormally: it restores the stored settings, tells
// the box that calibrating is over and lets the window close. m_ended stays false, so
// applicationWillTerminate still ends the wizard when the application terminates.
bool ApplicationController::windowShouldClose(NSWindow*)
{
    if (!showAlert("QUIT_BUTTON", localized("CLOSING_ALERT_MESSAGE"), "CANCEL_BUTTON"))
        return false;
    CalibrationStore::reloadSettings(m_wizard->state());
    if (m_hardware)
        m_hardware->setIsCalibrating(false);
    return true;
}

void ApplicationController::menuQuitApplication(id)
{
    if (!showAlert("QUIT_BUTTON", localized("CLOSING_ALERT_MESSAGE"), "CANCEL_BUTTON"))
        return;
    CalibrationStore::reloadSettings(m_wizard->state());
    endNormally();
}

void ApplicationController::quitWithoutSaving(id)
{
    // "No" is the default button here, so true means the person wants to stay. Yes, the alternate,
    // falls through to restoring the stored settings and quitting.
    if (showAlert("NO_BUTTON", localized("CANCEL_AND_EXIT_ALERT_MESSAGE"), "YES_BUTTON"))
        return;
    CalibrationStore::reloadSettings(m_wizard->state());
    endNormally();
}

void ApplicationController::showBlueOnlyFilterTest(id)
{
    m_window->beginSheet(m_sheet);
}

void ApplicationController::closeBlueOnlyFilterTest(id)
{
    m_window->endSheet(m_sheet);
}

void ApplicationController::saveAndQuit(id)
{
    // The system file is written first, as the person's own copy is made from it. Cancelling the
    // panel or failing to copy leaves the system file saved and the application open, so the
    // person can try again or leave another way.
    if (!CalibrationStore::saveToSystemFile(m_wizard->state(), m_wizard->outputResolutionTag())) {
        showAlert("BACK_BUTTON", localized("FAILED_SAVE"));
        return;
    }
    const std::string path = chosenPath(NSSavePanel::savePanel(), true);
    if (path.empty())
        return;
    if (!CalibrationStore::copySystemFileTo(path)) {
        showAlert("BACK_BUTTON", localized("FAILED_SAVE"));
        return;
    }
    showAlert("EXIT_BUTTON", localized("SUCCESS_SAVE"));
    endNormally();
}

// loadCalibrationFile may already have put the file's tables, hue and chroma into the state when
// it finds a fault, so the state goes back to defaults and is sent to the box. This also happens
// when the file could not be read at all: the calibration in progress is not kept.
void ApplicationController::failLoadingCalibration()
{
    CalibrationState& state = m_wizard->state();
    state.setVariablesToDefaults();
    state.sendTables();
    state.sendProcamp();
    showAlert("OK_BUTTON", localized("LOAD_FAILED_ALERT_MESSAGE"));
}

// A file naming no usable mode counts as one naming none, unless the output has no usable mode at all.
void ApplicationController::loadCalibrationFile(id)
{
    const std::string path = chosenPath(NSOpenPanel::openPanel(), true);
    if (path.empty())
        return;
    std::optional<StoredCalibration> file = CalibrationStore::readCalibrationFile(path);
    if (!file) {
        failLoadingCalibration();
        return;
    }
    CalibrationState& state = m_wizard->state();
    state.setTables(file->tables);
    state.setHardwareHueAndChroma(file->hue, file->chroma);
    state.sendProcamp();
    const std::vector<DisplayMode> noModes;
    const std::vector<DisplayMode>& modes = m_hardware ? m_hardware->getDisplayModes() : noModes;
    // With no modes to compare against, a file that names any mode is accepted. Otherwise the
    // named mode must be in the list: with modes 3 and 7, a file naming 9 is not known, so the
    // output is set to 3 and loading fails.
    bool known = modes.empty() && file->outputResolution;
    for (const DisplayMode& mode : modes)
        known = known || (file->outputResolution && mode.modeIndex == *file->outputResolution);
    if (!known) {
        if (!modes.empty())
            m_wizard->setOutputResolutionTag(modes.front().modeIndex);
        failLoadingCalibration();
        return;
    }
    // The optional can be read without a test here, as known becomes true only when the file names
    // a mode.
    m_wizard->setOutputResolutionTag(int(*file->outputResolution));
    if (!CalibrationStore::saveToSystemFile(state, int(*file->outputResolution))) {
        failLoadingCalibration();
        return;
    }
    // The alert has a single button, so its answer is not looked at: a calibration loaded and
    // saved this way ends the application.
    showAlert("QUIT_BUTTON", localized("LOAD_SUCCESS_ALERT_MESSAGE"));
    endNormally();
}

void ApplicationController::dump(id)
{
    const std::string path = chosenPath(NSSavePanel::savePanel(), false);
    if (path.empty())
        return;
    // Takes the tables as they stand in the wizard's state, saved or not. The file is a dump of
    // the lookup tables alone, without hue, chroma or output mode.
    const std::string text = CalibrationDump::format(m_wizard->state().tables());
    if (!StartingUserFiles::replace(path, std::vector<uint8_t>(text.begin(), text.end())))
        showAlert("BACK_BUTTON", localized("FAILED_SAVE"));
}

void ApplicationController::loadDump(id)
{
    const std::string path = chosenPath(NSOpenPanel::openPanel(), false);
    if (path.empty())
        return;
    std::vector<uint8_t> bytes;
    // Works on a copy, so a dump that fails partway leaves the calibration in progress as it was.
    // This differs from loading a calibration file, where a failure returns to defaults.
    LookupTables tables = m_wizard->state().tables();
    if (!StartingUserFiles::read(path, bytes)
        || !CalibrationDump::apply(std::string(bytes.begin(), bytes.end()), tables)) {
        showAlert("OK_BUTTON", localized("LOAD_FAILED_ALERT_MESSAGE"));
        return;
    }
    m_wizard->state().setTables(tables);
}
