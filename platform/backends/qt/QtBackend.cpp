#include "platform/backends/qt/QtBackend.h"

#include "platform/backends/qt/Scale.h"
#include "platform/backends/qt/X11.h"
#include "platform/graphics/Rect.h"
#include "platform/graphics/Xrgb.h"
#include "platform/system/Clock.h"
#include "platform/windowing/Window.h"

#include <QApplication>
#include <QBackingStore>
#include <QEventLoop>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QRegion>
#include <QResizeEvent>
#include <QScreen>
#include <QSocketNotifier>
#include <QTimer>
#include <QWindow>

#include <array>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <thread>
#include <vector>

namespace backend {
namespace {

constexpr UINT kXButtonDown = 0x020B, kXButtonUp = 0x020C;
constexpr WPARAM kMkLButton = 0x1, kMkRButton = 0x2, kMkShift = 0x4, kMkControl = 0x8,
                 kMkMButton = 0x10;
constexpr int kPollMs = 1000; // foreign windows and the monitor's power
constexpr UINT kMbTypeMask = 0xF, kMbIconMask = 0xF0;
constexpr UINT kMbOkCancel = 1, kMbYesNoCancel = 3, kMbYesNo = 4, kMbRetryCancel = 5;
constexpr UINT kMbIconHand = 0x10, kMbIconQuestion = 0x20, kMbIconAsterisk = 0x40;
constexpr int kIdYes = 6, kIdNo = 7, kIdRetry = 4;

// RECT's right and bottom lie one past the last pixel, so the differences are the width and height
// that QRect takes.
QRect ToQRect(const RECT& r) {
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

QScreen* Primary() {
    return QGuiApplication::primaryScreen();
}

// Builds the wParam of a mouse message: the left button held together with Shift gives 0x1 | 0x4 =
// 0x5. Buttons beyond the first three have no bit here.
WPARAM MouseKeys(Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers) {
    WPARAM w = 0;
    if (buttons & Qt::LeftButton) w |= kMkLButton;
    if (buttons & Qt::RightButton) w |= kMkRButton;
    if (buttons & Qt::MiddleButton) w |= kMkMButton;
    if (modifiers & Qt::ShiftModifier) w |= kMkShift;
    if (modifiers & Qt::ControlModifier) w |= kMkControl;
    return w;
}

// Packs x into the low word and y into the high word, so (10, 20) becomes 0x0014000A. The point is
// in the native window's coordinates; it is not mapped back through the View's scaling. Each
// coordinate keeps 16 bits, so -1 travels as 0xFFFF.
LPARAM Position(const QMouseEvent* e) {
    QPoint p = e->position().toPoint();
    return MAKELPARAM(p.x(), p.y());
}

// Rows r of an 0x00RRGGBB picture into an image of its size, opaque.
// Every frame passes through here: the rows go in blocks of a fixed size through a local array,
// which the compiler turns into vector operations.
void CopyOpaque(const px::XrgbView& from, const RECT& r, QImage& to) {
    if (IsRectEmpty(&r)) return;
    constexpr std::size_t kBlock = 16;
    const std::size_t n = std::size_t(r.right - r.left);
    const std::size_t stride = std::size_t(to.bytesPerLine() / 4);
    std::uint32_t* rows = reinterpret_cast<std::uint32_t*>(to.bits());
    for (int y = r.top; y < r.bottom; ++y) {
        const std::uint32_t* in = from.Row(y) + r.left;
        std::uint32_t* out = rows + std::size_t(y) * stride + std::size_t(r.left);
        std::size_t x = 0;
        for (; x + kBlock <= n; x += kBlock) {
            std::uint32_t block[kBlock];
            std::memcpy(block, in + x, sizeof block);
            for (std::uint32_t& p : block)
                p |= 0xFF000000u;
            std::memcpy(out + x, block, sizeof block);
        }
        for (; x < n; ++x)
            out[x] = in[x] | 0xFF000000u;
    }
}

} // namespace

// A native window that shows one window of ours: the picture it was given (the exclusive mode or
// the window's client pixels), scaled into it, drawn through our own shared-memory pictures on X11
// (else a backing store) so that a present reaches the screen at once and only where it changed.
// What the backing store holds (Shown) is then not what the window shows.
class View : public QWindow {
  public:
    View(QtBackend::Impl* owner, HWND hwnd) : owner_(owner), hwnd_(hwnd), store_(this) {}

    HWND Hwnd() const { return hwnd_; }
    // Handed out for writing. Pixels changed through it reach the window when ContentChanged is
    // called with their rectangle, or at the next full repaint.
    QImage& Content() { return content_; }
    // What the backing store holds: the nearest to what is on the screen where it draws.
    QImage ShownPicture() {
        // The store's device is a QImage where Qt draws in memory; with another kind of device the
        // cast fails and the answer is a null image. The copy keeps later paints from altering the
        // result.
        const QImage* image = dynamic_cast<const QImage*>(store_.paintDevice());
        return image ? image->copy() : QImage();
    }

    // A new picture of that size, black, on a black desk.
    void SetContentSize(int width, int height) {
        // A picture of the same size keeps its memory. A new QImage has undefined contents, so the
        // fill below is needed in either case.
        if (content_.width() != width || content_.height() != height)
            content_ = QImage(std::max(width, 0), std::max(height, 0), QImage::Format_RGB32);
        content_.fill(Qt::black);
        desk_.fill(0xFF000000u);
        // The fit depends on the picture's size and must be renewed before anything is painted
        // with it.
        Refit();
        RenderAll();
    }

    // The picture's rectangle r (clipped to it) was rewritten. The margins are repainted only
    // when the colour of the edge beside them changes.
    void ContentChanged(const RECT& r) {
        if (fit_.factor == 0 && !reduced_.isNull()) {
            RECT part = qtb::ReducedRect(fit_, r);
            Reduce(part);
        }
        QRegion region(ToQRect(qtb::WindowRect(fit_, r)));
        const unsigned reached = qtb::EdgesReached(r, content_.width(), content_.height());
        const auto margins = qtb::MarginRects(fit_, width(), height());
        for (int side = 0; side < qtb::kSides; ++side) {
            if (!(reached & (1u << side))) continue;
            const std::uint32_t colour =
                0xFF000000u | qtb::SideColour(Source().pixels, Source().stride, content_.width(),
                                              content_.height(), qtb::Side(side), scratch_);
            if (colour == desk_[std::size_t(side)]) continue;
            desk_[std::size_t(side)] = colour;
            region += ToQRect(margins[std::size_t(side)]);
        }
        Render(region);
    }

    void RenderAll() { Render(QRegion(QRect(QPoint(0, 0), size()))); }

    // When frames go straight to X, the screen's picture is shown from where it is kept instead
    // of a copy (the copy is only for the backing store). Answers whether it is.
    bool ShowsScreen(const px::XrgbPicture* screen) {
        if (!isExposed() || !TrySurface()) return false;
        screen_ = screen;
        return true;
    }
    // Back to the picture's own copy, which takes all of the screen's picture.
    void OwnPicture() {
        if (!screen_) return;
        const px::XrgbView v = Screen().View();
        screen_ = nullptr;
        if (v.width == content_.width() && v.height == content_.height())
            CopyOpaque(v, RECT{0, 0, v.width, v.height}, content_);
    }
    // Where the screen's picture is shown and the server enlarges it by a power of two (or not
    // at all), the rectangle r of the mode's pixels `raw` that wait to be converted goes
    // straight into shared memory, converted there: the screen's picture catches up only when
    // it is looked at. Answers whether it did.
    bool ShowRaw(const px::PixelBuffer& raw, const px::XrgbPalette::Table& colours, const RECT& r);
    // Before the X connection closes.
    void DropSurface() {
        OwnPicture();
        shm_.reset();
        shmTried_ = true;
    }

  protected:
    void exposeEvent(QExposeEvent*) override {
        // Qt sends this event also when the window stops being visible, and then there is nothing
        // to paint.
        if (isExposed()) RenderAll();
    }
    void resizeEvent(QResizeEvent* e) override {
        // The store must have the new size before RenderAll paints into it, and Refit must run
        // between the two so that the picture is placed for the new window size.
        store_.resize(e->size());
        Refit();
        RenderAll();
    }
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;

  private:
    // Must run after each change of the picture's or the window's size. A factor of 1 or more
    // enlarges by whole pixels straight from content_; factor 0 with a target that is not empty
    // shows a reduced copy, which is made here in full. Otherwise reduced_ is null, which also
    // tells ContentChanged to skip the reduction.
    void Refit() {
        fit_ = qtb::FitPicture(content_.width(), content_.height(), width(), height());
        if (fit_.factor == 0 && qtb::TargetWidth(fit_) > 0 && qtb::TargetHeight(fit_) > 0) {
            reduced_ =
                QImage(qtb::TargetWidth(fit_), qtb::TargetHeight(fit_), QImage::Format_RGB32);
            Reduce(RECT{0, 0, reduced_.width(), reduced_.height()});
        } else {
            reduced_ = QImage();
        }
    }

    void Reduce(const RECT& part) {
        if (IsRectEmpty(&part)) return;
        qtb::ReduceArea(Source().pixels, Source().stride, fit_,
                        reinterpret_cast<std::uint32_t*>(reduced_.bits()),
                        std::size_t(reduced_.bytesPerLine() / 4), part);
    }

    void Render(const QRegion& asked) {
        QRegion region = asked.intersected(QRect(QPoint(0, 0), size()));
        if (!isExposed() || region.isEmpty()) return;
        if (RenderDirect(region.boundingRect())) return;
        OwnPicture();
        store_.beginPaint(region);
        QPaintDevice* device = store_.paintDevice();
        if (!device) return;
        const QRect target = ToQRect(fit_.target);
        const bool picture = !content_.isNull() && !target.isEmpty();
        const QRect inside = region.boundingRect() & target;
        // Whole mode pixels that cover `inside`, each a square of factor pixels.
        const int k = fit_.factor;
        RECT source{};
        if (picture && !inside.isEmpty() && k >= 1)
            source = RECT{(inside.left() - target.left()) / k, (inside.top() - target.top()) / k,
                          (inside.right() + 1 - target.left() + k - 1) / k,
                          (inside.bottom() + 1 - target.top() + k - 1) / k};
        QImage* direct = k >= 1 ? DirectImage(device, target) : nullptr;
        {
            QPainter p(device);
            p.setCompositionMode(QPainter::CompositionMode_Source);
            if (picture) {
                const auto margins = qtb::MarginRects(fit_, width(), height());
                for (int side = 0; side < qtb::kSides; ++side)
                    for (const QRect& r : region.intersected(ToQRect(margins[std::size_t(side)])))
                        p.fillRect(r, QColor::fromRgb(desk_[std::size_t(side)]));
            } else {
                for (const QRect& r : region)
                    p.fillRect(r, Qt::black);
            }
            if (picture && !inside.isEmpty() && !direct) {
                p.setClipRegion(region);
                if (k >= 1) {
                    const QRect from = ToQRect(source);
                    const QRect shown(target.left() + from.left() * k,
                                      target.top() + from.top() * k, from.width() * k,
                                      from.height() * k);
                    p.drawImage(shown, content_, from);
                } else {
                    p.drawImage(inside.topLeft(), reduced_, inside.translated(-target.topLeft()));
                }
            }
        }
        if (direct && !IsRectEmpty(&source)) {
            const std::size_t stride = std::size_t(direct->bytesPerLine() / 4);
            qtb::Enlarge(reinterpret_cast<const std::uint32_t*>(content_.constBits()),
                         std::size_t(content_.bytesPerLine() / 4), k,
                         reinterpret_cast<std::uint32_t*>(direct->bits()) +
                             std::size_t(target.top()) * stride + std::size_t(target.left()),
                         stride, source);
        }
        store_.endPaint();
        store_.flush(region);
    }

    // The backing store's picture when the enlarged mode can be written into it word for word:
    // opaque 0xFFRRGGBB words, one per window pixel, and room for the target.
    static QImage* DirectImage(QPaintDevice* device, const QRect& target) {
        auto* image = dynamic_cast<QImage*>(device);
        if (!image || image->devicePixelRatio() != 1.0) return nullptr;
        const QImage::Format f = image->format();
        if (f != QImage::Format_RGB32 && f != QImage::Format_ARGB32 &&
            f != QImage::Format_ARGB32_Premultiplied)
            return nullptr;
        if (target.left() < 0 || target.top() < 0 || target.right() >= image->width() ||
            target.bottom() >= image->height())
            return nullptr;
        return image;
    }

    bool RenderDirect(const QRect& box);
    void RenderKept(const QRect& box);
    // The screen's picture, converted up to the last present.
    const px::XrgbPicture& Screen() const;
    bool TrySurface();

    struct Picture {
        const std::uint32_t* pixels;
        std::size_t stride;
    };
    // What is shown: the screen's picture, else the picture's own copy.
    Picture Source() const {
        if (screen_) {
            const px::XrgbView v = Screen().View();
            if (v.width == content_.width() && v.height == content_.height())
                return Picture{v.pixels, std::size_t(v.width)};
        }
        return Picture{reinterpret_cast<const std::uint32_t*>(content_.constBits()),
                       std::size_t(content_.bytesPerLine() / 4)};
    }

    QtBackend::Impl* owner_;
    HWND hwnd_;
    QBackingStore store_;
    // Where X11 allows it, frames go to the window through our own shared memory instead of the
    // backing store, which makes a round trip to the server for every frame.
    std::unique_ptr<qtb::ShmSurface> shm_;
    bool shmTried_ = false;
    const px::XrgbPicture* screen_ = nullptr;
    QImage content_, reduced_;
    qtb::Fit fit_;
    // The colour of each margin (0xFFRRGGBB), by qtb::Side.
    std::array<std::uint32_t, qtb::kSides> desk_{};
    std::vector<std::uint32_t> scratch_;
    // An edge of the mode's pixels, converted.
    std::vector<std::uint32_t> edge_;
};

namespace {
QtBackend::Impl* g_serving = nullptr;
void ServeUntil(std::uint64_t deadlineMs);
} // namespace

struct QtBackend::Impl {
    ~Impl() {
        if (g_serving == this) {
            clk::SetWaiter(nullptr);
            g_serving = nullptr;
        }
        if (gone) return;
        for (auto& [hwnd, view] : views)
            view->DropSurface();
    }
    Impl(const Impl&) = delete;
    Impl& operator=(const Impl&) = delete;
    explicit Impl(Presentation p) : presentation(p) {
        x11 = QGuiApplication::platformName() == "xcb" ? qtb::X11Connection::Open() : nullptr;
        if (auto* native = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
            qtDisplay = native->display();
        wake.setSingleShot(true);
        wake.setTimerType(Qt::PreciseTimer);
        if (x11) {
            poll.setInterval(kPollMs);
            QObject::connect(&poll, &QTimer::timeout, [this] {
                if (serving)
                    pollDue = true;
                else
                    Poll();
            });
            poll.start();
        }
        g_serving = this;
        clk::SetWaiter(backend::ServeUntil);
    }

    // The real clock's waits (a flip's, until the refresh) end with the look at input that the
    // message loop would make right after them: the wait watches Qt's connection for a hang-up
    // (one that comes meanwhile ends the run in order before Qt reads the broken connection), so
    // the look needs no check of its own, and the loop's next look is left out (JustServed).
    // What would send the saver messages in the middle of a flip (the poll of foreign windows)
    // waits for the loop's next pass.
    void ServeUntil(std::uint64_t deadlineMs) {
        bool watched = false;
        for (std::uint64_t now = clk::NowMs(); now < deadlineMs; now = clk::NowMs()) {
            if (clk::Hurried()) return;
            if (gone) {
                std::this_thread::sleep_for(std::chrono::milliseconds(deadlineMs - now));
                return;
            }
            const int ms = int(std::min<std::uint64_t>(deadlineMs - now, INT_MAX));
            if (!qtDisplay) {
                std::this_thread::sleep_for(std::chrono::milliseconds(ms));
                continue;
            }
            if (qtb::HangUpWithin(qtDisplay, ms))
                (void)Gone();
            else
                watched = true;
        }
        if (clk::Hurried() || (watched ? gone : Gone())) return;
        serving = true;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        serving = false;
        servedMs = clk::NowMs();
        hasServed = true;
    }
    // Whether a wait has just made the look at input (within a millisecond) and no poll is due.
    bool JustServed() const { return hasServed && !pollDue && clk::NowMs() - servedMs <= 1; }

    // Qt ends the process as soon as its event processing meets a broken X connection. A hang-up
    // seen before that ends the saver in order instead, and Qt's events are not processed again.
    bool Gone() {
        // The test of gone comes first, so the connection is not asked again and the callback runs
        // at most once. The flag is set before the callback, so that whatever it calls already
        // finds the display gone.
        if (!gone && qtDisplay && qtb::ServerHungUp(qtDisplay)) {
            gone = true;
            if (onDisplayLost) onDisplayLost();
        }
        return gone;
    }

    // Nothing native is closed once the display has gone: closing would talk to it, and Xlib
    // ends the process when its connection fails.
    void Forsake() {
        // Releasing gives up ownership without deleting: the maps' destructors then find null
        // pointers, and the objects are left to the end of the process.
        for (auto& [hwnd, view] : views)
            (void)view.release();
        for (auto& [id, window] : foreign)
            (void)window.release();
        (void)x11.release();
    }

    void Post(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) { PostMessageA(hwnd, msg, wp, lp); }

    View* Find(HWND hwnd) const {
        auto it = views.find(hwnd);
        return it == views.end() ? nullptr : it->second.get();
    }

    // One wrapper per native id, made on first use and kept. If Qt gives none, the slot stays
    // empty and the next call tries again.
    QWindow* Foreign(std::uintptr_t id) {
        std::unique_ptr<QWindow>& w = foreign[id];
        if (!w) w.reset(QWindow::fromWinId(WId(id)));
        return w.get();
    }

    // Makes, moves, shows or hides the native window of hwnd. Only the saver's own top-level
    // windows and the children of foreign windows have one; the rest draw into their parent.
    void Sync(HWND hwnd) {
        // After the display is lost nothing native may be made or moved. Windows without a window
        // procedure get no View either.
        if (gone || !IsWindow(hwnd) || !win::WindowProc(hwnd)) return;
        HWND parent = GetParent(hwnd);
        const std::uintptr_t foreignId = parent ? win::NativeId(parent) : 0;
        if (parent && !foreignId) return;
        View* v = Find(hwnd);
        const bool visible = IsWindowVisible(hwnd);
        if (!v) {
            // A window gets its View when it first becomes visible. Hiding it later keeps the
            // View, which goes in WindowDestroyed.
            if (!visible) return;
            auto made = std::make_unique<View>(this, hwnd);
            v = made.get();
            views[hwnd] = std::move(made);
            Place(v, foreignId);
        }
        // A native child is positioned relative to its parent, while GetWindowRect answers screen
        // coordinates: a child at 110 in a parent at 100 is placed at 10. Top-level windows are
        // not moved here; Place gave them their geometry.
        if (foreignId) {
            RECT r, pr;
            GetWindowRect(hwnd, &r);
            GetWindowRect(parent, &pr);
            v->setGeometry(r.left - pr.left, r.top - pr.top, r.right - r.left, r.bottom - r.top);
        }
        // Acts on a difference alone, so repeated calls for an unchanged window do not show or
        // activate it again.
        if (visible && !v->isVisible())
            Show(v, foreignId);
        else if (!visible && v->isVisible())
            v->hide();
    }

    // Runs once for each new View, before it is first shown, so that flags, parent and screen are
    // settled by then.
    void Place(View* v, std::uintptr_t foreignId) {
        // SetCursorVisible reaches just the Views that exist at the time; one made later picks up
        // the hidden cursor here.
        if (cursorHidden) v->setCursor(Qt::BlankCursor);
        if (foreignId) {
            // Input belongs to the window's owner (XScreenSaver, the display settings).
            v->setFlags(Qt::Widget | Qt::WindowTransparentForInput);
            v->setParent(Foreign(foreignId));
            return;
        }
        v->setTitle("Vellium");
        if (presentation == Presentation::FullScreen) {
            v->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
            if (QScreen* s = Primary()) {
                v->setScreen(s);
                v->setGeometry(s->geometry());
            }
        } else {
            // At most 960 x 720 and at most nine tenths of the usable screen. The fallback of 1024
            // x 768 gives 921 x 691.
            QSize screen = Primary() ? Primary()->availableGeometry().size() : QSize(1024, 768);
            v->resize(std::min(960, screen.width() * 9 / 10),
                      std::min(720, screen.height() * 9 / 10));
        }
    }

    // A child of a foreign window is shown without asking for activation, in keeping with its
    // being transparent for input.
    void Show(View* v, std::uintptr_t foreignId) {
        if (!foreignId && presentation == Presentation::FullScreen) {
            v->showFullScreen();
            v->requestActivate();
        } else {
            v->show();
            if (!foreignId) v->requestActivate();
        }
    }

    // Looks for changes that no event here reports: the size or disappearance of foreign parents,
    // and the monitor's power state. It needs x11.
    void Poll() {
        for (auto& [hwnd, view] : views) {
            HWND parent = GetParent(hwnd);
            const std::uintptr_t id = parent ? win::NativeId(parent) : 0;
            if (!id) continue;
            int w = 0, h = 0;
            // A failed query counts as the window having gone. The owner is told once, even if
            // several Views have lost their parents or later polls fail again.
            if (!x11->WindowSize(id, &w, &h)) {
                if (!foreignGoneTold && onForeignGone) {
                    foreignGoneTold = true;
                    onForeignGone();
                }
                continue;
            }
            RECT r;
            GetClientRect(hwnd, &r);
            // A client rectangle starts at 0, so its right and bottom are the width and height.
            if (r.right != w || r.bottom != h) {
                win::CreateForeignWindow(id, w, h);
                SetWindowPos(hwnd, nullptr, 0, 0, w, h, SWP_NOZORDER | SWP_NOMOVE);
            }
        }
        const qtb::X11Connection::Power power = x11->MonitorPower();
        const bool down = power == qtb::X11Connection::Power::Standby ||
                          power == qtb::X11Connection::Power::Suspend ||
                          power == qtb::X11Connection::Power::Off;
        // Posted on the step from on to down, which monitorDown remembers, not at every poll. The
        // lParam follows the Windows convention: 1 for low power, 2 for off. Going on from standby
        // to off posts nothing more.
        if (down && !monitorDown && IsWindow(exclusiveHwnd))
            Post(exclusiveHwnd, WM_SYSCOMMAND, SC_MONITORPOWER,
                 power == qtb::X11Connection::Power::Standby ? 1 : 2);
        monitorDown = down;
    }

    Presentation presentation;
    // Before the views: a foreign window deletes the views that are its children with it.
    std::map<std::uintptr_t, std::unique_ptr<QWindow>> foreign;
    std::map<HWND, std::unique_ptr<View>> views;
    std::unique_ptr<qtb::X11Connection> x11;
    // Qt's own X connection (an Xlib display), when it has one.
    void* qtDisplay = nullptr;
    // The display has gone, or the process ends under the saver: nothing native any more.
    bool gone = false;
    QTimer wake, poll;
    // A wait of the clock is serving the loop; the poll came meanwhile; when a wait last did.
    bool serving = false, pollDue = false, hasServed = false;
    std::uint64_t servedMs = 0;
    std::unique_ptr<QSocketNotifier> notifier;
    QMessageBox* openBox = nullptr;
    std::function<void()> onForeignGone, onDisplayLost;
    bool foreignGoneTold = false;
    bool cursorHidden = false;
    bool monitorDown = false;

    HWND exclusiveHwnd = nullptr;
    bool exclusive = false;
    QtBackend* self = nullptr;
    const px::XrgbPicture& Screen() const { return self->ScreenPicture(); }
    // The colours of the 8-bit pixels that go to the screen unconverted.
    px::XrgbPalette rawColours;
};

namespace {
void ServeUntil(std::uint64_t deadlineMs) {
    if (g_serving) g_serving->ServeUntil(deadlineMs);
}
} // namespace

const px::XrgbPicture& View::Screen() const {
    return owner_->Screen();
}

bool View::ShowRaw(const px::PixelBuffer& raw, const px::XrgbPalette::Table& colours,
                   const RECT& r) {
    const int w = content_.width(), h = content_.height();
    const int k = fit_.factor;
    if (!screen_ || !isExposed() || !shm_ || raw.Width() != w || raw.Height() != h || k < 1 ||
        !shm_->Alive() || !shm_->Resize(width(), height()))
        return false;
    const bool kept = k >= 2;
    if (kept && !shm_->KeepPicture(w, h, k)) return false;
    // An edge that r reaches may give the margin beside it another colour: the edge's pixels
    // converted the same way tell.
    bool filled = false;
    if (const unsigned reached = qtb::EdgesReached(r, w, h)) {
        const auto margins = qtb::MarginRects(fit_, width(), height());
        const RECT edges[qtb::kSides] = {RECT{0, 0, w, 1}, RECT{0, h - 1, w, h}, RECT{0, 0, 1, h},
                                         RECT{w - 1, 0, w, h}};
        for (int side = 0; side < qtb::kSides; ++side) {
            if (!(reached & (1u << side))) continue;
            const bool across = side == qtb::kTop || side == qtb::kBottom;
            edge_.resize(std::size_t(across ? w : h));
            px::ConvertRect(raw, edges[side], colours, edge_.data(), across ? edge_.size() : 1);
            const std::uint32_t colour =
                0xFF000000u | qtb::EdgeColour(edge_.data(), 1, int(edge_.size()), scratch_);
            if (colour == desk_[std::size_t(side)]) continue;
            desk_[std::size_t(side)] = colour;
            const RECT& m = margins[std::size_t(side)];
            shm_->Fill(m.left, m.top, m.right - m.left, m.bottom - m.top, colour);
            filled = true;
        }
    }
    const RECT shown = qtb::WindowRect(fit_, r);
    const int dx = kept ? 0 : fit_.target.left, dy = kept ? 0 : fit_.target.top;
    for (int top = r.top; top < r.bottom;) {
        std::uint32_t* out =
            shm_->Begin(r.left + dx, top + dy, r.right - r.left, r.bottom - top,
                        kept ? qtb::ShmSurface::Into::Kept : qtb::ShmSurface::Into::Window);
        const RECT band{r.left, top, r.right, top + shm_->Rows()};
        px::ConvertRect(raw, band, colours, out, shm_->Stride());
        shm_->Put();
        top = band.bottom;
    }
    if (kept)
        shm_->Show(shown.left, shown.top, shown.right - shown.left, shown.bottom - shown.top,
                   fit_.target.left, fit_.target.top);
    if (kept || filled) shm_->Flush();
    return true;
}

bool View::TrySurface() {
    if (!shmTried_) {
        shmTried_ = true;
        if (owner_->x11 && devicePixelRatio() == 1.0) shm_ = owner_->x11->Surface(winId());
    }
    return shm_ != nullptr;
}

// Draws the window's rectangle `box` as Render does, into shared-memory pictures of a band of
// its rows each, and sends them. False where that cannot be done: the backing store draws
// instead.
bool View::RenderDirect(const QRect& box) {
    if (!TrySurface()) return false;
    // The server has gone: the next wait for input says so, and nothing is drawn until then.
    if (!shm_->Alive()) return true;
    if (!shm_->Resize(width(), height())) {
        shm_.reset();
        return false;
    }
    const QRect target = ToQRect(fit_.target);
    const bool picture = !content_.isNull() && !target.isEmpty();
    const auto margins = qtb::MarginRects(fit_, width(), height());
    if (picture && fit_.factor >= 2 &&
        shm_->KeepPicture(content_.width(), content_.height(), fit_.factor)) {
        RenderKept(box);
        return true;
    }
    for (int top = box.top(); top <= box.bottom();) {
        std::uint32_t* const pixels =
            shm_->Begin(box.left(), top, box.width(), box.bottom() + 1 - top);
        const std::size_t stride = shm_->Stride();
        const QRect band(box.left(), top, box.width(), shm_->Rows());
        // The band's own pixels, from its corner.
        auto at = [&](const QRect& r) {
            return pixels + std::size_t(r.top() - band.top()) * stride +
                   std::size_t(r.left() - band.left());
        };
        auto fill = [&](const QRect& r, std::uint32_t colour) {
            if (r.isEmpty()) return;
            std::uint32_t* row = at(r);
            for (int y = r.top(); y <= r.bottom(); ++y, row += stride)
                std::fill_n(row, std::size_t(r.width()), colour);
        };
        if (!picture) {
            fill(band, 0xFF000000u);
        } else {
            for (int side = 0; side < qtb::kSides; ++side)
                fill(band & ToQRect(margins[std::size_t(side)]), desk_[std::size_t(side)]);
            const QRect inside = band & target;
            const int k = fit_.factor;
            if (!inside.isEmpty() && k >= 1) {
                const QRect part = inside.translated(-target.topLeft());
                qtb::EnlargeClipped(
                    Source().pixels, Source().stride, k,
                    RECT{part.left(), part.top(), part.right() + 1, part.bottom() + 1}, at(inside),
                    stride);
            } else if (!inside.isEmpty()) {
                const std::size_t from = std::size_t(reduced_.bytesPerLine() / 4);
                const auto* rows = reinterpret_cast<const std::uint32_t*>(reduced_.constBits());
                std::uint32_t* out = at(inside);
                for (int y = inside.top(); y <= inside.bottom(); ++y, out += stride)
                    std::memcpy(out,
                                rows + std::size_t(y - target.top()) * from +
                                    std::size_t(inside.left() - target.left()),
                                std::size_t(inside.width()) * 4);
            }
        }
        shm_->Put();
        top += band.height();
    }
    return true;
}

// RenderDirect where the server keeps the picture and enlarges it: the mode pixels under `box`
// go to the kept picture, the server shows them enlarged and fills the margins.
void View::RenderKept(const QRect& box) {
    const auto margins = qtb::MarginRects(fit_, width(), height());
    for (int side = 0; side < qtb::kSides; ++side) {
        const QRect r = box & ToQRect(margins[std::size_t(side)]);
        if (!r.isEmpty()) shm_->Fill(r.x(), r.y(), r.width(), r.height(), desk_[std::size_t(side)]);
    }
    const QRect target = ToQRect(fit_.target);
    const QRect inside = box & target;
    if (inside.isEmpty()) {
        shm_->Flush();
        return;
    }
    const int k = fit_.factor;
    const int left = (inside.left() - target.left()) / k,
              right = (inside.right() - target.left()) / k + 1;
    const int first = (inside.top() - target.top()) / k,
              last = (inside.bottom() - target.top()) / k + 1;
    const Picture from = Source();
    for (int top = first; top < last;) {
        std::uint32_t* out =
            shm_->Begin(left, top, right - left, last - top, qtb::ShmSurface::Into::Kept);
        const std::size_t stride = shm_->Stride();
        for (int y = 0; y < shm_->Rows(); ++y)
            std::memcpy(out + std::size_t(y) * stride,
                        from.pixels + std::size_t(top + y) * from.stride + std::size_t(left),
                        std::size_t(right - left) * 4);
        shm_->Put();
        top += shm_->Rows();
    }
    shm_->Show(inside.x(), inside.y(), inside.width(), inside.height(), target.left(),
               target.top());
    shm_->Flush();
}

// The close request is refused towards Qt and passed on as WM_CLOSE, so the window's own procedure
// decides whether it closes.
bool View::event(QEvent* e) {
    if (e->type() == QEvent::Close) {
        e->ignore();
        owner_->Post(hwnd_, WM_CLOSE, 0, 0);
        return true;
    }
    return QWindow::event(e);
}

// Builds lParam as Windows lays it out: repeat count 1 in the low word, the scan code from bit 16,
// Alt in bit 29, and bit 30 when the key was already down. Scan code 0x1E gives 0x001E0001, and
// 0x401E0001 when repeating. F10 counts as a system key, as it does on Windows.
void View::keyPressEvent(QKeyEvent* e) {
    const bool alt =
        (e->modifiers() & Qt::AltModifier) || e->key() == Qt::Key_Alt || e->key() == Qt::Key_F10;
    LPARAM lp = 1 | LPARAM(e->nativeScanCode() & 0xFF) << 16;
    if (alt) lp |= LPARAM(1) << 29;
    if (e->isAutoRepeat()) lp |= LPARAM(1) << 30;
    owner_->Post(hwnd_, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, VirtualKey(e->key()), lp);
}

void View::keyReleaseEvent(QKeyEvent* e) {
    // Bits 30 and 31 are both set for a release, the key having been down and now going up: scan
    // code 0x1E gives 0xC01E0001.
    LPARAM lp = 1 | LPARAM(e->nativeScanCode() & 0xFF) << 16 | LPARAM(3) << 30;
    owner_->Post(hwnd_, WM_KEYUP, VirtualKey(e->key()), lp);
}

void View::mouseMoveEvent(QMouseEvent* e) {
    owner_->Post(hwnd_, WM_MOUSEMOVE, MouseKeys(e->buttons(), e->modifiers()), Position(e));
}

// Qt's buttons() already includes the button being pressed, so a plain left press carries wParam
// 0x1; on release the button is no longer in it and wParam is 0.
void View::mousePressEvent(QMouseEvent* e) {
    UINT msg;
    switch (e->button()) {
    case Qt::LeftButton:
        msg = WM_LBUTTONDOWN;
        break;
    case Qt::RightButton:
        msg = WM_RBUTTONDOWN;
        break;
    case Qt::MiddleButton:
        msg = WM_MBUTTONDOWN;
        break;
    // All further buttons share one message, and wParam does not tell which it was.
    default:
        msg = kXButtonDown;
        break;
    }
    owner_->Post(hwnd_, msg, MouseKeys(e->buttons(), e->modifiers()), Position(e));
}

void View::mouseReleaseEvent(QMouseEvent* e) {
    UINT msg;
    switch (e->button()) {
    case Qt::LeftButton:
        msg = WM_LBUTTONUP;
        break;
    case Qt::RightButton:
        msg = WM_RBUTTONUP;
        break;
    case Qt::MiddleButton:
        msg = WM_MBUTTONUP;
        break;
    default:
        msg = kXButtonUp;
        break;
    }
    owner_->Post(hwnd_, msg, MouseKeys(e->buttons(), e->modifiers()), Position(e));
}

QtBackend::QtBackend(Presentation presentation) : d_(std::make_unique<Impl>(presentation)) {
    d_->self = this;
}

// Must act before d_ is destroyed, since the members' destructors would otherwise close native
// windows over a lost connection.
QtBackend::~QtBackend() {
    if (d_->gone) d_->Forsake();
}

std::string QtBackend::DisplayName() const {
    if (d_->qtDisplay) return qtb::ScreenName(d_->qtDisplay);
    // Elsewhere one display per session; Wayland's socket name tells compositors apart.
    std::string name = QGuiApplication::platformName().toStdString();
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // The test is for a prefix, so platform names such as wayland-egl match too. A socket
    // wayland-1 gives wayland:wayland-1; an unset or empty variable adds nothing.
    if (name.rfind("wayland", 0) == 0 && wayland && *wayland) name += std::string(":") + wayland;
    return name;
}

int QtBackend::ScreenWidth() const {
    return Primary() ? Primary()->geometry().width() : 1024;
}

int QtBackend::ScreenHeight() const {
    return Primary() ? Primary()->geometry().height() : 768;
}

// Reduces the depth to one of three values: 15 becomes 16, while 24 and 30 become 32.
int QtBackend::ScreenBits() const {
    const int depth = Primary() ? Primary()->depth() : 32;
    return depth <= 8 ? 8 : depth <= 16 ? 16 : 32;
}

// Rounds to the nearest whole rate, so 59.94 gives 60. Having no screen, or a rate outside 1 to
// 1000, also gives 60.
int QtBackend::RefreshHz() const {
    const double hz = Primary() ? Primary()->refreshRate() : 0.0;
    return hz >= 1.0 && hz <= 1000.0 ? int(hz + 0.5) : 60;
}

void QtBackend::EnterExclusive(HWND hwnd, int width, int height, int bits) {
    (void)bits;
    StartScreen(width, height);
    d_->exclusive = true;
    d_->exclusiveHwnd = hwnd;
    if (View* v = d_->Find(hwnd); v && !d_->gone) v->SetContentSize(width, height);
}

// The last picture stays in the window until something else is drawn there.
void QtBackend::LeaveExclusive() {
    d_->exclusive = false;
}

void QtBackend::ShowScreen(const px::XrgbView& screen, const RECT& changed) {
    View* v = d_->Find(d_->exclusiveHwnd);
    if (!v || d_->gone) return;
    RECT r = changed;
    if (v->Content().width() != screen.width || v->Content().height() != screen.height) {
        v->SetContentSize(screen.width, screen.height);
        r = RECT{0, 0, screen.width, screen.height};
    }
    if (IsRectEmpty(&r)) return;
    if (const px::PixelBuffer* raw = Unconverted()) {
        if (raw->Bits() == 8) d_->rawColours.Follow(*raw);
        if (v->ShowRaw(*raw, d_->rawColours.Colours(), r)) return;
    }
    const bool kept = ScreenPicture().View().pixels == screen.pixels;
    if (!kept || !v->ShowsScreen(&ScreenPicture())) {
        v->OwnPicture();
        CopyOpaque(screen, r, v->Content());
    }
    v->ContentChanged(r);
}

void QtBackend::WindowCreated(HWND hwnd) {
    d_->Sync(hwnd);
}

void QtBackend::WindowDestroyed(HWND hwnd) {
    DisplayBackend::WindowDestroyed(hwnd);
    if (hwnd == d_->exclusiveHwnd) d_->exclusiveHwnd = nullptr;
    auto it = d_->views.find(hwnd);
    if (it == d_->views.end()) return;
    if (d_->gone) (void)it->second.release();
    d_->views.erase(it);
}

void QtBackend::WindowChanged(HWND hwnd) {
    d_->Sync(hwnd);
}

void QtBackend::ShowClient(HWND hwnd, const px::XrgbView& client, const RECT& changed) {
    if (d_->exclusive && hwnd == d_->exclusiveHwnd) return;
    View* v = d_->Find(hwnd);
    if (!v || d_->gone) return;
    v->OwnPicture();
    if (v->Content().width() != client.width || v->Content().height() != client.height)
        v->SetContentSize(client.width, client.height);
    if (IsRectEmpty(&changed)) return;
    CopyOpaque(client, changed, v->Content());
    v->ContentChanged(changed);
}

void QtBackend::SetCursorVisible(bool visible) {
    // Recorded even when the display has gone; Place and MessageBox read it later.
    d_->cursorHidden = !visible;
    if (d_->gone) return;
    for (auto& [hwnd, v] : d_->views) {
        if (visible)
            v->unsetCursor();
        else
            v->setCursor(Qt::BlankCursor);
    }
}

// Without an X connection, or once the display has gone, the answer is false and the outputs are
// left as they were.
bool QtBackend::ForeignWindowSize(std::uintptr_t nativeId, int* width, int* height) {
    return d_->x11 && !d_->gone && d_->x11->WindowSize(nativeId, width, height);
}

bool QtBackend::WaitForInput(std::uint64_t deadlineMs) {
    const std::uint64_t now = clk::NowMs();
    // The look right after a frame's wait was made at the end of that wait.
    if (deadlineMs <= now && !d_->gone && d_->JustServed()) return true;
    if (d_->Gone()) return false;
    if (d_->pollDue) {
        d_->pollDue = false;
        d_->Poll();
    }
    if (deadlineMs <= now) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        return true;
    }
    // One pass: it handles what is pending and sleeps only when nothing was.
    if (deadlineMs != std::numeric_limits<std::uint64_t>::max())
        d_->wake.start(int(std::min<std::uint64_t>(deadlineMs - now, INT_MAX)));
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    d_->wake.stop();
    return true;
}

int QtBackend::MessageBox(HWND owner, const std::string& text, const std::string& caption,
                          UINT type) {
    (void)owner;
    // Message boxes are widgets and need a full QApplication. Without one, or without a display,
    // the text goes to stderr and the caller gets IDOK at once.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()) || d_->Gone()) {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
        return IDOK;
    }
    QMessageBox::StandardButtons buttons;
    // The low four bits choose the buttons and the next four the icon: 0x24 is 0x4, Yes and No,
    // with 0x20, the question mark. Unlisted button values give a lone OK.
    switch (type & kMbTypeMask) {
    case kMbOkCancel:
        buttons = QMessageBox::Ok | QMessageBox::Cancel;
        break;
    case kMbYesNoCancel:
        buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
        break;
    case kMbYesNo:
        buttons = QMessageBox::Yes | QMessageBox::No;
        break;
    case kMbRetryCancel:
        buttons = QMessageBox::Retry | QMessageBox::Cancel;
        break;
    default:
        buttons = QMessageBox::Ok;
        break;
    }
    QMessageBox::Icon icon;
    switch (type & kMbIconMask) {
    case kMbIconHand:
        icon = QMessageBox::Critical;
        break;
    case kMbIconQuestion:
        icon = QMessageBox::Question;
        break;
    case MB_ICONEXCLAMATION:
        icon = QMessageBox::Warning;
        break;
    case kMbIconAsterisk:
        icon = QMessageBox::Information;
        break;
    default:
        icon = QMessageBox::NoIcon;
        break;
    }
    QMessageBox box(icon, QString::fromStdString(caption), QString::fromStdString(text), buttons);
    // Above the saver, which stays on top itself.
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    // The override lies on top of the Views' blank cursor, so the box has a visible pointer; it is
    // taken off again after the box closes.
    if (d_->cursorHidden) QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    // A box must not hold up an end that was asked for while it is open.
    d_->openBox = &box;
    // Runs a nested event loop: input to the Views, Poll and the notifier of WakeOnReadable are
    // still handled while the box is open.
    const int answer = box.exec();
    d_->openBox = nullptr;
    if (d_->cursorHidden) QGuiApplication::restoreOverrideCursor();
    switch (answer) {
    case QMessageBox::Cancel:
        return IDCANCEL;
    case QMessageBox::Yes:
        return kIdYes;
    case QMessageBox::No:
        return kIdNo;
    case QMessageBox::Retry:
        return kIdRetry;
    default:
        return IDOK;
    }
}

// Puts the backend in the same state as a lost display, but without calling the onDisplayLost
// callback.
void QtBackend::Abandon() {
    d_->gone = true;
}

void QtBackend::OnForeignWindowGone(std::function<void()> f) {
    d_->onForeignGone = std::move(f);
}

void QtBackend::OnDisplayLost(std::function<void()> f) {
    d_->onDisplayLost = std::move(f);
}

bool QtBackend::DisplayGone() const {
    return d_->gone;
}

// Ends a wait, or an open box, once fd has something to read. A negative fd is ignored, and a
// second call replaces the first notifier. The data is not read here, so the notifier would keep
// firing if its handler did not switch it off.
void QtBackend::WakeOnReadable(int fd) {
    if (fd < 0) return;
    d_->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(d_->notifier.get(), &QSocketNotifier::activated, [this] {
        // One wake is enough: what the loop does next ends the run.
        d_->notifier->setEnabled(false);
        // The message carries nothing; posting it sets posted, so WaitForInput returns to its
        // caller instead of blocking again.
        d_->Post(nullptr, WM_NULL, 0, 0);
        if (d_->openBox) d_->openBox->done(QMessageBox::Cancel);
    });
}

// The View remains owned by the backend, and the pointer is good until WindowDestroyed for that
// hwnd; null if it has no native window.
QWindow* QtBackend::NativeWindow(HWND hwnd) const {
    return d_->Find(hwnd);
}

QImage QtBackend::Shown(HWND hwnd) const {
    View* v = d_->Find(hwnd);
    return v ? v->ShownPicture() : QImage();
}

// Translates a Qt key to a Windows virtual key, or to 0 if it has none here; keyPressEvent and
// keyReleaseEvent post their message even then.
unsigned VirtualKey(int qtKey) {
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9))
        return unsigned(qtKey); // the same codes as the virtual keys
    // The function keys are consecutive in both numberings: F5 gives 0x70 + 4 = 0x74.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24) return 0x70u + unsigned(qtKey - Qt::Key_F1);
    // Built on the first call that gets this far. Several Qt keys can share a code: Qt reports
    // Shift+Tab as Backtab, which must still arrive as Tab, 0x09, and the keypad's Enter is the
    // same key as Return.
    static const std::map<int, unsigned> keys = {
        {Qt::Key_Backspace, 0x08},    {Qt::Key_Tab, 0x09},         {Qt::Key_Backtab, 0x09},
        {Qt::Key_Clear, 0x0C},        {Qt::Key_Return, 0x0D},      {Qt::Key_Enter, 0x0D},
        {Qt::Key_Shift, 0x10},        {Qt::Key_Control, 0x11},     {Qt::Key_Alt, 0x12},
        {Qt::Key_AltGr, 0x12},        {Qt::Key_Pause, 0x13},       {Qt::Key_CapsLock, 0x14},
        {Qt::Key_Escape, 0x1B},       {Qt::Key_Space, 0x20},       {Qt::Key_PageUp, 0x21},
        {Qt::Key_PageDown, 0x22},     {Qt::Key_End, 0x23},         {Qt::Key_Home, 0x24},
        {Qt::Key_Left, 0x25},         {Qt::Key_Up, 0x26},          {Qt::Key_Right, 0x27},
        {Qt::Key_Down, 0x28},         {Qt::Key_Print, 0x2C},       {Qt::Key_Insert, 0x2D},
        {Qt::Key_Delete, 0x2E},       {Qt::Key_Help, 0x2F},        {Qt::Key_Meta, 0x5B},
        {Qt::Key_Super_L, 0x5B},      {Qt::Key_Super_R, 0x5C},     {Qt::Key_Menu, 0x5D},
        {Qt::Key_NumLock, 0x90},      {Qt::Key_ScrollLock, 0x91},  {Qt::Key_Semicolon, 0xBA},
        {Qt::Key_Equal, 0xBB},        {Qt::Key_Plus, 0xBB},        {Qt::Key_Comma, 0xBC},
        {Qt::Key_Minus, 0xBD},        {Qt::Key_Period, 0xBE},      {Qt::Key_Slash, 0xBF},
        {Qt::Key_QuoteLeft, 0xC0},    {Qt::Key_BracketLeft, 0xDB}, {Qt::Key_Backslash, 0xDC},
        {Qt::Key_BracketRight, 0xDD}, {Qt::Key_Apostrophe, 0xDE},
    };
    auto it = keys.find(qtKey);
    return it == keys.end() ? 0u : it->second;
}

} // namespace backend
