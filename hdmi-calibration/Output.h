// Full-screen test patterns on the box's video output: the QuickTime video output component of the box, a '2vuy'
// decompression sequence into its graphics world (the transfer codec carries it to the box), and one frame
// buffer of 1920 x 1080 pixels.
#pragma once

#include "DisplayMode.h"

#include <QuickTime/QuickTime.h>

#include <set>
#include <string>
#include <vector>

class Output {
public:
    // Opens the first video output of the box's maker and reads its usable modes.
    Output();
    // Closes the output and the component.
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    bool isHardwarePresent() const { return m_isHardwarePresent; }
    bool isDecompressionSequenceConfigured() const { return m_isDecompressionSequenceConfigured; }
    const std::vector<DisplayMode>& displayModes() const { return m_displayModeArray; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    const std::vector<uint8_t>& buffer() const { return m_buffer; }

    bool setResolution(int modeIndex);
    // The pattern file into the buffer and out; a file that cannot fill the frame leaves the buffer untouched.
    bool outputFrame(const std::string& path);
    bool refreshOutput();
    bool setOutputToBlack();
    void closeOutput();

private:
    void readDisplayModes();
    bool getDisplayMode(QTAtomContainer container, QTAtom modeAtom, int index, DisplayMode& mode) const;
    const DisplayMode* usableMode(int modeIndex) const;
    bool beginSequence();
    void endSequence();
    // One line on standard error per subject, however often it recurs.
    void reportOnce(const std::string& subject, const std::string& line);

    bool m_isHardwarePresent = false;
    bool m_isDecompressionSequenceConfigured = false;
    bool m_isVoutOpened = false;
    int m_width = 0;
    int m_height = 0;
    std::vector<DisplayMode> m_displayModeArray;
    ImageSequence m_sequenceID = 0;
    ComponentInstance m_videoOutputComponent = nullptr;
    std::vector<uint8_t> m_buffer;
    std::set<std::string> m_reported;
};
