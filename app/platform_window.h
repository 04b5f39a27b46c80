// What differs between the window systems the program runs on, X11 and Wayland,
// kept in one place.
#pragma once

#include <QSize>

class QWidget;
class QWindow;

// Before the application object exists: a Wayland session gets Qt's Wayland
// platform, and X11 (XWayland) only where that plugin is missing. An explicit
// QT_QPA_PLATFORM is left as it is.
void ChooseWindowSystem();

// Qt puts the application's name into an empty window title, on X11 and on
// Wayland; this gives the window system a title without text again.
void ClearWindowTitle(QWidget* window);

// The client size, in the window's own (logical) pixels, that gives `outer` as
// the window's outer size with the frame around `window`. The frame is taken in
// device pixels, as the window manager draws it whatever the screen's scale.
// Where a Wayland compositor draws the frame it tells no size, and the client
// takes the size it has under the X11 window manager's frame.
QSize ClientSizeForOuterSize(const QSize& outer, const QWindow* window);

// Whether the program may place its window; a Wayland compositor places it.
bool PlacesItsWindow();

// Called once the event loop has ended. On Wayland the process ends here, with
// the normal exit sequence, before Qt disconnects from the compositor: Qt 6.4's
// Wayland platform can hang in that disconnection (its event thread stays
// blocked in wl_display_read_events). Elsewhere it returns.
void EndBeforeWindowSystemTearDown(int status);
