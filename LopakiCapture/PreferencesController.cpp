// The capture settings in the defaults domain "com.velnor.kdt.Lopaki_Capture", checked as they are read.
#include "PreferencesController.h"

#include <Foundation/Foundation.h>

namespace {

constexpr uint32_t kMaxTracks = 16, kTeskTracks = 8;
constexpr float kMaxGain = 8.0f;
constexpr int32_t kMaxGrabFormat = 4;

NSString* key(const char* name)
{
    return NSString::string(name);
}

std::string stringOf(NSString* value)
{
    return value ? std::string(value->UTF8String()) : std::string();
}

void registerDefaults(NSUserDefaults* defaults)
{
    NSMutableDictionary* registered = NSMutableDictionary::dictionary();
    registered->setObject(NSString::stringWithFormat("%s/%s", NSHomeDirectory()->UTF8String(), "Movies"),
        key("moviePath"));
    registered->setObject(NSSTR("untitled"), key("movieName"));
    registered->setObject(NSSTR("~/Pictures/untitled"), key("frameGrabBaseFilePath"));
    registered->setObject(NSNumber::numberWithInteger(16), key("numberOfAudioTracks"));
    registered->setObject(NSNumber::numberWithBool(true), key("reportDroppedFrames"));
    registered->setObject(NSNumber::numberWithBool(false), key("captureVideoOnly"));
    registered->setObject(NSNumber::numberWithBool(false), key("isSDAnamorphic"));
    for (int track = 1; track <= 16; ++track)
        registered->setObject(NSNumber::numberWithFloat(1.0f), key(PreferencesController::trackToString(track).c_str()));
    defaults->registerDefaults(registered);
}

}  // namespace

PreferencesController::PreferencesController()
{
    userDefaults();
}

NSUserDefaults* PreferencesController::userDefaults()
{
    static NSUserDefaults* defaults = [] {
        auto* made = new NSUserDefaults(NSString::string(kDomain));
        registerDefaults(made);
        return made;
    }();
    return defaults;
}

void PreferencesController::loadUserDefaults()
{
    NSUserDefaults* defaults = userDefaults();
    Preferences& p = m_capturePreferences;
    p.movieResolution = static_cast<uint32_t>(defaults->integerForKey(key("movieResolution")));
    p.moviePath = stringOf(defaults->stringForKey(key("moviePath")));
    p.movieName = stringOf(defaults->stringForKey(key("movieName")));
    p.movieFilenameFormat = static_cast<int32_t>(defaults->integerForKey(key("movieFilenameFormat")));
    // A stored value the program cannot use loads as its default rather than reaching the audio layout.
    uint32_t maxTracks = m_isTesk ? kTeskTracks : kMaxTracks;
    NSInteger tracks = defaults->integerForKey(key("numberOfAudioTracks"));
    if (m_isTesk && tracks == 16)
        tracks = 8;
    p.numberOfAudioTracks = tracks >= 1 && tracks <= NSInteger(maxTracks) ? uint32_t(tracks) : maxTracks;
    p.reportDroppedFrames = defaults->boolForKey(key("reportDroppedFrames"));
    p.captureVideoOnly = defaults->boolForKey(key("captureVideoOnly"));
    p.isSDAnamorphic = defaults->boolForKey(key("isSDAnamorphic"));
    p.frameGrabBaseFilePath = stringOf(defaults->stringForKey(key("frameGrabBaseFilePath")));
    p.frameGrabFilenameFormat = static_cast<int32_t>(defaults->integerForKey(key("frameGrabFilenameFormat")));
    NSInteger grabFormat = defaults->integerForKey(key("frameGrabFileFormat"));
    p.frameGrabFileFormat = grabFormat >= 0 && grabFormat <= kMaxGrabFormat ? int32_t(grabFormat) : 0;
}

void PreferencesController::saveUserDefaults()
{
    NSUserDefaults* defaults = userDefaults();
    const Preferences& p = m_capturePreferences;
    defaults->setInteger(NSInteger(p.movieResolution), key("movieResolution"));
    defaults->setObject(NSString::string(p.moviePath), key("moviePath"));
    defaults->setObject(NSString::string(p.movieName), key("movieName"));
    defaults->setInteger(p.movieFilenameFormat, key("movieFilenameFormat"));
    defaults->setInteger(NSInteger(p.numberOfAudioTracks), key("numberOfAudioTracks"));
    defaults->setBool(p.reportDroppedFrames, key("reportDroppedFrames"));
    defaults->setBool(p.captureVideoOnly, key("captureVideoOnly"));
    defaults->setBool(p.isSDAnamorphic, key("isSDAnamorphic"));
    defaults->setObject(NSString::string(p.frameGrabBaseFilePath), key("frameGrabBaseFilePath"));
    defaults->setInteger(p.frameGrabFilenameFormat, key("frameGrabFilenameFormat"));
    defaults->setInteger(p.frameGrabFileFormat, key("frameGrabFileFormat"));
    defaults->synchronize();
}

void PreferencesController::saveVolume(float value, int track)
{
    userDefaults()->setFloat(value, key(trackToString(track).c_str()));
    userDefaults()->synchronize();
}

float PreferencesController::loadVolumeForTrack(int track)
{
    float gain = userDefaults()->floatForKey(key(trackToString(track).c_str()));
    return gain >= 0.0f && gain <= kMaxGain ? gain : 1.0f;
}

std::string PreferencesController::trackToString(int track)
{
    return track >= 1 && track <= 16 ? "track" + std::to_string(track) + "Volume" : std::string();
}

void PreferencesController::setIsTesk(bool flag)
{
    m_isTesk = flag;
    if (flag)
        m_capturePreferences.numberOfAudioTracks = kTeskTracks;
}

void PreferencesController::activateCallbacks()
{
    if (m_actions.resolution)
        m_actions.resolution();
}

void PreferencesController::cancelPreferences()
{
    Preferences before = m_capturePreferences;
    loadUserDefaults();
    const Preferences& now = m_capturePreferences;
    if (before.movieResolution != now.movieResolution && m_actions.resolution)
        m_actions.resolution();
    if (before.numberOfAudioTracks != now.numberOfAudioTracks && m_actions.numberOfAudioTracks)
        m_actions.numberOfAudioTracks();
    if (before.isSDAnamorphic != now.isSDAnamorphic && m_actions.anamorphic)
        m_actions.anamorphic();
}
