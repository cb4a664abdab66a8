// The Qt top-level widget a window stands over: tells the window of closing, activation and resizing.
#pragma once

#include <QPointer>
#include <QWidget>

class NSWindow;

namespace AppKit {

class WindowWidget : public QWidget {
public:
    explicit WindowWidget(NSWindow* window);
    void forget() { m_window = nullptr; }
    NSWindow* window() const { return m_window; }
    // Keeps the content's width to height ratio as the person resizes (0 x 0: free).
    void setAspectRatio(double width, double height);
    // The widget a sent press went to: it takes the drag and the release, as under the window system's grab.
    QPointer<QWidget> pressed;

protected:
    bool event(QEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    NSWindow* m_window;
    double m_ratio = 0;
};

}  // namespace AppKit
