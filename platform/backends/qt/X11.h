// X11.h - the little the Qt backend asks of the X server directly: the size and existence of a
// window that is not ours, and the monitor's power state (DPMS).
//
// Its own connection, so that Xlib's names stay out of the Qt code and an error about a window
// that has gone (BadWindow) is an answer here, never the end of the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qtb {

// Of an Xlib display (Qt's own): the name of the display and screen it is connected to, one
// spelling for each (":0", ":0.0" and "unix:0" are all ":0.0").
std::string ScreenName(void* xlibDisplay);
// Whether the X server has hung up the display's connection (it has gone away). Reads nothing.
bool ServerHungUp(void* xlibDisplay);

class X11Connection {
  public:
    // Null when no X display can be opened (another platform, no $DISPLAY).
    static std::unique_ptr<X11Connection> Open();
    ~X11Connection();
    X11Connection(const X11Connection&) = delete;
    X11Connection& operator=(const X11Connection&) = delete;

    // False when no such window exists (any longer).
    bool WindowSize(std::uintptr_t window, int* width, int* height);

    enum class Power { On, Standby, Suspend, Off, Unknown };
    // Unknown without the DPMS extension or with DPMS disabled.
    Power MonitorPower();

  private:
    explicit X11Connection(void* display);
    void* display_;
    bool dpms_ = false;
};

} // namespace qtb
