// The graphics state a context keeps besides its painter's: the colours set for filling and stroking.
#pragma once

#include <QColor>

#include <vector>

class NSColor;
class NSGraphicsContext;

namespace AppKit {

struct DrawingState {
    QColor fill = Qt::black;
    QColor stroke = Qt::black;
};

// saveGraphicsState pushes a copy, restoreGraphicsState pops it.
struct DrawingStack {
    std::vector<DrawingState> states{DrawingState{}};
};

DrawingState& drawingState(NSGraphicsContext* context);
QColor qtColor(const NSColor* color);

}  // namespace AppKit
