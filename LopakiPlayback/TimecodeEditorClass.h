// One frame position shown as HH:MM:SS:FF, changed by the wheel over an element, by typed digits and by Tab.
// The view never moves its own position: it asks the window controller, which answers with setFrameIndex.
#pragma once

#include "PlayerWindowProtocol.h"
#include "UtilityClass.h"

#include <AppKit/NSColor.h>
#include <AppKit/NSFont.h>
#include <AppKit/NSImage.h>
#include <AppKit/NSTrackingArea.h>
#include <AppKit/NSView.h>

#include <cstdint>
#include <string>

class TimecodeEditorClass : public NSView {
public:
    // The controller operation that takes a requested frame (setInPointFrame or setOutPointFrame).
    using FrameSelector = void (PlayerWindowProtocol::*)(int64_t frame);
    enum : int32_t { kOutside = 0, kInside = 1, kHours = 2, kMinutes = 3, kSeconds = 4, kFrames = 5 };

    explicit TimecodeEditorClass(NSRect frame);

    PlayerWindowProtocol* mainWindow() const { return m_mainWindow; }
    void setMainWindow(PlayerWindowProtocol* window) { m_mainWindow = window; }
    void setDelegateSelector(FrameSelector selector) { m_delegateSelector = selector; }

    int64_t frameIndex() const { return m_frameIndex; }
    void setFrameIndex(int64_t frame);
    int64_t minIndex() const { return m_minIndex; }
    void setMinIndex(int64_t frame);
    int64_t maxIndex() const { return m_maxIndex; }
    void setMaxIndex(int64_t frame);
    int32_t mouseOverElement() const { return m_mouseOverElement; }
    void setMouseOverElement(int32_t element) { m_mouseOverElement = element; }
    int32_t receiveKey() const { return m_receiveKey; }
    const std::string& editString() const { return m_editString; }
    bool displayDropFrame() const { return m_displayDropFrame; }
    const Timecode& timecode() const { return m_shown; }

    // Where element 2 to 5 lies, in the view's coordinates.
    NSRect elementRect(int32_t element) const;

    bool acceptsFirstResponder() override;
    bool canBecomeKeyView() override { return true; }
    bool becomeFirstResponder() override;
    bool resignFirstResponder() override;

    void updateTrackingAreas() override;
    void mouseEntered(NSEvent* event) override;
    void mouseExited(NSEvent* event) override;
    void mouseMoved(NSEvent* event) override;
    void mouseDown(NSEvent* event) override;
    void mouseDragged(NSEvent* event) override;
    void mouseUp(NSEvent* event) override;
    void scrollWheel(NSEvent* event) override;
    void keyDown(NSEvent* event) override;
    void insertText(NSString* text) override;
    void deleteBackward(id sender) override;
    void insertNewline(id sender) override;
    void cancelOperation(id sender) override;
    void insertTab(id sender) override;
    void insertBacktab(id sender) override;

    void drawRect(NSRect dirtyRect) override;

private:
    double rate() const;
    bool dropFrame() const;
    Timecode convert(int64_t frame, bool* drop) const;
    // Which elements the limits leave a choice in.
    bool hoursFree() const;
    bool minutesFree() const;
    bool secondsFree() const;
    int64_t limitFrames(int64_t frames) const;
    // Converts, limits to the range and asks the controller when it moved.
    void request(const Timecode& t);
    void loadEditString();
    void commit();
    void endEditing();
    void drawElement(int32_t element, int64_t value);
    void drawTriangles(NSRect around);
    void replaceTrackingArea(NSRect rect, NSTrackingAreaOptions options);

    PlayerWindowProtocol* m_mainWindow = nullptr;
    FrameSelector m_delegateSelector = nullptr;
    NSRef<NSTrackingArea> m_trackingArea;
    bool m_hasBeenDragged = false;
    int64_t m_frameIndex = 0, m_maxIndex = 0, m_minIndex = 0;
    Timecode m_shown, m_max, m_min;
    bool m_displayDropFrame = false;
    NSRef<NSFont> m_fontPtr;
    NSStringAttributes m_attributes;
    NSSize m_stringSize, m_separatorSize;
    float m_xOffsetArray[6] = {};
    int32_t m_mouseOverElement = kOutside;
    int32_t m_receiveKey = 0;
    std::string m_editString;
    bool m_hasBeenEdited = false;
    NSRef<NSColor> m_colorText, m_colorBorder, m_colorBgHighlight;
    NSRef<NSImage> m_backgroundPtr;
};
