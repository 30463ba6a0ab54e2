#include "platform/backends/qt/X11.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#if VELLIUM_XRENDER
#include <X11/extensions/Xrender.h>
#endif
#include <X11/extensions/dpms.h>
// The sending half of XFlush, which extensions use: XFlush also reads the connection each time.
#include <X11/Xlibint.h>
#undef min
#undef max

#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <cstring>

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
    return HangUpWithin(xlibDisplay, 0);
}

bool HangUpWithin(void* xlibDisplay, int ms) {
    pollfd p{ConnectionNumber(D(xlibDisplay)), POLLRDHUP, 0};
    return poll(&p, 1, ms) > 0 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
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
    // Returning marks the connection broken instead of ending the process.
    XSetIOErrorExitHandler(
        D(display_),
        [](Display*, void* self) { static_cast<X11Connection*>(self)->broken_ = true; }, this);
    int event = 0, error = 0;
    dpms_ = DPMSQueryExtension(D(display_), &event, &error) && DPMSCapable(D(display_));
}

X11Connection::~X11Connection() {
    if (!broken_) XCloseDisplay(D(display_));
}

bool X11Connection::Alive() {
    if (!broken_ && ServerHungUp(display_)) broken_ = true;
    return !broken_;
}

bool X11Connection::WindowSize(std::uintptr_t window, int* width, int* height) {
    if (!Alive()) return false;
    g_failed = false;
    XWindowAttributes attributes;
    Status ok = XGetWindowAttributes(D(display_), Window(window), &attributes);
    if (!ok || g_failed) return false;
    *width = attributes.width;
    *height = attributes.height;
    return true;
}

X11Connection::Power X11Connection::MonitorPower() {
    if (!dpms_ || !Alive()) return Power::Unknown;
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

std::unique_ptr<ShmSurface> X11Connection::Surface(std::uintptr_t window) {
    Display* d = D(display_);
    if (!Alive() || !XShmQueryExtension(d)) return nullptr;
    g_failed = false;
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, Window(window), &a) || g_failed || !a.visual) return nullptr;
    // 24 bits: the top byte of a word is not shown, whatever it holds.
    const bool rgb = a.depth == 24 && a.visual->red_mask == 0xFF0000 &&
                     a.visual->green_mask == 0xFF00 && a.visual->blue_mask == 0xFF;
    if (!rgb) return nullptr;
    std::unique_ptr<ShmSurface> s(new ShmSurface(this, window, a.visual, a.depth));
    s->gc_ = XCreateGC(d, Window(window), 0, nullptr);
#if VELLIUM_XRENDER
    // Transforms and filters came with RENDER 0.6.
    int event = 0, error = 0, major = 0, minor = 0;
    s->render_ = XRenderQueryExtension(d, &event, &error) &&
                 XRenderQueryVersion(d, &major, &minor) && (major > 0 || minor >= 6) &&
                 XRenderFindVisualFormat(d, a.visual);
#endif
    return s->Resize(1, 1) ? std::move(s) : nullptr;
}

struct ShmSurface::Picture {
    XImage* image = nullptr;
    XShmSegmentInfo segment{};
    // The server may still read it: the request that put it, by serial, is not known done.
    bool busy = false;
    unsigned long serial = 0;
};

namespace {

// Sends what Xlib holds without reading the connection.
void Send(Display* d) {
    LockDisplay(d);
    _XSend(d, nullptr, 0);
    UnlockDisplay(d);
}

} // namespace

ShmSurface::ShmSurface(X11Connection* connection, std::uintptr_t window, void* visual, int depth)
    : connection_(connection), window_(window), visual_(visual), depth_(depth),
      pictures_(new Picture[kPictures]) {}

ShmSurface::~ShmSurface() {
    Release();
    if (gc_ && connection_->Alive()) XFreeGC(D(connection_->display_), static_cast<GC>(gc_));
}

void ShmSurface::ReleaseKept() {
    Display* d = D(connection_->display_);
    if (pixmap_ && connection_->Alive()) {
#if VELLIUM_XRENDER
        XRenderFreePicture(d, source_);
        XRenderFreePicture(d, target_);
#endif
        XFreePixmap(d, pixmap_);
    }
    pixmap_ = source_ = target_ = 0;
    keptWidth_ = keptHeight_ = keptFactor_ = 0;
}

void ShmSurface::Release() {
    ReleaseKept();
    Display* d = D(connection_->display_);
    bool attached = false;
    for (int i = 0; i < kPictures; ++i)
        attached = attached || pictures_[i].image;
    if (!attached) return;
    // The server may still be reading; after the round trip it has let go of every segment.
    if (connection_->Alive()) {
        for (int i = 0; i < kPictures; ++i)
            if (pictures_[i].image) XShmDetach(d, &pictures_[i].segment);
        XSync(d, False);
        Collect(false);
    }
    for (int i = 0; i < kPictures; ++i) {
        Picture& p = pictures_[i];
        if (!p.image) continue;
        shmdt(p.segment.shmaddr);
        p.image->data = nullptr;
        XDestroyImage(p.image);
        p = Picture{};
    }
    width_ = height_ = 0;
    stride_ = 0;
    rows_ = 0;
}

bool ShmSurface::Resize(int width, int height) {
    if (width == width_ && height == height_ && pictures_[0].image) return true;
    if (width <= 0 || height <= 0 || !connection_->Alive()) {
        Release();
        return false;
    }
    // A row of the window must fit a picture; no window of the platform is wider.
    if (std::size_t(width) > kPictureWords) return false;
    width_ = width;
    height_ = height;
    if (pictures_[0].image) return true;
    Display* d = D(connection_->display_);
    for (int i = 0; i < kPictures; ++i) {
        Picture& p = pictures_[i];
        // One row of kPictureWords: each put gives the image the shape of its rectangle.
        p.image = XShmCreateImage(d, static_cast<Visual*>(visual_), unsigned(depth_), ZPixmap,
                                  nullptr, &p.segment, unsigned(kPictureWords), 1);
        if (!p.image) break;
        const std::uint32_t one = 1;
        unsigned char first;
        std::memcpy(&first, &one, 1);
        const int order = first ? LSBFirst : MSBFirst;
        if (p.image->bits_per_pixel != 32 || p.image->byte_order != order ||
            std::size_t(p.image->bytes_per_line) != kPictureWords * 4) {
            XDestroyImage(p.image);
            p.image = nullptr;
            break;
        }
        p.segment.shmid = shmget(IPC_PRIVATE, kPictureWords * 4, IPC_CREAT | 0600);
        void* at =
            p.segment.shmid < 0 ? reinterpret_cast<void*>(-1) : shmat(p.segment.shmid, nullptr, 0);
        if (at == reinterpret_cast<void*>(-1)) {
            if (p.segment.shmid >= 0) shmctl(p.segment.shmid, IPC_RMID, nullptr);
            XDestroyImage(p.image);
            p.image = nullptr;
            break;
        }
        p.segment.shmaddr = p.image->data = static_cast<char*>(at);
        p.segment.readOnly = True;
        g_failed = false;
        const bool ok = XShmAttach(d, &p.segment) && (XSync(d, False), !g_failed);
        // Marked for removal now: it goes when both sides have detached, even if we crash.
        shmctl(p.segment.shmid, IPC_RMID, nullptr);
        if (!ok) {
            shmdt(at);
            p.image->data = nullptr;
            XDestroyImage(p.image);
            p.image = nullptr;
            break;
        }
    }
    for (int i = 0; i < kPictures; ++i) {
        if (pictures_[i].image) continue;
        Release(); // whichever were attached
        return false;
    }
    next_ = 0;
    return true;
}

void ShmSurface::Collect(bool wait) {
    // A picture the server is done with needs no look at the connection.
    if (wait && !pictures_[next_].busy) return;
    Display* d = D(connection_->display_);
    const int completion = XShmGetEventBase(d) + ShmCompletion;
    // One read of what has come; this connection is sent nothing but completions and errors. The
    // server does a connection's requests in order: a completion tells that every put up to its
    // own is done.
    auto drain = [&] {
        XEventsQueued(d, QueuedAfterReading);
        XEvent e;
        while (XEventsQueued(d, QueuedAlready) > 0) {
            XNextEvent(d, &e);
            if (e.type != completion) continue;
            for (int i = 0; i < kPictures; ++i)
                if (pictures_[i].serial <= e.xany.serial) pictures_[i].busy = false;
        }
    };
    drain();
    if (!wait || !pictures_[next_].busy) return;
    // Rare: the server is a ring of pictures behind. After the round trip it has done every put
    // sent (one that failed tells nothing more).
    XSync(d, False);
    drain();
    for (int i = 0; i < kPictures; ++i)
        pictures_[i].busy = false;
}

std::uint32_t* ShmSurface::Begin(int x, int y, int width, int height, Into into) {
    Collect(true);
    into_ = into == Into::Kept && pixmap_ ? Into::Kept : Into::Window;
    x_ = x;
    y_ = y;
    stride_ = std::size_t(std::clamp(width, 1, into_ == Into::Kept ? keptWidth_ : width_));
    rows_ = int(std::min<std::size_t>(std::size_t(std::max(height, 0)), kPictureWords / stride_));
    return reinterpret_cast<std::uint32_t*>(pictures_[next_].image->data);
}

void ShmSurface::Put() {
    if (rows_ <= 0) return;
    Display* d = D(connection_->display_);
    Picture& p = pictures_[next_];
    // The server reads the segment as an image of this shape: rows of width words, unpadded.
    p.image->width = int(stride_);
    p.image->height = rows_;
    p.image->bytes_per_line = int(stride_ * 4);
    const Drawable to = into_ == Into::Kept ? Drawable(pixmap_) : Drawable(window_);
    // Every other put asks for a completion, which also tells of the puts before it: each
    // picture is then known done by one that came at least kPictures - 1 puts later, and the
    // connection is read only about once in kPictures puts.
    p.serial = NextRequest(d);
    XShmPutImage(d, to, static_cast<GC>(gc_), p.image, 0, 0, x_, y_, unsigned(stride_),
                 unsigned(rows_), (next_ & 1) != 0);
    // What goes to the kept picture is sent with what shows it (Flush): one wake of the server.
    if (into_ == Into::Window) Send(d);
    p.busy = true;
    next_ = (next_ + 1) % kPictures;
}

bool ShmSurface::KeepPicture(int width, int height, int factor) {
    if (pixmap_ && width == keptWidth_ && height == keptHeight_ && factor == keptFactor_)
        return true;
    ReleaseKept();
#if VELLIUM_XRENDER
    // Each window pixel is sampled at its centre mapped back by the transform: with 1 / factor
    // exact in the server's 16.16 fixed point, that lands inside its own mode pixel.
    const bool exact = factor >= 2 && factor <= 256 && (factor & (factor - 1)) == 0;
    if (!render_ || !exact || width <= 0 || height <= 0 || width > 32767 || height > 32767 ||
        !connection_->Alive())
        return false;
    Display* d = D(connection_->display_);
    XRenderPictFormat* format = XRenderFindVisualFormat(d, static_cast<Visual*>(visual_));
    if (!format) return false;
    g_failed = false;
    pixmap_ =
        XCreatePixmap(d, Window(window_), unsigned(width), unsigned(height), unsigned(depth_));
    source_ = XRenderCreatePicture(d, pixmap_, format, 0, nullptr);
    target_ = XRenderCreatePicture(d, Window(window_), format, 0, nullptr);
    XTransform t{};
    t.matrix[0][0] = t.matrix[1][1] = XDoubleToFixed(1.0 / factor);
    t.matrix[2][2] = XDoubleToFixed(1.0);
    XRenderSetPictureTransform(d, source_, &t);
    XRenderSetPictureFilter(d, source_, const_cast<char*>(FilterNearest), nullptr, 0);
    XSync(d, False);
    if (g_failed) {
        ReleaseKept();
        return false;
    }
    keptWidth_ = width;
    keptHeight_ = height;
    keptFactor_ = factor;
    return true;
#else
    (void)width, (void)height, (void)factor;
    return false;
#endif
}

void ShmSurface::Show(int x, int y, int width, int height, int left, int top) {
#if VELLIUM_XRENDER
    if (!pixmap_ || width <= 0 || height <= 0) return;
    Display* d = D(connection_->display_);
    XRenderComposite(d, PictOpSrc, source_, 0, target_, x - left, y - top, 0, 0, x, y,
                     unsigned(width), unsigned(height));
#else
    (void)x, (void)y, (void)width, (void)height, (void)left, (void)top;
#endif
}

void ShmSurface::Flush() {
    Send(D(connection_->display_));
}

void ShmSurface::Fill(int x, int y, int width, int height, std::uint32_t colour) {
    if (width <= 0 || height <= 0) return;
    Display* d = D(connection_->display_);
    XSetForeground(d, static_cast<GC>(gc_), colour & 0xFFFFFFu);
    XFillRectangle(d, Window(window_), static_cast<GC>(gc_), x, y, unsigned(width),
                   unsigned(height));
}

} // namespace qtb
