// The file-information panel of a player window: title, path, size and rate, duration, video compressor, one line
// per audio track, scan mode and field dominance; the panel grows to fit the audio lines.
#pragma once

#include "PlaylistElementClass.h"

#include <AppKit/NSTextField.h>
#include <AppKit/NSWindow.h>

#include <cstdint>
#include <string>

class FileInfoDelegate : public NSObject, public NSWindowDelegate {
public:
    FileInfoDelegate();
    ~FileInfoDelegate() override;

    void setFileElement(PlaylistElementClass* element);
    // Closing the panel turns the preference off.
    void windowWillClose(NSWindow* window) override;
    NSWindow* fileInfoWindowPtr() const { return m_fileInfoWindowPtr; }
    NSTextField* filePathLabel() const { return m_filePathLabelPtr; }

    NSString* titleString() const { return m_titleString; }
    NSString* filePathString() const { return m_filePathString; }
    NSString* resolutionString() const { return m_resolutionString; }
    NSString* durationString() const { return m_durationString; }
    NSString* videoFormatString() const { return m_videoFormatString; }
    NSString* audioFormatString() const { return m_audioFormatString; }
    NSString* scanMode() const { return m_scanMode; }
    NSString* fieldDominance() const { return m_fieldDominance; }

    // Running time of `periods` frame periods of the rate, not drop-frame timecode: HH:MM:SS:FF.
    static std::string durationText(int64_t periods, double fps);
    static const char* scanModeText(uint8_t scanMode);
    static const char* fieldDominanceText(uint8_t dominance, uint8_t scanMode);

private:
    void setText(NSRef<NSString>& field, NSTextField* label, NSString* text);
    NSString* videoFormat(Media media) const;
    // The audio lines, growing the panel to fit them.
    NSString* audioFormat(Movie movie);
    void buildPanel();

    NSRef<PlaylistElementClass> m_elementPtr;
    NSRef<NSString> m_titleString, m_filePathString, m_resolutionString, m_durationString, m_videoFormatString,
        m_audioFormatString, m_scanMode, m_fieldDominance;
    NSRef<NSWindow> m_fileInfoWindowPtr;
    NSRef<NSTextField> m_filePathLabelPtr, m_audioDescLabelPtr, m_resolutionLabel, m_durationLabel, m_videoLabel,
        m_scanLabel, m_fieldLabel;
};
