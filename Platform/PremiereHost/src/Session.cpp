// The scripted session: steps parsed from lines and run one by one on the main run loop.
#include "Session.h"
#include "SelectorNames.h"

#include "Frames.h"
#include "HostLog.h"
#include "MovieFrames.h"
#include "RenderQueue.h"
#include "Suites.h"
#include "Timeline.h"

#include <AppKit/NSBitmapImageRep.h>
#include <AppKit/NSView.h>
#include <CoreFoundation/HL40DistributedNotifications.h>
#include <Foundation/NSAutoreleasePool.h>
#include <Foundation/NSData.h>
#include <Foundation/NSRunLoop.h>
#include <Foundation/NSThread.h>
#include <Foundation/NSTimer.h>

#include <IOKitLib/MachineControl.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <spawn.h>
#include <sstream>
#include <string_view>
#include <sys/wait.h>

// Text lines become word lists, and each list either changes host state (timeline, render queue,
// preferences, processor count) or builds a record and hands it to the plug-in's entry function. A
// step's first word is tried as a selector first and as a set-up word second, and a handler
// reports a step it cannot do by returning false with a reason, which ends the run with status 1.
// Set-up steps matter by order: the new-instance call copies the timeline's settings and the
// preferences pointer as they stand at that moment. The instance, its creation record, the last
// preroll record and the preferences block live in the session and carry over from step to step.
extern char** environ;

namespace PremiereHost {

namespace {

// Reads the whole word as a floating-point number. The value is written even when the answer is
// false, so callers must look at the answer first.
bool number(const std::string& word, double& value)
{
    char* end = nullptr;
    value = strtod(word.c_str(), &end);
    // The conversion must stop at the terminator, so "12abc" is refused. An empty word also stops
    // there, which is why it is tested separately.
    return !word.empty() && end && !*end;
}

// Like number(), but for whole numbers. "2.5" and "1e3" are refused because reading stops at the
// point or the letter.
bool integer(const std::string& word, long long& value)
{
    char* end = nullptr;
    // Base 0 lets the prefix choose the base: "0x10" is 16, "010" is 8 and "10" is 10.
    value = strtoll(word.c_str(), &end, 0);
    return !word.empty() && end && !*end;
}

// Reads an optional argument: the fallback stands both when the word is missing and when it is no
// whole number.
long long integerOr(const std::vector<std::string>& words, size_t index, long long fallback)
{
    long long value = fallback;
    // A failed read may have overwritten value (with 0 for an empty word), so the fallback itself
    // is returned and not value.
    return index < words.size() && integer(words[index], value) ? value : fallback;
}

double numberOr(const std::vector<std::string>& words, size_t index, double fallback)
{
    double value = fallback;
    // As in integerOr, a failed read leaves value unusable and the untouched fallback is returned.
    return index < words.size() && number(words[index], value) ? value : fallback;
}

// "name=value" options after the fixed words.
std::string option(const std::vector<std::string>& words, const std::string& name, const std::string& fallback)
{
    // The comparison includes the "=", so "par" does not match "parity=1". For "par=10/11" the
    // first four characters match and "10/11" is returned; with duplicates the first one wins.
    for (const std::string& word : words)
        if (word.compare(0, name.size() + 1, name + "=") == 0)
            return word.substr(name.size() + 1);
    return fallback;
}

// Lower-case hex text for the log, two digits a byte, or the word "null" for a null pointer, which
// is not read.
std::string hex(const void* bytes, size_t size)
{
    std::string text;
    // Room for two digits and the terminator.
    char digits[3];
    for (size_t i = 0; bytes && i < size; ++i) {
        snprintf(digits, sizeof digits, "%02x", static_cast<const uint8_t*>(bytes)[i]);
        text += digits;
    }
    return bytes ? text : "null";
}

// The reverse of hex(): "a0ff" gives the two bytes 160 and 255. After a false answer the vector
// may hold the bytes read before the bad pair, so it must not be used.
bool fromHex(const std::string& text, std::vector<uint8_t>& bytes)
{
    if (text.size() % 2)
        return false;
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        long long value;
        // Both characters are checked before conversion, and the "0x" put in front makes integer()
        // read the pair in base 16; without it "10" would be ten and not sixteen.
        if (!isxdigit(uint8_t(text[i])) || !isxdigit(uint8_t(text[i + 1])) || !integer("0x" + text.substr(i, 2), value))
            return false;
        bytes.push_back(uint8_t(value));
    }
    return true;
}

// Runs a program to its end (another process of the user, as a person would start one); its exit status, or -1.
int runProgram(const std::vector<std::string>& words)
{
    // The words include the step's own name at index 0, which is skipped. The pointers refer into
    // the caller's strings, which outlive the spawn.
    std::vector<char*> arguments;
    for (size_t i = 1; i < words.size(); ++i)
        arguments.push_back(const_cast<char*>(words[i].c_str()));
    // posix_spawn finds the end of the argument list by this null pointer.
    arguments.push_back(nullptr);
    pid_t child = 0;
    // The first argument serves as both the file to run and the program's own argv[0]. posix_spawn
    // does not search PATH, so it has to be a path.
    if (posix_spawn(&child, arguments[0], nullptr, nullptr, arguments.data(), environ) != 0)
        return -1;
    int status = 0;
    // A signal can interrupt the wait before the child ends; EINTR means wait again. The main
    // thread is blocked meanwhile, so no run loop work happens until the program is done.
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A program ended by a signal has no exit status and gives -1, the same answer as one that
    // could not be started.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A number, or a time: host units, "<n>f", "min" or "max".
bool isNumberOrTime(const std::string& word)
{
    long long whole;
    double value;
    // The length test keeps a lone "f" from counting as a frame time. "10f" passes because "10" is
    // a whole number; "1.5f" does not, as frames are whole.
    return word == "min" || word == "max" || number(word, value) ||
           (word.size() > 1 && word.back() == 'f' && integer(word.substr(0, word.size() - 1), whole));
}

}  // namespace

// Goes through each line character by character with two flags, one for being inside quotes and
// one for having begun a word. Lines that give no words make no step, so perform() can rely on
// words[0] being there.
std::vector<Session::Step> Session::parse(const std::vector<std::string>& lines)
{
    std::vector<Step> steps;
    for (size_t i = 0; i < lines.size(); ++i) {
        // The step keeps its line's place counted from 1, blank and comment lines included, so
        // that an error message points at the right line of the session.
        Step step{int(i + 1), {}};
        std::string word;
        bool quoted = false, inWord = false;
        for (char c : lines[i]) {
            if (c == '"') {
                quoted = !quoted;
                // A quote begins a word even if nothing follows, so "" gives an empty word. Quotes
                // may also stand inside a word: a"b c"d is the single word ab cd.
                inWord = true;
            } else if (!quoted && c == '#') {
                // Outside quotes a # ends the line even in the middle of a word: ab#c leaves ab,
                // which is still added after the loop.
                break;
            } else if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
                // Runs of blanks make no empty words, because a word is added only if one was
                // begun. The carriage return counts as a blank, so lines with Windows endings
                // parse alike.
                if (inWord)
                    step.words.push_back(word);
                word.clear();
                inWord = false;
            } else {
                word += c;
                inWord = true;
            }
        }
        // The last word has no blank after it and is added here. This also takes the text after a
        // quote that was not closed, up to the end of the line.
        if (inWord)
            step.words.push_back(word);
        if (!step.words.empty())
            steps.push_back(std::move(step));
    }
    return steps;
}

// Only stores its arguments; nothing runs before start(). The monitor is kept as a plain pointer
// and must outlive the session's steps.
Session::Session(std::vector<Step> steps, PlayerEntryFunction entry, NSView* monitor)
    : m_steps(std::move(steps)), m_entry(entry), m_monitor(monitor)
{
}

void Session::start(std::function<void(int)> finished)
{
    m_finished = std::move(finished);
    // The first step is queued and not run here, so start() returns before the plug-in is called.
    // The queued blocks hold a plain pointer to the session, which must therefore stay alive until
    // the finished callback has been called.
    NSRunLoop::mainRunLoop()->perform([this] { runNext(); }, false);
}

void Session::finish(int status)
{
    // The render queue is stopped and the movie closed before the counts are logged, so that the
    // log line describes the state after both.
    RenderQueue::shared().stop();
    MovieFrames::shared().close();
    // The stored block is the host's own (kept in its file): it is not counted as left over.
    if (m_preferences)
        standardParameters()->memory->disposePtr(m_preferences);
    // The block is gone, so the pointer is cleared along with it.
    m_preferences = nullptr;
    logLine("host end frames=%lld blocks=%lld suites=%lld segment-objects=%lld", (long long)g_framesAlive.load(),
            (long long)blocksAlive(), (long long)suitesHeld(), (long long)segmentObjectsHeld());
    // Comes last, after the log line, since the caller may act on the end of the session.
    m_finished(status);
}

// Runs one step and schedules the next. It does not loop over the steps, because the plug-in's own
// work on the main run loop would then have to wait for the end of the session.
void Session::runNext()
{
    if (m_next >= m_steps.size())
        return finish(0);
    // The index moves on before the step runs. A step can then end the session by setting m_next
    // to the number of steps, as startUp() does, without that being changed afterwards.
    const Step& step = m_steps[m_next++];
    std::string why;
    double pause = 0;
    {
        // The pool ends with the step, so objects autoreleased during it are released before the
        // next one and do not pile up over a long session.
        NSAutoreleasePool pool;
        if (!perform(step, why, pause)) {
            logLine("host session line %d: %s", step.line, why.c_str());
            return finish(1);
        }
    }
    // The main run loop runs between steps: notifications, performs and timers of the plug-in come there.
    if (pause > 0)
        NSTimer::scheduledTimerWithTimeInterval(pause, false, [this](NSTimer*) { runNext(); });
    else
        NSRunLoop::mainRunLoop()->perform([this] { runNext(); }, false);
}

// Sends a step to its kind of handler. Only "run" sets the pause; the other steps leave it at 0
// and the next one follows at once.
bool Session::perform(const Step& step, std::string& why, double& pause)
{
    const std::vector<std::string>& words = step.words;
    int32_t selector = 0;
    // Selectors are tried first, so a word that selectorOf() knows would hide a set-up step of the
    // same name.
    if (selectorOf(words[0], selector))
        return callSelector(selector, words, why);
    if (words[0] == "run") {
        if (words.size() != 2 || !number(words[1], pause) || pause < 0) {
            why = "run takes a number of seconds";
            return false;
        }
        // Nothing waits here: the pause goes back to runNext(), which sets a timer, so "run 0.5"
        // leaves the main run loop free for half a second.
        logLine("host run %g", pause);
        return true;
    }
    return configure(words, why);
}

// Turns a word into host time units. A word it cannot read gives 0 without an error, so words are
// checked with isNumberOrTime() beforehand.
PlayerTime Session::time(const std::string& word) const
{
    if (word == "max")
        return kPlayerTimeMax;
    if (word == "min")
        return kPlayerTimeMin;
    long long value = 0;
    // "10f" is ten frames at the timeline's present rate. A timeline step that comes later does
    // not change times already worked out.
    if (!word.empty() && word.back() == 'f' && integer(word.substr(0, word.size() - 1), value))
        return value * Timeline::shared().ticksPerFrame();
    double fractional = 0;
    // Whole numbers are tried first because a double cannot hold all 64-bit times exactly.
    // Otherwise the value is rounded: "2.5" gives 3 and "1e3" gives 1000.
    return integer(word, value) ? value : number(word, fractional) ? PlayerTime(std::llround(fractional)) : 0;
}

// The steps that set the host up rather than call the plug-in, by their first word.
bool Session::configure(const std::vector<std::string>& words, std::string& why)
{
    using Configure = bool (Session::*)(const std::vector<std::string>& words, std::string& why);
    // "input" and "operator" share a handler, which tells them apart by looking at the first word
    // again.
    static const std::pair<std::string_view, Configure> kSteps[] = {
        {"timeline", &Session::configureTimeline},
        {"render", &Session::configureRender},
        {"prefs", &Session::configurePreferences},
        {"processors", &Session::configureProcessors},
        {"node", &Session::configureNode},
        {"input", &Session::configureInput},
        {"operator", &Session::configureInput},
        {"segment", &Session::configureSegment},
        {"exec", &Session::configureExec},
        {"remove", &Session::configureRemove},
        {"bare", &Session::configureBare},
        {"grab", &Session::configureGrab},
    };
    const auto* step = std::find_if(std::begin(kSteps), std::end(kSteps), [&](auto& s) { return s.first == words[0]; });
    return step != std::end(kSteps) ? (this->*step->second)(words, why) : wrongStep(words, why);
}

bool Session::wrongStep(const std::vector<std::string>& words, std::string& why)
{
    why = "unknown step \"" + words[0] + "\" or wrong arguments";
    return false;
}

// "timeline pattern WxH rate/size" or "timeline movie PATH", then the options both take.
bool Session::configureTimeline(const std::vector<std::string>& words, std::string& why)
{
    Timeline& timeline = Timeline::shared();
    if (words.size() >= 2 && words[1] == "pattern") {
        int w = 0, h = 0;
        unsigned rate = 0, size = 0;
        // All values are checked before the timeline is touched, so a refused pattern step leaves
        // it as it was. "1920x1080 30000/1001" gives width 1920, height 1080, rate 30000 and
        // sample size 1001. Sides up to 8192 also fit the 16-bit rectangle that putFrame() builds.
        if (words.size() < 4 || sscanf(words[2].c_str(), "%dx%d", &w, &h) != 2 ||
            sscanf(words[3].c_str(), "%u/%u", &rate, &size) != 2 || w < 1 || h < 1 || w > 8192 || h > 8192 || !rate ||
            !size) {
            why = "timeline pattern <width>x<height> <rate>/<sample size> [frames=] [fields=] [par=n/d] [audio=]";
            return false;
        }
        timeline.width = w;
        timeline.height = h;
        timeline.timebaseRate = rate;
        timeline.timebaseSampleSize = size;
        // A pattern starts with square pixels; a "par" option further down can still change that.
        timeline.pixelAspectNum = timeline.pixelAspectDen = 1;
        // An empty path marks the timeline as a pattern, which the log line below relies on.
        timeline.moviePath.clear();
    } else if (words.size() >= 3 && words[1] == "movie") {
        if (!MovieFrames::shared().open(words[2], timeline, why)) {
            why = words[2] + ": " + why;
            return false;
        }
    } else {
        return wrongStep(words, why);
    }
    unsigned num = 0, den = 0;
    // The aspect is taken only if both parts are there and neither is 0; otherwise the one set
    // above stays.
    if (sscanf(option(words, "par", "").c_str(), "%u/%u", &num, &den) == 2 && num && den) {
        timeline.pixelAspectNum = num;
        timeline.pixelAspectDen = den;
    }
    // A missing option comes back as an empty word, which integerOr() refuses, so the present
    // value is kept. Options are read after the movie is opened and so win over what opening it
    // set.
    timeline.frameCount = integerOr({option(words, "frames", "")}, 0, timeline.frameCount);
    timeline.fieldType = uint32_t(integerOr({option(words, "fields", "")}, 0, timeline.fieldType));
    timeline.hasAudio = integerOr({option(words, "audio", "")}, 0, timeline.hasAudio) != 0;
    timeline.timelineID = uint32_t(integerOr({option(words, "id", "")}, 0, timeline.timelineID));
    logLine("host timeline %s %dx%d %u/%u frames=%lld fields=%u par=%u/%u audio=%d id=%u",
            timeline.moviePath.empty() ? "pattern" : "movie", timeline.width, timeline.height, timeline.timebaseRate, timeline.timebaseSampleSize,
            (long long)timeline.frameCount, timeline.fieldType, timeline.pixelAspectNum, timeline.pixelAspectDen,
            timeline.hasAudio, timeline.timelineID);
    return true;
}

bool Session::configureRender(const std::vector<std::string>& words, std::string& why)
{
    if (words.size() < 2)
        return wrongStep(words, why);
    static const std::pair<const char*, RenderQueue::Mode> kModes[] = {
        {"later", RenderQueue::Mode::Later}, {"now", RenderQueue::Mode::AtOnce}, {"refuse", RenderQueue::Mode::Refuse}};
    auto mode = std::find_if(std::begin(kModes), std::end(kModes), [&](auto& m) { return words[1] == m.first; });
    if (mode == std::end(kModes)) {
        why = "render later|now|refuse [delay=<seconds>]";
        return false;
    }
    // Without a delay option the text "0" is read, giving no delay.
    RenderQueue::shared().configure(mode->second, atof(option(words, "delay", "0").c_str()));
    return true;
}

bool Session::configurePreferences(const std::vector<std::string>& words, std::string& why)
{
    if (words.size() != 2)
        return wrongStep(words, why);
    loadPreferences(words[1]);
    return true;
}

bool Session::configureProcessors(const std::vector<std::string>& words, std::string& why)
{
    long long count = 0;
    // Zero and negative counts are refused before the conversion to unsigned, which would turn -1
    // into a huge number.
    if (words.size() != 2 || !integer(words[1], count) || count <= 0)
        return wrongStep(words, why);
    setProcessorCount(uint32_t(count));
    return true;
}

bool Session::configureNode(const std::vector<std::string>& words, std::string& why)
{
    long long id = 0;
    if (words.size() < 3 || !integer(words[1], id) || id <= 0)
        return wrongStep(words, why);
    // The node is built locally and added only after all its properties have been read, so a bad
    // property adds nothing.
    TimelineNode node{words[2], {}, {}, {}};
    for (size_t i = 3; i < words.size(); ++i) {
        size_t equals = words[i].find('=');
        if (equals == std::string::npos) {
            why = "node properties are name=value";
            return false;
        }
        // The split is at the first "=", so a value may contain more of them: a=b=c sets a to
        // "b=c". A name given twice keeps its last value.
        node.properties[words[i].substr(0, equals)] = words[i].substr(equals + 1);
    }
    Timeline::shared().addNode(uint32_t(id), std::move(node));
    return true;
}

// "input" and "operator": an edge between two nodes defined before.
bool Session::configureInput(const std::vector<std::string>& words, std::string& why)
{
    long long to = 0, from = 0;
    if (words.size() != 3 || !integer(words[1], to) || !integer(words[2], from))
        return wrongStep(words, why);
    // The receiving node comes first in the step: "input 2 1" makes node 1 an input of node 2.
    if (!Timeline::shared().addInput(uint32_t(to), uint32_t(from), words[0] == "operator")) {
        why = "both nodes must be defined first";
        return false;
    }
    return true;
}

bool Session::configureSegment(const std::vector<std::string>& words, std::string& why)
{
    long long node = 0, track = 0;
    // The two times are checked here because time() would turn a misspelt one into 0 and not
    // report it.
    if (words.size() != 6 || !integer(words[1], node) || !integer(words[5], track) || !isNumberOrTime(words[2]) ||
        !isNumberOrTime(words[3]))
        return wrongStep(words, why);
    Timeline::shared().addSegment({uint32_t(node), time(words[2]), time(words[3]), 0, words[4], uint32_t(track)});
    return true;
}

bool Session::configureExec(const std::vector<std::string>& words, std::string& why)
{
    if (words.size() < 2)
        return wrongStep(words, why);
    // The exit status is only logged. A program that fails or cannot be started does not end the
    // session.
    logLine("host exec %s -> %d", words[1].c_str(), runProgram(words));
    // What the program posted reaches the plug-in's observers before machine time goes on (false when nothing
    // here listens: then nothing is on its way).
    HL40SettleDistributedNotifications();
    return true;
}

bool Session::configureRemove(const std::vector<std::string>& words, std::string& why)
{
    long long box = 0;
    if (words.size() != 2 || !integer(words[1], box))
        return wrongStep(words, why);
    // The outcome goes to the log and the step succeeds either way.
    logLine("host remove %lld -> %s", box, HL40MachineRemoveBox(int32_t(box)) ? "ok" : "failed");
    return true;
}

// A selector called bare: no arguments, and no instance either with "none".
bool Session::configureBare(const std::vector<std::string>& words, std::string& why)
{
    // This way round skips the instance check of callSelector(), so a selector can be sent before
    // new-instance has been called.
    int32_t selector = 0;
    if (!(words.size() == 2 || (words.size() == 3 && words[2] == "none")) || !selectorOf(words[1], selector))
        return wrongStep(words, why);
    // Three words can only mean that the third is "none", as checked above, and then null is
    // passed in place of the instance.
    call(selector, words.size() == 3 ? nullptr : m_instance, 0);
    return true;
}

bool Session::configureGrab(const std::vector<std::string>& words, std::string& why)
{
    if (words.size() != 2)
        return wrongStep(words, why);
    NSBitmapImageRep* rep = m_monitor->bitmapImageRepForCachingDisplayInRect(m_monitor->bounds());
    m_monitor->cacheDisplayInRect(m_monitor->bounds(), rep);
    NSData* png = rep ? rep->representationUsingType(NSPNGFileType, nullptr) : nullptr;
    if (!png || !png->writeToFile(NSString::string(words[1]), true)) {
        why = "the monitor cannot be written to " + words[1];
        return false;
    }
    logLine("host grab %s", words[1].c_str());
    return true;
}

void Session::loadPreferences(const std::string& path)
{
    // The path is kept even if the file cannot be read, so that preferences stored later have a
    // file to go to.
    m_preferencesPath = path;
    std::ifstream file(path, std::ios::binary);
    char bytes[kPlayerPreferencesSize];
    // A file shorter than one full block counts as no preferences; of a longer one only the first
    // block is used.
    bool read = file && file.read(bytes, sizeof bytes) && file.gcount() == sizeof bytes;
    if (read) {
        // The block comes from the host's memory functions, not from new, because finish() gives
        // it back through the same functions.
        void* block = standardParameters()->memory->newPtrClear(sizeof bytes);
        if (block)
            memcpy(block, bytes, sizeof bytes);
        m_preferences = block;
    }
    logLine("host prefs %s %s", path.c_str(), read ? hex(m_preferences, kPlayerPreferencesSize).c_str() : "none");
}

void Session::storePreferences(void* block)
{
    m_preferences = block;
    logLine("host prefs stored %s", hex(block, kPlayerPreferencesSize).c_str());
    // A null block is remembered as "no preferences" but leaves the file as it is. Otherwise the
    // file is replaced whole.
    if (block && !m_preferencesPath.empty()) {
        std::ofstream file(m_preferencesPath, std::ios::binary | std::ios::trunc);
        file.write(static_cast<const char*>(block), kPlayerPreferencesSize);
    }
}

// Needs the selector and three times; the rest is optional, with speed 1.0 and zeros as defaults.
// On false the record is untouched.
bool Session::prerollRecord(const std::vector<std::string>& words, PlayerPrerollRecord& record)
{
    if (words.size() < 4)
        return false;
    record = PlayerPrerollRecord{time(words[1]), time(words[2]), time(words[3]), uint32_t(integerOr(words, 4, 0)),
                                 float(numberOr(words, 5, 1.0)), uint32_t(integerOr(words, 6, 0)),
                                 int32_t(integerOr(words, 7, 0)), 0};
    return true;
}

// The one way into the plug-in: the handlers come through here, so each call is checked for its
// thread and logged with its result.
int32_t Session::call(int32_t selector, void* privateData, intptr_t param)
{
    if (!NSThread::isMainThread())
        abort();  // the plug-in is only ever called on the main thread
    int32_t result = m_entry(selector, standardParameters(), privateData, param);
    logLine("call %d -> %d", selector, result);
    return result;
}

// How each selector is called: its handler, and whether it needs the instance that new-instance made.
const Session::Handling* Session::handlingOf(int32_t selector)
{
    // Built on the first use and not changed after that, so the pointers handed out stay valid.
    static const std::map<int32_t, Handling> handlings = {
        {kPlayerSelectorStartup, {&Session::startUp, false}},
        {kPlayerSelectorPluginInfo, {&Session::pluginInfo, false}},
        {kPlayerSelectorNewInstance, {&Session::newInstance, false}},
        {kPlayerSelectorDispose, {&Session::dispose, false}},
        {kPlayerSelectorShutdown, {&Session::shutDown, false}},
        {kPlayerSelectorSetPreferences, {&Session::setPreferences, false}},
        {kPlayerSelectorHasAudio, {&Session::hasAudio, true}},
        {kPlayerSelectorViewParameters, {&Session::viewParameters, true}},
        {kPlayerSelectorPreferencesDialog, {&Session::preferencesDialog, true}},
        {kPlayerSelectorPutFrame, {&Session::putFrame, true}},
        {kPlayerSelectorSetSpeed, {&Session::setSpeed, true}},
        {kPlayerSelectorPreroll, {&Session::prerollOrPlay, true}},
        {kPlayerSelectorPlay, {&Session::prerollOrPlay, true}},
        {kPlayerSelectorSetPosition, {&Session::positionOrStep, true}},
        {kPlayerSelectorStep, {&Session::positionOrStep, true}},
        {kPlayerSelectorGetPosition, {&Session::getPosition, true}},
        {kPlayerSelectorSafeArea, {&Session::safeArea, true}},
        {kPlayerSelectorActivate, {&Session::activate, true}},
        {kPlayerSelectorViewRectangle, {&Session::viewRectangle, true}},
        {kPlayerSelectorPixelFormats, {&Session::pixelFormats, true}},
        {kPlayerSelectorDisplayParameters, {&Session::displayParameters, true}},
        {kPlayerSelectorDeviceName, {&Session::deviceName, true}},
        {kPlayerSelectorRealTimeStatus, {&Session::realTimeStatus, true}},
        {kPlayerSelectorRenderQuality, {&Session::renderQuality, true}},
    };
    // Selectors without an entry get this one, so the answer is not null and an unlisted selector
    // needs an instance.
    static const Handling byValue = {&Session::withValue, true};
    auto found = handlings.find(selector);
    return found != handlings.end() ? &found->second : &byValue;
}

bool Session::callSelector(int32_t selector, const std::vector<std::string>& words, std::string& why)
{
    // Set-preferences is left out because its argument may be hex digits, "stored" or "null"; its
    // handler does its own check.
    for (size_t i = 1; i < words.size() && selector != kPlayerSelectorSetPreferences; ++i)
        if (!isNumberOrTime(words[i])) {
            why = "\"" + words[i] + "\" is no number or time";
            return false;
        }
    const Handling* handling = handlingOf(selector);
    if (handling->needsInstance && !m_instance) {
        why = "selector " + words[0] + " needs an instance: call new-instance (21) first";
        return false;
    }
    return (this->*handling->handler)(selector, words, why);
}

bool Session::startUp(int32_t selector, const std::vector<std::string>&, std::string&)
{
    PlayerStartupRecord record{};
    int32_t result = call(selector, &record, 0);
    // The precision limits the print to the size of the field, so an identity that fills it
    // without a terminator is not read past its end.
    logLine("answer 1 identity=\"%.*s\"", int(sizeof record.identity), record.identity);
    if (result != kPlayerSuccess) {
        // As the editor does, a player that refuses to start is not used further.
        logLine("host start-up refused: the session ends");
        // The step itself still succeeds: runNext() next finds no steps left and finishes with
        // status 0, not 1.
        m_next = m_steps.size();
    }
    return true;
}

bool Session::pluginInfo(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerInfoRecord record{};
    call(selector, &record, intptr_t(integerOr(words, 1, 0)));
    std::string text;
    char word[16];
    for (uint32_t value : record.words) {
        // The longest text is a comma, "0x" and eight digits, 11 characters, which fits with its
        // terminator.
        snprintf(word, sizeof word, ",0x%x", value);
        text += word;
    }
    // Each value was written with a comma in front; the +1 steps over the first one, so ",0x1,0x2"
    // is logged as "0x1,0x2".
    logLine("answer 14 words=%s", text.c_str() + 1);
    return true;
}

bool Session::newInstance(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    Timeline& timeline = Timeline::shared();
    // Done before the call, so that a session without nodes of its own still has a tree when the
    // plug-in is given the timeline.
    timeline.addDefaultTreeIfEmpty();
    m_creation = PlayerCreationRecord{};
    m_creation.timebaseRate = timeline.timebaseRate;
    m_creation.timebaseSampleSize = timeline.timebaseSampleSize;
    // Numbers start at 1 and are not used again within a session, so a new instance cannot be
    // taken for a disposed one.
    m_creation.playerID = ++m_playerID;
    m_creation.timelineID = timeline.timelineID;
    m_creation.audioChannelType = uint32_t(integerOr(words, 1, 1));
    m_creation.preferences = m_preferences;
    m_creation.width = timeline.width;
    m_creation.height = timeline.height;
    m_creation.pixelAspectNum = timeline.pixelAspectNum;
    m_creation.pixelAspectDen = timeline.pixelAspectDen;
    m_creation.fieldType = timeline.fieldType;
    // Cleared first, so a plug-in that sets nothing is seen as having made no instance, and the
    // selectors that need one are then refused.
    m_instance = nullptr;
    // Here the private data is the address of the session's pointer, for the plug-in to fill in;
    // the other handlers pass the pointer's value.
    call(selector, &m_instance, intptr_t(&m_creation));
    logLine("answer 21 player=%d instance=%s", m_creation.playerID, m_instance ? "set" : "null");
    return true;
}

bool Session::dispose(int32_t selector, const std::vector<std::string>&, std::string&)
{
    // The player is retired from the render queue before the plug-in disposes of it; the creation
    // record still holds the number of the last instance made.
    RenderQueue::shared().retire(m_creation.playerID);
    call(selector, m_instance, 0);
    m_instance = nullptr;
    return true;
}

bool Session::shutDown(int32_t selector, const std::vector<std::string>&, std::string&)
{
    call(selector, nullptr, 0);
    return true;
}

bool Session::setPreferences(int32_t selector, const std::vector<std::string>& words, std::string& why)
{
    // Declared at this level because the block may point into it and the bytes must last until the
    // call returns.
    std::vector<uint8_t> bytes;
    void* block = m_preferences;
    if (words.size() > 1 && words[1] == "null")
        block = nullptr;
    else if (words.size() > 1 && words[1] != "stored") {
        // Two digits make a byte, so the 48 digits asked for are 24 bytes. The length is checked
        // because the plug-in gets only a pointer, without a size.
        if (!fromHex(words[1], bytes) || bytes.size() != kPlayerPreferencesSize) {
            why = "46 takes 48 hex digits, \"stored\" or \"null\"";
            return false;
        }
        // These bytes are for this call only; the session's stored block is not replaced by them.
        block = bytes.data();
    }
    call(selector, m_instance, intptr_t(block));
    return true;
}

bool Session::hasAudio(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerHasAudioRecord record{{}, uint32_t(integerOr(words, 1, Timeline::shared().hasAudio))};
    call(selector, m_instance, intptr_t(&record));
    return true;
}

bool Session::viewParameters(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    NSRect bounds = m_monitor->bounds();
    // Without arguments the view starts at 0, 0 and takes the monitor's full width and height. The
    // view pointer travels as a 64-bit integer.
    PlayerViewParameters view{uint64_t(uintptr_t(m_monitor)), int32_t(integerOr(words, 1, 0)),
                              int32_t(integerOr(words, 2, 0)), int32_t(integerOr(words, 3, int32_t(bounds.size.width))),
                              int32_t(integerOr(words, 4, int32_t(bounds.size.height)))};
    call(selector, m_instance, intptr_t(&view));
    return true;
}

bool Session::preferencesDialog(int32_t selector, const std::vector<std::string>&, std::string&)
{
    PlayerPreferencesDialogRecord record{};
    record.block = m_preferences;
    call(selector, m_instance, intptr_t(&record));
    // The pointer decides: a different one, null included, is taken over and written out, while
    // the same one is not stored again.
    if (record.block != m_preferences)
        storePreferences(record.block);
    return true;
}

bool Session::putFrame(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    const Timeline& timeline = Timeline::shared();
    // Width picks the first format: 720 gives vuya and 1280 gives VUYA. BGRA is the second in both
    // cases.
    uint32_t formats[] = {timeline.width > 720 ? kPlayerFormatVUYA : kPlayerFormatvuya, kPlayerFormatBGRA};
    // Height comes before width in this rectangle.
    PlayerRect16 rect{0, 0, int16_t(timeline.height), int16_t(timeline.width)};
    PlayerPPix* frame = makeTimelineFrame(time(words.size() > 1 ? words[1] : "0"), formats, 2, rect);
    PlayerPutFrameRecord record{0, frame,
                                uint32_t(integerOr(words, 2, kPlayerPutFrameAtOutput | kPlayerPutFrameAtLiveWindow))};
    call(selector, m_instance, intptr_t(&record));
    disposeFrame(frame);  // the host's frame: the plug-in copies what it shows
    return true;
}

bool Session::setSpeed(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    float speed = float(numberOr(words, 1, 1.0));
    uint32_t bits;
    // The parameter carries the float's bit pattern, not its value: 1.0 is passed as 0x3f800000,
    // where a plain conversion would pass 1. Going through an unsigned type keeps the upper half
    // zero for negative speeds.
    memcpy(&bits, &speed, sizeof bits);
    call(selector, m_instance, intptr_t(bits));
    return true;
}

bool Session::prerollOrPlay(int32_t selector, const std::vector<std::string>& words, std::string& why)
{
    // Without arguments the last record is used again, so a bare play repeats the range of the
    // preroll before it.
    PlayerPrerollRecord record = m_lastPreroll;
    if (words.size() > 1 && !prerollRecord(words, record)) {
        why = "preroll and play take <in> <out> <start> [loop] [speed] [device control] [handle]";
        return false;
    }
    // Saved before the call, so changes the plug-in makes to its copy do not reach the next
    // preroll or play.
    m_lastPreroll = record;
    call(selector, m_instance, intptr_t(&record));
    return true;
}

bool Session::positionOrStep(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    // The time itself is the parameter here, not the address of a record.
    call(selector, m_instance, intptr_t(time(words.size() > 1 ? words[1] : "0")));
    return true;
}

bool Session::getPosition(int32_t selector, const std::vector<std::string>&, std::string&)
{
    PlayerPositionRecord record{};
    call(selector, m_instance, intptr_t(&record));
    logLine("answer 57 position=%lld playing=%u", (long long)record.position, record.playing);
    return true;
}

bool Session::safeArea(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerSafeArea area{int32_t(integerOr(words, 1, 0)), float(numberOr(words, 2, 0)), float(numberOr(words, 3, 0)),
                        int32_t(integerOr(words, 4, 0)), float(numberOr(words, 5, 0)), float(numberOr(words, 6, 0))};
    call(selector, m_instance, intptr_t(&area));
    return true;
}

bool Session::activate(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerActivationRecord record{int32_t(integerOr(words, 1, 1)), 0};
    call(selector, m_instance, intptr_t(&record));
    return true;
}

bool Session::viewRectangle(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerViewRect rect{float(numberOr(words, 1, 0)), float(numberOr(words, 2, 0)), float(numberOr(words, 3, 1)),
                        float(numberOr(words, 4, 1))};
    call(selector, m_instance, intptr_t(&rect));
    return true;
}

bool Session::pixelFormats(int32_t selector, const std::vector<std::string>&, std::string&)
{
    PlayerPixelFormatsRecord record{};
    call(selector, m_instance, intptr_t(&record));
    std::string formats;
    // At most 64 formats are read, whatever count the plug-in reports. The log still shows the
    // reported count, so 100 would be logged with 64 names.
    for (uint32_t i = 0; i < std::min<uint32_t>(record.count, 64); ++i)
        formats += (i ? "," : "") + fourCCText(record.formats[i]);
    logLine("answer 67 width=%u height=%u count=%u formats=%s", record.width, record.height, record.count,
            formats.c_str());
    return true;
}

bool Session::displayParameters(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    PlayerDisplayParameters display{};
    display.displayType = int32_t(integerOr(words, 1, 10));
    display.scopeIntensity = float(numberOr(words, 2, 1.0));
    call(selector, m_instance, intptr_t(&display));
    return true;
}

bool Session::deviceName(int32_t selector, const std::vector<std::string>&, std::string&)
{
    PlayerDeviceNameRecord record{};
    call(selector, m_instance, intptr_t(&record));
    // Ends the name at its last unit, so that one filling the whole field is still terminated when
    // it is converted.
    record.name[255] = 0;
    logLine("answer 74 word12=%u word16=%u word20=%u name=\"%s\"", record.word12, record.word16, record.word20,
            utf8FromUTF16(record.name, 256).c_str());
    return true;
}

bool Session::realTimeStatus(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    // Without an argument the query starts from the earliest time, "min". The plug-in's answers
    // are read back from the same record.
    PlayerRealTimeStatusRecord record{0, time(words.size() > 1 ? words[1] : "min"), 0, 0};
    call(selector, m_instance, intptr_t(&record));
    logLine("answer 80 time=%lld next=%lld status=%u", (long long)record.time, (long long)record.nextTime,
            record.status);
    return true;
}

bool Session::renderQuality(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    // The third field is fixed at 0 and not taken from the step, so the third argument fills the
    // fourth field and the fourth argument the fifth.
    PlayerRenderQualityRecord record{uint32_t(integerOr(words, 1, 1)), uint32_t(integerOr(words, 2, 2)), 0,
                                     uint32_t(integerOr(words, 3, 2)), uint32_t(integerOr(words, 4, 1))};
    call(selector, m_instance, intptr_t(&record));
    return true;
}

// The others take their first argument as the value itself.
bool Session::withValue(int32_t selector, const std::vector<std::string>& words, std::string&)
{
    // A step without an argument passes 0.
    call(selector, m_instance, intptr_t(integerOr(words, 1, 0)));
    return true;
}

}  // namespace PremiereHost
