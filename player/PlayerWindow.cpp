// PlayerWindow.cpp - the window, its controls and the loop that paces the session.
#include "player/PlayerWindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstdio>

namespace player {
namespace {

// The wake-up of a frame that waits for the play clock, and of the screen's repaint.
constexpr int kWakeMs = 10;
// As fast as possible, the window's events are still served this often, and the screen shown.
constexpr qint64 kEventsEveryMs = 30;
constexpr qint64 kShowEveryMs = 15;
// At most this many of the warnings are listed; the rest are counted.
constexpr std::size_t kMaxWarningsShown = 12;

struct ModeChoice {
    const char* caption;
    rdr::Mode mode;
};
constexpr ModeChoice kModes[] = {
    {"640 x 480, 256 colours", {640, 480, 8}}, {"800 x 600, 256 colours", {800, 600, 8}},
    {"800 x 600, 16 bits", {800, 600, 16}},    {"1024 x 768, 16 bits", {1024, 768, 16}},
    {"1280 x 720, 32 bits", {1280, 720, 32}},  {"1920 x 1080, 32 bits", {1920, 1080, 32}},
};

QString Clock(std::uint64_t ms) {
    char text[32];
    std::snprintf(text, sizeof text, "%llu:%02llu.%01llu", (unsigned long long)(ms / 60000),
                  (unsigned long long)(ms / 1000 % 60), (unsigned long long)(ms / 100 % 10));
    return text;
}

QString SpeedText(double speed) {
    return speed == 0 ? QStringLiteral("as fast as possible") : QString::number(speed) + "x";
}

} // namespace

// The session's screen, scaled into the widget with its proportions kept, on black.
class Canvas : public QWidget {
  public:
    explicit Canvas(QWidget* parent) : QWidget(parent) {
        setMinimumSize(320, 240);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    void Show(const rdr::Picture* picture) {
        picture_ = picture;
        update();
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Qt::black);
        if (!picture_ || picture_->width <= 0 || picture_->height <= 0) return;
        const QImage image(reinterpret_cast<const uchar*>(picture_->pixels.data()), picture_->width,
                           picture_->height, picture_->width * 4, QImage::Format_RGB32);
        QSize size = image.size().scaled(this->size(), Qt::KeepAspectRatio);
        const QRect target((width() - size.width()) / 2, (height() - size.height()) / 2,
                           size.width(), size.height());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(target, image);
    }

  private:
    const rdr::Picture* picture_ = nullptr;
};

PlayerWindow::PlayerWindow(const std::string& name, std::string bytes, const std::string& readError,
                           const Settings& settings)
    : name_(name) {
    setWindowTitle(QString::fromStdString(name + " - Vellium"));
    auto* layout = new QVBoxLayout(this);
    message_ = new QLabel(this);
    message_->setWordWrap(true);
    message_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    message_->setStyleSheet("QLabel { background: #fff4d6; color: #5a3b00; padding: 6px; }");
    message_->setObjectName("message");
    layout->addWidget(message_);
    canvas_ = new Canvas(this);
    layout->addWidget(canvas_, 1);
    scrub_ = new QSlider(Qt::Horizontal, this);
    scrub_->setObjectName("scrub");
    scrub_->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(scrub_);

    auto* controls = new QHBoxLayout;
    auto* back = new QPushButton(QStringLiteral("\u25C0 Back"), this);
    play_ = new QPushButton(this);
    auto* forward = new QPushButton(QStringLiteral("Forward \u25B6"), this);
    back->setToolTip("One stroke back (Left)");
    play_->setToolTip("Play or pause (Space)");
    forward->setToolTip("One stroke forward (Right)");
    for (QPushButton* b : {back, play_, forward}) {
        b->setFocusPolicy(Qt::NoFocus);
        controls->addWidget(b);
    }
    controls->addSpacing(12);
    controls->addWidget(new QLabel("Speed", this));
    speed_ = new QComboBox(this);
    speed_->setObjectName("speed");
    for (const double s : kSpeeds)
        speed_->addItem(SpeedText(s), s);
    speed_->setCurrentIndex(2);
    speed_->setFocusPolicy(Qt::NoFocus);
    controls->addWidget(speed_);
    hand_ = new QCheckBox("Hand", this);
    hand_->setChecked(settings.showHand);
    hand_->setFocusPolicy(Qt::NoFocus);
    controls->addWidget(hand_);
    controls->addWidget(new QLabel("Display mode", this));
    mode_ = new QComboBox(this);
    for (const ModeChoice& m : kModes)
        mode_->addItem(m.caption);
    mode_->setFocusPolicy(Qt::NoFocus);
    controls->addWidget(mode_);
    controls->addStretch(1);
    layout->addLayout(controls);
    status_ = new QLabel(this);
    status_->setObjectName("status");
    layout->addWidget(status_);

    connect(back, &QPushButton::clicked, this, [this] { Step(-1); });
    connect(forward, &QPushButton::clicked, this, [this] { Step(+1); });
    connect(play_, &QPushButton::clicked, this, [this] { TogglePlay(); });
    connect(scrub_, &QSlider::valueChanged, this, [this](int v) {
        if (session_ && v != session_->CommandsDone()) SeekCommand(v);
    });
    connect(speed_, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetSpeed(speed_->itemData(i).toDouble()); });
    connect(hand_, &QCheckBox::toggled, this, [this](bool on) { SetHand(on); });
    connect(mode_, &QComboBox::currentIndexChanged, this,
            [this](int i) { SetMode(kModes[std::size_t(std::clamp(i, 0, 5))].mode); });
    wake_ = new QTimer(this);
    wake_->setInterval(kWakeMs);
    wake_->start();
    qApp->installEventFilter(this);
    setFocusPolicy(Qt::StrongFocus);

    QString text;
    if (!readError.empty()) {
        text = QString::fromStdString(readError);
    } else {
        session_ = std::make_unique<Session>(std::move(bytes), settings);
        if (!session_->Problem().empty())
            text = QString::fromStdString(name + " cannot be played: " + session_->Problem());
        const std::vector<std::string>& warnings = session_->Warnings();
        if (!warnings.empty()) {
            if (!text.isEmpty()) text += "\n";
            text += QString::fromStdString(name + ": what the player makes of this file:");
            for (std::size_t i = 0; i < std::min(warnings.size(), kMaxWarningsShown); ++i)
                text += "\n  " + QString::fromStdString(warnings[i]);
            if (warnings.size() > kMaxWarningsShown)
                text += QString("\n  and %1 more").arg(warnings.size() - kMaxWarningsShown);
        }
    }
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    const bool playable = session_ && session_->Problem().empty();
    for (QWidget* w :
         std::initializer_list<QWidget*>{back, play_, forward, scrub_, speed_, hand_, mode_})
        w->setEnabled(playable);
    if (playable) {
        scrub_->setRange(0, session_->Commands());
        canvas_->Show(&session_->Screen());
    }
    resize(820, 700);
    ShowState();
}

PlayerWindow::~PlayerWindow() {
    qApp->removeEventFilter(this);
}

double PlayerWindow::PlayClock() const {
    return double(anchorMs_) + double(anchorWall_.elapsed()) * speedFactor_;
}

void PlayerWindow::Anchor(std::uint64_t ms) {
    anchorMs_ = ms;
    anchorWall_.restart();
}

void PlayerWindow::TogglePlay() {
    if (!session_ || !session_->Problem().empty()) return;
    playing_ = !playing_;
    if (playing_ && session_->Finished() && !driving_) {
        // Played again from the start.
        pending_ = Pending{Pending::Seek, 0, {}};
    }
    Anchor(session_->Ms());
    ShowState();
    if (!driving_) QTimer::singleShot(0, this, [this] { Drive(); });
}

void PlayerWindow::Ask(const Pending& pending) {
    if (!session_ || !session_->Problem().empty()) return;
    // Steps asked for faster than they are made add up.
    const bool step = pending.kind == Pending::Forward || pending.kind == Pending::Back;
    if (step && pending_ && pending_->kind == pending.kind)
        pending_->command += pending.command;
    else
        pending_ = pending;
    abandon_ = driving_;
    if (!driving_) QTimer::singleShot(0, this, [this] { Drive(); });
}

void PlayerWindow::Step(int direction) {
    // A step shows one stroke and holds there.
    playing_ = false;
    Ask(Pending{direction > 0 ? Pending::Forward : Pending::Back, 1, {}});
}

void PlayerWindow::SeekCommand(int command) {
    Ask(Pending{Pending::Seek, command, {}});
}

void PlayerWindow::SetSpeed(double speed) {
    if (session_) Anchor(session_->Ms());
    speedFactor_ = speed;
    const int index =
        int(std::find(std::begin(kSpeeds), std::end(kSpeeds), speed) - std::begin(kSpeeds));
    if (index < int(std::size(kSpeeds)) && speed_->currentIndex() != index)
        speed_->setCurrentIndex(index);
    ShowState();
}

void PlayerWindow::SetHand(bool shown) {
    if (!session_) return;
    Settings s = pending_ && pending_->kind == Pending::Change ? pending_->settings
                                                               : session_->CurrentSettings();
    s.showHand = shown;
    Ask(Pending{Pending::Change, 0, s});
}

void PlayerWindow::SetMode(const rdr::Mode& mode) {
    if (!session_) return;
    Settings s = pending_ && pending_->kind == Pending::Change ? pending_->settings
                                                               : session_->CurrentSettings();
    s.mode = mode;
    Ask(Pending{Pending::Change, 0, s});
}

// The session's calls run here, never from inside a frame: what comes in meanwhile waits in
// pending_, and the run in hand is abandoned for it.
void PlayerWindow::Drive() {
    if (driving_ || !session_) return;
    driving_ = true;
    const Session::FrameHook hook = [this](const rdr::Frame& f) { return OnFrame(f); };
    while (!closing_) {
        if (pending_) {
            const Pending p = *pending_;
            pending_.reset();
            abandon_ = false;
            switch (p.kind) {
            case Pending::Seek:
                session_->RunTo(p.command);
                break;
            case Pending::Forward:
                session_->SeekStroke(session_->StrokesDone() + p.command);
                break;
            case Pending::Back:
                session_->StepBack();
                if (p.command > 1) session_->SeekStroke(session_->StrokesDone() - (p.command - 1));
                break;
            case Pending::Change:
                session_->Change(p.settings);
                canvas_->Show(&session_->Screen());
                break;
            }
            Anchor(session_->Ms());
            ShowState();
            continue;
        }
        if (!playing_ || session_->Finished()) break;
        Anchor(session_->Ms());
        sinceEvents_.restart();
        sinceShown_.restart();
        session_->Play(hook);
        if (!pending_ && !closing_) break;
    }
    if (session_->Finished()) playing_ = false;
    driving_ = false;
    ShowState();
    if (closing_) qApp->quit();
}

bool PlayerWindow::OnFrame(const rdr::Frame& frame) {
    const auto due = [&] {
        return playing_ && (speedFactor_ == 0 || PlayClock() >= double(frame.ms));
    };
    // A frame that waits is shown; of frames that come faster than the screen shows them, one
    // in a refresh.
    if (!due() || sinceShown_.elapsed() >= kShowEveryMs) {
        session_->Update();
        canvas_->update();
        ShowState();
        sinceShown_.restart();
    }
    while (!due()) {
        if (abandon_ || closing_) return false;
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
        sinceEvents_.restart();
    }
    if (sinceEvents_.elapsed() >= kEventsEveryMs) {
        QApplication::processEvents(QEventLoop::AllEvents);
        sinceEvents_.restart();
    }
    return !abandon_ && !closing_;
}

QString PlayerWindow::Status() const {
    return status_->text();
}

void PlayerWindow::ShowState() {
    play_->setText(playing_ ? QStringLiteral("Pause") : QStringLiteral("\u25B6 Play"));
    if (!session_ || !session_->Problem().empty()) {
        status_->setText(session_ ? "cannot be played" : "no drawing");
        setWindowTitle(QString::fromStdString(name_) + " - cannot be played - Vellium");
        return;
    }
    const Session& s = *session_;
    const Pen& pen = s.CurrentPen();
    const rdr::Mode& m = s.CurrentSettings().mode;
    char colour[16];
    std::snprintf(colour, sizeof colour, "#%06X", unsigned(pen.colour & 0xFFFFFF));
    status_->setText(QString("stroke %1 of %2  \u00B7  %3  \u00B7  brush %4, pen %5, colour %6  "
                             "\u00B7  %7  \u00B7  %8x%9x%10%11")
                         .arg(s.StrokesDone())
                         .arg(s.Strokes())
                         .arg(Clock(s.Ms()))
                         .arg(QString::fromStdString(BrushName(pen.brush)))
                         .arg(pen.size)
                         .arg(colour)
                         .arg(SpeedText(speedFactor_))
                         .arg(m.width)
                         .arg(m.height)
                         .arg(m.bits)
                         .arg(s.Finished() ? "  \u00B7  finished" : ""));
    const QSignalBlocker quiet(scrub_);
    scrub_->setValue(s.CommandsDone());
    // The title tells the stroke too (a window list shows it), changed only when it changes.
    const QString title =
        QString::fromStdString(name_) +
        QString(" - stroke %1 of %2 - Vellium").arg(s.StrokesDone()).arg(s.Strokes());
    if (windowTitle() != title) setWindowTitle(title);
}

bool PlayerWindow::eventFilter(QObject* watched, QEvent* event) {
    const auto* widget = qobject_cast<QWidget*>(watched);
    if (event->type() == QEvent::KeyPress && widget && widget->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
        case Qt::Key_Space:
            TogglePlay();
            return true;
        case Qt::Key_Right:
            Step(+1);
            return true;
        case Qt::Key_Left:
            Step(-1);
            return true;
        case Qt::Key_H:
            hand_->toggle();
            return true;
        case Qt::Key_Home:
            SeekCommand(0);
            return true;
        case Qt::Key_End:
            if (session_) SeekCommand(session_->Commands());
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Q:
            close();
            return true;
        case Qt::Key_Plus:
        case Qt::Key_Minus: {
            const int i = std::clamp(speed_->currentIndex() + (key->key() == Qt::Key_Plus ? 1 : -1),
                                     0, int(std::size(kSpeeds)) - 1);
            speed_->setCurrentIndex(i);
            return true;
        }
        default:
            break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PlayerWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    abandon_ = true;
    if (!driving_) qApp->quit();
    event->accept();
}

} // namespace player
