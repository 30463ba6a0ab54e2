// PlayerWindow.h - the player's Qt window: the session's screen (grey desk, paper, hand) scaled
// into the window, play and pause (space), a stroke forward and back (right and left), a scrub
// bar over the commands (Home and End), the speed dial (+ and -), the hand (H), the display mode
// and a status line; Escape or Q closes it.
//
// The session runs inside the window's event loop: while it plays, each presented frame waits
// (with the window's events served) until the play clock, the live pace times the speed, reaches
// the frame's moment. What the user asks for meanwhile is only noted; a step, a seek or other
// settings abandon the run in hand and are done once it has returned. So while a drawing plays or
// is paused inside a stroke, the caller of the event loop waits below the window's own loop.
#pragma once

#include "player/Session.h"

#include <QElapsedTimer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSlider;
class QTimer;

namespace player {

class Canvas;

class PlayerWindow : public QWidget {
    Q_OBJECT

  public:
    // `bytes` of `name`, or `readError` when the file could not be read; played with `settings`.
    PlayerWindow(const std::string& name, std::string bytes, const std::string& readError,
                 const Settings& settings = Settings{});
    ~PlayerWindow() override;

    // The speed dial's values: 0 is as fast as possible.
    static constexpr double kSpeeds[] = {0.25, 0.5, 1, 2, 4, 8, 16, 0};

    void TogglePlay();
    void Step(int direction);
    void SeekCommand(int command);
    void SetSpeed(double speed);
    void SetHand(bool shown);
    void SetMode(const rdr::Mode& mode);
    bool Playing() const { return playing_; }
    const Session* CurrentSession() const { return session_.get(); }
    // The status line as shown.
    QString Status() const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Pending {
        enum Kind { Seek, Forward, Back, Change } kind;
        int command = 0; // Seek: where; Forward and Back: how many strokes

        Settings settings;
    };

    void Ask(const Pending& pending);
    void Drive();
    bool OnFrame(const rdr::Frame& frame);
    double PlayClock() const;
    void Anchor(std::uint64_t ms);
    void ShowState();

    std::string name_;
    std::unique_ptr<Session> session_;
    Canvas* canvas_ = nullptr;
    QLabel* message_ = nullptr;
    QLabel* status_ = nullptr;
    QSlider* scrub_ = nullptr;
    QPushButton* play_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* mode_ = nullptr;
    QCheckBox* hand_ = nullptr;
    QTimer* wake_ = nullptr;

    bool playing_ = false;
    double speedFactor_ = 1;
    std::uint64_t anchorMs_ = 0;
    QElapsedTimer anchorWall_;
    QElapsedTimer sinceEvents_, sinceShown_;
    std::optional<Pending> pending_;
    bool driving_ = false;
    bool abandon_ = false;
    bool closing_ = false;
};

} // namespace player
