// The Qt widget a drawing view stands over: paints through the view's drawRect and hands Qt's input to it.
#pragma once

#include <QWidget>

class NSView;
class NSEvent;

namespace AppKit {

class ViewWidget : public QWidget {
public:
    explicit ViewWidget(NSView* view);
    void forget() { m_view = nullptr; }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    NSView* m_view;
};

}  // namespace AppKit
