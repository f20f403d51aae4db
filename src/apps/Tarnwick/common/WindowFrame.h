#pragma once
// The room a window manager's frame takes around a window, before the window is shown and the
// real frame is known.
#include <QSize>

class QWidget;

namespace tarnwick::app {

// Width and height a title bar and borders add to the window's inner size, as estimated from its
// style and font; enough for the usual desktops at any scale.
QSize FrameReserve(const QWidget* window);

} // namespace tarnwick::app
