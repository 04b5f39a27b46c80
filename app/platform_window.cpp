#include "app/platform_window.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <dlfcn.h>
#include <cstdlib>
#include <qpa/qplatformnativeinterface.h>
#include <qpa/qplatformwindow.h>
#include <xcb/xcb.h>

#include "xdg-shell-client-protocol.h"

namespace {

// The client area of the window under openbox's frame, which draws the outer size.
constexpr QSize kClientUnderServerFrame{565, 168};

bool OnWayland()
{
    return QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    const auto cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(reply);
    return atom;
}

void ClearX11Title(xcb_connection_t* connection, QWidget* window)
{
    const auto id = static_cast<xcb_window_t>(window->winId());
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, "");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_ICON_NAME, XCB_ATOM_STRING, 8, 0, "");
    // Window managers such as openbox write "Unnamed Window" into the title bar of a
    // window without a name; a lone space keeps the bar free of text everywhere.
    for (const char* name : {"_NET_WM_NAME", "_NET_WM_ICON_NAME"}) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, Atom(connection, name), utf8, 8, 1, " ");
    }
    xcb_flush(connection);
}

// xdg_toplevel.set_title with an empty title. The program does not link
// libwayland-client: on X11 it would be loaded for nothing (with libffi behind
// it) at every start. On Wayland Qt's platform plugin has it loaded already, and
// the two functions the request needs are taken from there.
void SetEmptyWaylandTitle(void* toplevel)
{
    using MarshalFlags = wl_proxy* (*)(wl_proxy*, std::uint32_t, const wl_interface*, std::uint32_t, std::uint32_t, ...);
    using GetVersion = std::uint32_t (*)(wl_proxy*);
    static void* const library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library) return;
    static const auto marshal = reinterpret_cast<MarshalFlags>(dlsym(library, "wl_proxy_marshal_flags"));
    static const auto version = reinterpret_cast<GetVersion>(dlsym(library, "wl_proxy_get_version"));
    if (!marshal || !version) return;
    auto* proxy = static_cast<wl_proxy*>(toplevel);
    marshal(proxy, XDG_TOPLEVEL_SET_TITLE, nullptr, version(proxy), 0, "");
}

// Qt makes the window's xdg_toplevel, and sends its title, while it shows the
// window; the empty title follows once that is done, each time it is shown.
void ClearWaylandTitleOnceShown(QWindow* window)
{
    QMetaObject::invokeMethod(window, [window] {
        QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
        void* toplevel = native ? native->nativeResourceForWindow("xdg_toplevel", window) : nullptr;
        if (toplevel) SetEmptyWaylandTitle(toplevel);
    }, Qt::QueuedConnection);
}

}  // namespace

void ChooseWindowSystem()
{
    const char* chosen = std::getenv("QT_QPA_PLATFORM");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((chosen && *chosen) || !wayland || !*wayland) return;
    // Qt tries the platforms of the list in turn.
    setenv("QT_QPA_PLATFORM", "wayland;xcb", 1);
}

void ClearWindowTitle(QWidget* window)
{
    QWindow* handle = window->windowHandle();
    if (!handle) return;
    if (OnWayland()) {
        QObject::connect(handle, &QWindow::visibleChanged, handle, [handle](bool visible) {
            if (visible) ClearWaylandTitleOnceShown(handle);
        });
        ClearWaylandTitleOnceShown(handle);
        return;
    }
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (x11 && x11->connection()) ClearX11Title(x11->connection(), window);
}

QSize ClientSizeForOuterSize(const QSize& outer, const QWindow* window)
{
    const QPlatformWindow* native = window ? window->handle() : nullptr;
    const QMargins frame = native ? native->frameMargins() : QMargins();
    if (OnWayland() && frame.isNull()) return kClientUnderServerFrame;
    // The frame is in the window system's pixels: device pixels on X11, surface
    // pixels on Wayland, where the compositor applies the output's scale itself.
    const qreal scale = native ? window->devicePixelRatio() / native->devicePixelRatio() : 1.0;
    return QSize(qRound((outer.width() * scale - frame.left() - frame.right()) / scale),
                 qRound((outer.height() * scale - frame.top() - frame.bottom()) / scale));
}

bool PlacesItsWindow()
{
    return !OnWayland();
}

void EndBeforeWindowSystemTearDown(int status)
{
    if (OnWayland()) std::exit(status);
}
