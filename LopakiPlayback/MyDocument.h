// One opened movie: checked against the box before any window is shown, then handed to its window controller.
#pragma once

#include <string>

#include "MainWindowClass.h"
#include "PlaybackEngineClass.h"
#include "PlaylistClass.h"

#include <AppKit/NSDocument.h>

#include <cstdint>

class MyDocument : public NSDocument {
public:
    static constexpr const char* kErrorDomain = "com.velnor.kdt.LopakiPlayback.ErrorDomain";
    static constexpr int kMaxDocuments = 4;

    bool readFromFile(NSString* path, NSString* typeName, NSError** error) override;
    NSData* dataOfType(NSString* typeName, NSError** error) override;
    void makeWindowControllers() override;
    void windowControllerDidLoadNib(NSWindowController* controller) override;
    // A document whose window never loaded still owns its engine: it ends here.
    void close() override;

    int32_t resolutionWidth() const { return m_resolutionWidth; }
    int32_t resolutionHeight() const { return m_resolutionHeight; }
    // The player's error with its code and the recovery suggestion.
    static NSError* playerError(int32_t code, NSString* suggestion);
    // The player's text of code 5, then the file's name and what is wrong with it.
    static NSString* unusableFile(NSString* path, const std::string& refusal);

private:
    // Applies the user's caption and AFD choices, clamped to the movie's channels.
    static void applyAudioTrackPreferences(PlaylistElementClass* element);
    bool fail(int32_t code, NSString* suggestion, NSError** error);

    NSRef<MainWindowClass> m_mainWindowPtr;
    NSRef<PlaylistClass> m_playlistPtr;
    NSRef<PlaybackEngineClass> m_enginePtr;
    int32_t m_resolutionWidth = 0, m_resolutionHeight = 0;
    double m_resolutionRate = 0;
    bool m_resolutionIsSdAnamorphic = false, m_resolutionIsInterlaced = false, m_isFirstFieldTop = false;
};
