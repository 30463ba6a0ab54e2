/*
 * Answers questions about an X display through Xlib. The two free functions inspect a display the
 * caller passes in and keep no state. X11Connection owns a second display: Open makes it, the
 * constructor settles once whether DPMS can be used, and the destructor closes it. Protocol errors
 * reach the queries through one flag shared by the whole process.
 */
#include "platform/backends/qt/X11.h"

#include <X11/Xlib.h>
#include <X11/extensions/dpms.h>

#include <poll.h>

namespace qtb {
namespace {

// Errors come back from requests about windows that may have gone; they are answers, not faults.
// The flag is read right after a synchronous request on our own connection.
bool g_failed = false;

int NoteError(Display*, XErrorEvent*) {
    g_failed = true;
    return 0;
}

Display* D(void* d) {
    return static_cast<Display*>(d);
}

} // namespace

std::string ScreenName(void* xlibDisplay) {
    std::string name = DisplayString(D(xlibDisplay));
    // The last colon, since a host part may hold colons itself. "unix:1" splits into "unix" and
    // "1" and ends as ":1.0"; "box:1.2" comes back unchanged.
    const std::size_t colon = name.rfind(':');
    if (colon == std::string::npos) return name;
    std::string host = name.substr(0, colon), number = name.substr(colon + 1);
    if (host == "unix") host.clear();
    if (number.find('.') == std::string::npos) number += ".0";
    return host + ":" + number;
}

bool ServerHungUp(void* xlibDisplay) {
    // Unread input alone does not count, as POLLIN is not requested; poll reports the other three
    // conditions unasked. The zero timeout keeps the call from blocking.
    pollfd p{ConnectionNumber(D(xlibDisplay)), POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

std::unique_ptr<X11Connection> X11Connection::Open() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return nullptr;
    // Xlib keeps one handler per process, so this also replaces the one in force for other
    // displays.
    XSetErrorHandler(NoteError);
    return std::unique_ptr<X11Connection>(new X11Connection(display));
}

X11Connection::X11Connection(void* display) : display_(display) {
    int event = 0, error = 0;
    dpms_ = DPMSQueryExtension(D(display_), &event, &error) && DPMSCapable(D(display_));
}

X11Connection::~X11Connection() {
    XCloseDisplay(D(display_));
}

bool X11Connection::WindowSize(std::uintptr_t window, int* width, int* height) {
    // Cleared first, because an earlier error may have left it set. Width and height are written
    // only on success.
    g_failed = false;
    XWindowAttributes attributes;
    Status ok = XGetWindowAttributes(D(display_), Window(window), &attributes);
    if (!ok || g_failed) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

X11Connection::Power X11Connection::MonitorPower() {
    if (!dpms_) return Power::Unknown;
    CARD16 level = 0;
    BOOL enabled = False;
    if (!DPMSInfo(D(display_), &level, &enabled) || !enabled) return Power::Unknown;
    switch (level) {
    case DPMSModeOn:
        return Power::On;
    case DPMSModeStandby:
        return Power::Standby;
    case DPMSModeSuspend:
        return Power::Suspend;
    case DPMSModeOff:
        return Power::Off;
    default:
        return Power::Unknown;
    }
}

} // namespace qtb
