// The pane's window content, built in code in place of a nib: the logo, the warning icon, the tab view and its
// ten tab items, their controls bound to the pages' properties and the controller's flags.
#include "HL40Pref.h"

#include "AudioOutputPage.h"
#include "CaptioningPage.h"
#include "GeneralPage.h"
#include "GenlockPage.h"
#include "InformationPage.h"
#include "InputsPage.h"
#include "PaneFlags.h"
#include "PaneRows.h"
#include "PaneStrings.h"
#include "VideoOutputPage.h"
#include "WYSIWYGPage.h"

#include <string>

namespace {

// Frames are measured from the bottom left, so items at the top subtract from the height. The logo
// spans 510 to 590; the tab view starts at 10 and is 490 high, so it ends at 500, ten points below
// the logo.
constexpr CGFloat kPaneWidth = 760;
constexpr CGFloat kPaneHeight = 600;
// Entry n, counted from 0, stands for channels 2n+1 and 2n+2: entry 3 is channels 7-8. All pair
// menus of the audio tabs share this list, so an edit here changes every one of them.
const std::vector<const char*> kPairs = {"Channels 1-2", "Channels 3-4",   "Channels 5-6",   "Channels 7-8",
                                         "Channels 9-10", "Channels 11-12", "Channels 13-14", "Channels 15-16"};

}  // namespace

// Creates a tab item, stores it in the caller's pointer and appends it to the tab view, which must
// already exist. The new object's reference is adopted by m_views, so the plain member pointers
// stay valid even while a tab is taken out of the tab view. The label doubles as the identifier,
// so the three "Audio Output" tabs can't be told apart by it.
void HL40Pref::addTab(NSTabViewItem*& item, const char* label, NSView* view)
{
    item = new NSTabViewItem(NSString::string(label));
    item->setLabel(NSString::string(label));
    item->setView(view);
    m_views.push_back(NSRef<NSObject>::adopt(item));
    m_tabView->addTabViewItem(item);
}

// Builds the whole view tree and hands it over as the main view at the end. The flags object and
// the pages must exist beforehand, because the builders bind controls to them. The logo, icon and
// tab view are autoreleased and kept alive by their superview; the members only point at them.
void HL40Pref::buildInterface()
{
    NSView* main = NSAutoreleased<NSView>(NSMakeRect(0, 0, kPaneWidth, kPaneHeight));
    m_logoButtonCell = NSAutoreleased<NSButton>(NSMakeRect(20, kPaneHeight - 90, 240, 80));
    m_logoButtonCell->setAction([this](id) { logoClicked(); });
    main->addSubview(m_logoButtonCell);
    m_alertImage = NSAutoreleased<NSImageView>(NSMakeRect(kPaneWidth - 60, kPaneHeight - 60, 40, 40));
    if (NSString* icon = bundle()->pathForResource(NSSTR("HL4_Icons"), NSSTR("icns")))
        m_alertImage->setImage(NSImage::imageWithContentsOfFile(icon));
    m_alertImage->setHidden(true);
    main->addSubview(m_alertImage);
    m_tabView = NSAutoreleased<NSTabView>(NSMakeRect(14, 10, kPaneWidth - 28, kPaneHeight - 110));
    main->addSubview(m_tabView);
    // This pointer is local, unlike those of the other tabs, which are members so that they can be
    // removed and added individually later.
    NSTabViewItem* information = nullptr;
    addTab(information, "Information", buildInformationView());
    addTab(m_generalTab, "General", buildGeneralView());
    addTab(m_genlockTab, "Genlock", buildGenlockView());
    addTab(m_avInputTab, "A/V Input", buildInputsView());
    addTab(m_videoOutputTab, "Video Output", buildVideoOutputView());
    // The three audio variants are all built up front and bound to the same page, so they are
    // different views of one set of values. Their pointers are what distinguishes them.
    addTab(m_audioOutputTab, "Audio Output", buildAudioOutputView(0));
    addTab(m_audioOutputWXTab, "Audio Output", buildAudioOutputView(1));
    addTab(m_audioOutputQETab, "Audio Output", buildAudioOutputView(2));
    addTab(m_captioningTab, "Captioning", buildCaptioningView());
    addTab(m_wysiwygTab, "WYSIWYG", buildWysiwygView());
    setMainView(main);
}

NSView* HL40Pref::buildInformationView()
{
    // No enabling flag is given here, unlike in the other tabs, so the launch buttons aren't tied
    // to interfaceEnabled. Export and Import need that flag and are bound to it one by one below.
    PaneRows rows(m_flags, nullptr);
    rows.text("Product:", m_infoPage, "productName");
    rows.text("Serial number:", m_infoPage, "serialNumber");
    rows.text("Firmware revision:", m_infoPage, "firmwareRevision");
    rows.text("Software version:", m_infoPage, "softwareVersion");
    rows.gap();
    // The line across the tab, above the launch buttons (a taller field centred it on them).
    NSTextField* warning = rows.text("", m_infoPage, "warningText");
    // Keeps the row's vertical position and height but stretches it across the tab, leaving 20
    // points at either side.
    warning->setFrame(NSMakeRect(20, warning->frame().origin.y, PaneRows::kWidth - 40, warning->frame().size.height));
    rows.gap();
    rows.gap();
    rows.gap();
    // Kept in a member so that launchFirmwareUpdater() can disable the button during the launch.
    m_launchFirmwareUpdaterButton = rows.button("Launch firmware updater", [this](id) { launchFirmwareUpdater(); });
    rows.button("Launch HDMI calibration utility", [this](id) { launchHDMICalibrationApp(); });
    NSView* view = rows.view();
    // Placed by hand in the bottom right corner, outside the row layout. Export ends 140 points
    // from the right edge and Import begins at 130, which leaves a gap of 10 between them and a
    // margin of 20 after Import.
    NSButton* exportButton = NSAutoreleased<NSButton>(NSMakeRect(PaneRows::kWidth - 250, 16, 110, 30));
    exportButton->setTitle(NSSTR("Export..."));
    exportButton->setAction([this](id) { save(); });
    exportButton->bind(NSSTR("enabled"), m_flags, NSSTR("interfaceEnabled"), nullptr);
    NSButton* importButton = NSAutoreleased<NSButton>(NSMakeRect(PaneRows::kWidth - 130, 16, 110, 30));
    importButton->setTitle(NSSTR("Import..."));
    importButton->setAction([this](id) { open(); });
    importButton->bind(NSSTR("enabled"), m_flags, NSSTR("interfaceEnabled"), nullptr);
    view->addSubview(exportButton);
    view->addSubview(importButton);
    return view;
}

NSView* HL40Pref::buildGeneralView()
{
    PaneRows rows(m_flags, "interfaceEnabled");
    // Both boxes, like the HDMI colour menu, run setSuperBWWarning() when used. A new control that
    // bears on that warning needs the same action.
    rows.check("Allow super white", m_generalPage, "allowSuperWhite")->setAction([this](id) { setSuperBWWarning(); });
    rows.check("Allow super black", m_generalPage, "allowSuperBlack")->setAction([this](id) { setSuperBWWarning(); });
    rows.popUp("Analog black level:", {"NTSC (7.5 IRE setup)", "NTSC Japan (no setup)"}, m_generalPage,
               "blackLevel");
    return rows.view();
}

NSView* HL40Pref::buildGenlockView()
{
    PaneRows rows(m_flags, "interfaceEnabled");
    rows.check("Use the external reference", m_genPage, "genlockUseExternal");
    // The lock state is polled only while the external reference is in use; the row says so meanwhile.
    rows.text("Status:", m_genPage, "genlockStatus")->setPlaceholderString(PaneStrings::text("NotPolledStatus"));
    rows.popUp("Reference standard:",
               {"NTSC", "PAL", "720p 50", "720p 59.94", "1080i 50", "1080i 59.94", "1080PsF 23.98"}, m_genPage,
               "genlockResolution");
    // Tab reaches each delay and its reset button in turn, in reading order.
    rows.slider("Horizontal delay:", -1000, 1000, m_genPage, "genlockHDelay");
    // The reset buttons go through the controller's own methods, not through the slider's binding.
    rows.button("Reset horizontal delay", [this](id) { resetHDelay(); });
    rows.slider("Vertical delay:", -100, 100, m_genPage, "genlockVDelay");
    rows.button("Reset vertical delay", [this](id) { resetVDelay(); });
    return rows.view();
}

NSView* HL40Pref::buildInputsView()
{
    PaneRows rows(m_flags, "interfaceEnabled");
    // The action comes on top of the binding to the page: the binding carries the value, while the
    // action lets the controller respond to a new source. The audio menu below works the same way.
    rows.popUp("Video input:", {"Composite", "S-Video (Y/C)", "Component", "SDI", "HDMI"}, m_inPage,
               "videoSourceIndex")
        ->setAction([this](id) { videoInputSourceHasChanged(); });
    rows.popUp("Audio input:", {"Analog unbalanced", "Analog (RCA)", "Analog balanced (XLR)", "SDI embedded", "HDMI"},
               m_inPage, "audioSourceIndex")
        ->setAction([this](id) { audioInputSourceHasChanged(); });
    rows.check("Scale the input", m_inPage, "scaleInput");
    NSPopUpButton* targets = rows.popUp("Scale to:", {"SD", "SD 16:9", "720p", "1080"}, m_inPage, "resolution");
    // With automatic enabling on, AppKit would decide each item's state itself and override what
    // is set by hand through scaleItem().
    targets->setAutoenablesItems(false);
    // Index and title order go together: 0 is SD, 1 is SD 16:9, 2 is 720p and 3 is 1080. The count
    // also matches the size of m_scaleItems, and scaleItem() doesn't check its argument, so a new
    // target means changing all of these.
    for (unsigned target = 0; target < 4; ++target)
        m_scaleItems[target] = targets->itemAtIndex(NSInteger(target));
    rows.popUp("Pulldown removal start:", {"Frame A", "Frame B", "Frame C", "Frame D", "Frame E"}, m_inPage,
               "pulldownRemovalStartOffset");
    rows.popUp("Aspect ratio conversion:", {"None", "Letterbox", "Crop", "Anamorphic"}, m_inPage,
               "aspectRatioConversionMethod");
    rows.check("Varicam", m_inPage, "enableVaricam");
    return rows.view();
}

NSView* HL40Pref::buildVideoOutputView()
{
    PaneRows rows(m_flags, "interfaceEnabled");
    rows.popUp("Output resolution:", {"Automatic", "SD progressive", "720p", "1080", "1080i"}, m_videoOutPage,
               "resolution");
    rows.popUp("Analog output:", {"Main", "Secondary (SD)"}, m_videoOutPage, "analogRouting");
    rows.popUp("SDI output:", {"Main", "Secondary (SD)"}, m_videoOutPage, "sdiRouting");
    rows.popUp("HDMI output:", {"Main", "Secondary (SD)"}, m_videoOutPage, "hdmiRouting");
    rows.popUp("Pulldown:", {"2:3:2:3", "2:2:3:3", "None"}, m_videoOutPage, "pullDownSequence");
    rows.popUp("16:9 to 4:3:", {"None", "Letterbox", "Crop", "Anamorphic"}, m_videoOutPage, "convert");
    rows.popUp("Still mode:", {"Frame", "Field 1", "Field 2"}, m_videoOutPage, "stillMode");
    // Counted from 0, "RGB calibrated" is entry 2, the same number HdmiOutputTransformer tests
    // for, so reordering this list must take that constant into account.
    rows.popUp("HDMI colour:", {"YUV", "RGB", "RGB calibrated"}, m_videoOutPage, "hdmiOutputMode")
        ->setAction([this](id) { setSuperBWWarning(); });
    rows.popUp("Component colour:", {"YUV", "RGB"}, m_videoOutPage, "componentOutputMode");
    rows.popUp("3D monitoring:", {"Off", "Side by side", "Top and bottom"}, m_videoOutPage,
               "threeDimensionMonitoringMethod");
    return rows.view();
}

// Variant 0 is the plain layout, 1 adds the XLR check box, and 2 merges the first two analog menus
// into one. In variant 2 nothing on the tab edits analogPair2.
NSView* HL40Pref::buildAudioOutputView(int variant)
{
    PaneRows rows(m_flags, "interfaceEnabled");
    rows.check("Use this routing", m_audioOutPage, "enableRedirection");
    // The light edition has one analog pair for outputs 1-4; the rack unit adds the XLR level.
    if (variant == 2) {
        rows.popUp("Analog 1-4:", kPairs, m_audioOutPage, "analogPair1");
    } else {
        rows.popUp("Analog 1-2:", kPairs, m_audioOutPage, "analogPair1");
        rows.popUp("Analog 3-4:", kPairs, m_audioOutPage, "analogPair2");
    }
    rows.popUp("Analog 5-6:", kPairs, m_audioOutPage, "analogPair3");
    rows.popUp("Analog 7-8:", kPairs, m_audioOutPage, "analogPair4");
    rows.popUp("AES/EBU 1-2:", kPairs, m_audioOutPage, "aesEbuPair1");
    rows.popUp("AES/EBU 3-4:", kPairs, m_audioOutPage, "aesEbuPair2");
    // The number makes both the title and the property name: 3 gives "SDI and HDMI pair 3:" and
    // sdiHdmiPair3. The temporary strings last only until the call ends.
    for (int i = 1; i <= 4; ++i)
        rows.popUp(("SDI and HDMI pair " + std::to_string(i) + ":").c_str(), kPairs, m_audioOutPage,
                   ("sdiHdmiPair" + std::to_string(i)).c_str());
    if (variant == 1)
        rows.check("XLR level adjustment", m_audioOutPage, "enableXLRLevelAdjustement");
    // The entries start at "0", so an entry's position equals the number of channels it names.
    rows.popUp("Active HDMI channels:", {"0", "1", "2", "3", "4", "5", "6", "7", "8"}, m_audioOutPage,
               "numberOfActiveHDMIChannels");
    return rows.view();
}

NSView* HL40Pref::buildCaptioningView()
{
    PaneRows rows(m_flags, "interfaceEnabled");
    // Titles are matched to the switches by position alone, so they must follow the order of
    // CaptioningPage::Switch. There must be at least kSwitches of them, or the loop would read
    // past the end.
    const char* titles[] = {"Captions at capture", "Captions at playback", "Captions in SDI VANC",
                            "Line 21 on SD SDI",   "Line 21 on SD analog", "AFD at capture",
                            "AFD at playback"};
    for (unsigned i = 0; i < CaptioningPage::kSwitches; ++i)
        rows.check(titles[i], m_captioningPage, CaptioningPage::propertyName(CaptioningPage::Switch(i)));
    return rows.view();
}

NSView* HL40Pref::buildWysiwygView()
{
    // This tab follows its own flag instead of interfaceEnabled, so it can be enabled and disabled
    // separately from the others.
    PaneRows rows(m_flags, "isWysiwygEnabled");
    // The menu starts empty and unbound, and its pointer is kept so that the display modes can be
    // filled in later.
    m_videoModePopUpButton = rows.popUp("Display mode:", {}, nullptr, nullptr);
    m_videoModePopUpButton->setAction([this](id sender) {
        // The chosen item's tag is sent, not its position, so whatever fills the menu must give
        // each item the mode index as its tag.
        m_wysiwygPage->setVideoModeIndex(unsigned(static_cast<NSPopUpButton*>(sender)->selectedTag()));
    });
    rows.check("Scale to fit", m_wysiwygPage, "scaleToFit");
    rows.check("Alpha only", m_wysiwygPage, "alphaOnly");
    return rows.view();
}
