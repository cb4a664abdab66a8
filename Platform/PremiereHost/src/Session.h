// A scripted session: the host's settings and the selectors it calls, one step a line (see README.md), run on
// the main thread with the main run loop served between steps.
#pragma once

#include <PremiereHost/PlayerInterface.h>

#include <functional>
#include <string>
#include <vector>

class NSView;

namespace PremiereHost {

class Session {
public:
    struct Step {
        int line;
        std::vector<std::string> words;
    };
    // Splits the lines into steps (words separated by blanks; "..." keeps blanks; # starts a comment).
    static std::vector<Step> parse(const std::vector<std::string>& lines);

    Session(std::vector<Step> steps, PlayerEntryFunction entry, NSView* monitor);
    // Runs the steps from the main run loop; `finished` gets 0, or 1 when a step was wrong.
    void start(std::function<void(int status)> finished);

private:
    void runNext();
    void finish(int status);
    // False with a reason for a step the host cannot do.
    bool perform(const Step& step, std::string& why, double& pause);
    bool configure(const std::vector<std::string>& words, std::string& why);
    bool wrongStep(const std::vector<std::string>& words, std::string& why);
    bool configureTimeline(const std::vector<std::string>& words, std::string& why);
    bool configureRender(const std::vector<std::string>& words, std::string& why);
    bool configurePreferences(const std::vector<std::string>& words, std::string& why);
    bool configureProcessors(const std::vector<std::string>& words, std::string& why);
    bool configureNode(const std::vector<std::string>& words, std::string& why);
    bool configureInput(const std::vector<std::string>& words, std::string& why);
    bool configureSegment(const std::vector<std::string>& words, std::string& why);
    bool configureExec(const std::vector<std::string>& words, std::string& why);
    bool configureRemove(const std::vector<std::string>& words, std::string& why);
    bool configureBare(const std::vector<std::string>& words, std::string& why);
    bool configureGrab(const std::vector<std::string>& words, std::string& why);
    bool callSelector(int32_t selector, const std::vector<std::string>& words, std::string& why);
    // A selector's call: its record made from the step's words, the answer logged; false with a reason for words
    // it cannot take.
    using Handler = bool (Session::*)(int32_t selector, const std::vector<std::string>& words, std::string& why);
    struct Handling {
        Handler handler;
        bool needsInstance;
    };
    static const Handling* handlingOf(int32_t selector);
    bool startUp(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool pluginInfo(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool newInstance(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool dispose(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool shutDown(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool setPreferences(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool hasAudio(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool viewParameters(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool preferencesDialog(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool putFrame(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool setSpeed(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool prerollOrPlay(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool positionOrStep(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool getPosition(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool safeArea(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool activate(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool viewRectangle(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool pixelFormats(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool displayParameters(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool deviceName(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool realTimeStatus(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool renderQuality(int32_t selector, const std::vector<std::string>& words, std::string& why);
    bool withValue(int32_t selector, const std::vector<std::string>& words, std::string& why);
    int32_t call(int32_t selector, void* privateData, intptr_t param);
    PlayerTime time(const std::string& word) const;
    void loadPreferences(const std::string& path);
    void storePreferences(void* block);
    bool prerollRecord(const std::vector<std::string>& words, PlayerPrerollRecord& record);

    std::vector<Step> m_steps;
    size_t m_next = 0;
    PlayerEntryFunction m_entry;
    NSView* m_monitor;
    std::function<void(int)> m_finished;
    void* m_instance = nullptr;
    int32_t m_playerID = 0;
    PlayerCreationRecord m_creation{};
    PlayerPrerollRecord m_lastPreroll{};
    void* m_preferences = nullptr;  // the stored block, from the host's memory functions
    std::string m_preferencesPath;
};

}  // namespace PremiereHost
