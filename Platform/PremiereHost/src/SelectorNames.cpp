// The selectors' names: the player interface's own words for them, blanks made hyphens.
#include "SelectorNames.h"

#include <PremiereHost/PlayerInterface.h>

#include <cstdlib>

namespace PremiereHost {

namespace {

// Turns a word into a selector number, for callers that accept either a name or plain digits.
// selectorOf tries digits first and then searches a constant table of name and selector pairs.
struct SelectorName {
    const char* name;
    int32_t selector;
};

// Names are compared exactly, so they stay lower case with hyphens. A name made only of digits, up
// to nine of them, would never be reached, because selectorOf reads such a word as a number.
constexpr SelectorName kNames[] = {
    {"start-up", kPlayerSelectorStartup},
    {"shut-down", kPlayerSelectorShutdown},
    {"has-audio", kPlayerSelectorHasAudio},
    {"view-parameters", kPlayerSelectorViewParameters},
    {"update", kPlayerSelectorUpdate},
    {"stop", kPlayerSelectorStop},
    {"dropped-frames", kPlayerSelectorDroppedFrames},
    {"dispose", kPlayerSelectorDispose},
    {"plug-in-info", kPlayerSelectorPluginInfo},
    {"new-instance", kPlayerSelectorNewInstance},
    {"preferences-dialog", kPlayerSelectorPreferencesDialog},
    {"set-preferences", kPlayerSelectorSetPreferences},
    {"put-frame", kPlayerSelectorPutFrame},
    {"set-speed", kPlayerSelectorSetSpeed},
    {"play", kPlayerSelectorPlay},
    {"set-position", kPlayerSelectorSetPosition},
    {"get-position", kPlayerSelectorGetPosition},
    {"step", kPlayerSelectorStep},
    {"preroll", kPlayerSelectorPreroll},
    {"safe-area", kPlayerSelectorSafeArea},
    {"activate", kPlayerSelectorActivate},
    {"enter-scrub", kPlayerSelectorEnterScrub},
    {"leave-scrub", kPlayerSelectorLeaveScrub},
    {"view-rectangle", kPlayerSelectorViewRectangle},
    {"pixel-formats", kPlayerSelectorPixelFormats},
    {"display-parameters", kPlayerSelectorDisplayParameters},
    {"device-name", kPlayerSelectorDeviceName},
    {"dynamic-playback", kPlayerSelectorDynamicPlayback},
    {"parse-sequence", kPlayerSelectorParseSequence},
    {"real-time-status", kPlayerSelectorRealTimeStatus},
    {"render-quality", kPlayerSelectorRenderQuality},
};

}  // namespace

bool selectorOf(const std::string& word, int32_t& selector)
{
    // At most nine digits are taken, so the largest value, 999999999, fits an int32_t and atoi
    // cannot overflow. "007" gives 7. The number need not be in kNames, which lets a caller use a
    // selector without a name; a sign or a tenth digit sends the word to the name search.
    if (!word.empty() && word.size() < 10 && word.find_first_not_of("0123456789") == std::string::npos) {
        selector = int32_t(std::atoi(word.c_str()));
        return true;
    }
    for (const SelectorName& entry : kNames) {
        if (word == entry.name) {
            selector = entry.selector;
            return true;
        }
    }
    // `selector` keeps its earlier value here, so callers have to check the result before using
    // it.
    return false;
}

}  // namespace PremiereHost
