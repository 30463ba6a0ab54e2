// The player window on Qt's offscreen platform: keys step and play the session, the scrub bar
// seeks, other settings keep the position while playing, and a file that cannot be read or is
// damaged opens with its message.
#include "player/PlayerWindow.h"
#include "tools/Replay.h"

#include "tests/support/TempDir.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

std::string Drawing(const char* name) {
    return test::ReadFile(std::string(VELLIUM_SOURCE_DIR) + "/data/" + name);
}

// One for the process, never destroyed: Qt's teardown at exit would outlive what it uses.
QApplication& App() {
    static int argc = 1;
    static char name[] = "player_window_test";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return *app;
}

// What rdr render --at shows at the session's moment.
std::vector<std::uint32_t> At(const std::string& bytes, const player::Session& s) {
    rdr::ReplayOptions o;
    o.mode = s.CurrentSettings().mode;
    o.showHand = s.CurrentSettings().showHand;
    return rdr::ReplayAt(bytes, o, s.Ms()).screen.pixels;
}

// Serves the window's events until `done` holds or `ms` have passed; answers `done`.
template <typename F> bool WaitFor(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

class PlayerWindowTest : public testing::Test {
  protected:
    void SetUp() override { App(); }
};

TEST_F(PlayerWindowTest, KeysStepAndPlayTheDrawing) {
    const std::string bytes = Drawing("cat.rdr");
    player::PlayerWindow w("cat.rdr", bytes, "");
    w.show();
    const player::Session& s = *w.CurrentSession();
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(&w, Qt::Key_Right);
    EXPECT_TRUE(WaitFor([&] { return s.StrokesDone() == 3; })) << s.StrokesDone();
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_TRUE(WaitFor([&] { return s.StrokesDone() == 2; })) << s.StrokesDone();
    EXPECT_TRUE(w.Status().startsWith(QString("stroke 2 of %1").arg(s.Strokes())))
        << w.Status().toStdString();
    EXPECT_EQ(s.Screen().pixels, At(bytes, s));

    // As fast as possible to the end, with the window's events served on the way.
    w.SetSpeed(0);
    QTest::keyClick(&w, Qt::Key_Space);
    EXPECT_TRUE(w.Playing());
    EXPECT_TRUE(WaitFor([&] { return s.Finished(); }, 20000));
    EXPECT_TRUE(WaitFor([&] { return !w.Playing(); }));
    EXPECT_TRUE(w.Status().contains("finished")) << w.Status().toStdString();
    EXPECT_EQ(s.Screen().pixels, rdr::Replay(bytes, {}).screen.pixels);
    // Home and End go to the start and the end; back from the end is the last stroke.
    QTest::keyClick(&w, Qt::Key_Home);
    EXPECT_TRUE(WaitFor([&] { return s.CommandsDone() == 0; })) << s.CommandsDone();
    QTest::keyClick(&w, Qt::Key_End);
    EXPECT_TRUE(WaitFor([&] { return s.Finished(); }));
    QTest::keyClick(&w, Qt::Key_Left);
    EXPECT_TRUE(WaitFor([&] { return s.StrokesDone() == s.Strokes() - 1; })) << s.StrokesDone();
}

TEST_F(PlayerWindowTest, TheScrubBarSeeksAndSettingsKeepThePosition) {
    const std::string bytes = Drawing("cat.rdr");
    player::PlayerWindow w("cat.rdr", bytes, "");
    w.show();
    const player::Session& s = *w.CurrentSession();
    auto* scrub = w.findChild<QSlider*>("scrub");
    ASSERT_NE(scrub, nullptr);
    EXPECT_EQ(scrub->maximum(), s.Commands());
    scrub->setValue(s.Commands() / 2);
    EXPECT_TRUE(WaitFor([&] { return s.CommandsDone() >= s.Commands() / 2; }));
    EXPECT_EQ(s.Screen().pixels, At(bytes, s));
    scrub->setValue(10);
    EXPECT_TRUE(WaitFor([&] { return s.CommandsDone() < s.Commands() / 2; }));
    EXPECT_GE(s.CommandsDone(), 10);
    EXPECT_EQ(s.Screen().pixels, At(bytes, s));

    // While it plays at 8x (the window's own loop runs it, so what happens meanwhile comes
    // from timers): the hand hidden and another mode from where it stood, then paused.
    int before = -1, paused = -1, later = -1;
    bool playingAfterChange = false, pausedByKey = false;
    QTimer::singleShot(300, &w, [&] {
        before = s.CommandsDone();
        QTest::keyClick(&w, Qt::Key_H);
        w.SetMode(rdr::Mode{800, 600, 16});
    });
    QTimer::singleShot(900, &w, [&] {
        playingAfterChange = w.Playing();
        QTest::keyClick(&w, Qt::Key_Space);
        pausedByKey = !w.Playing();
    });
    QTimer::singleShot(1000, &w, [&] { paused = s.CommandsDone(); });
    QTimer::singleShot(1400, &w, [&] {
        later = s.CommandsDone();
        w.close();
    });
    // Not so fast that the rest, with the hand hidden only its ticks, ends before the checks.
    w.SetSpeed(8);
    w.TogglePlay();
    EXPECT_TRUE(WaitFor([&] { return later >= 0 && !w.isVisible(); }, 10000));
    EXPECT_GT(before, 10);
    EXPECT_EQ(s.CurrentSettings().mode.width, 800);
    EXPECT_FALSE(s.CurrentSettings().showHand);
    EXPECT_GE(paused, before);
    EXPECT_TRUE(playingAfterChange);
    EXPECT_TRUE(pausedByKey);
    EXPECT_EQ(later, paused);
    EXPECT_EQ(s.Screen().width, 800);
}

TEST_F(PlayerWindowTest, AFileThatCannotBeReadOrIsDamagedOpensWithItsMessage) {
    {
        player::PlayerWindow w("gone.rdr", "",
                               "gone.rdr cannot be read: No such file or directory");
        w.show();
        auto* message = w.findChild<QLabel*>("message");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().contains("No such file")) << message->text().toStdString();
        EXPECT_EQ(w.CurrentSession(), nullptr);
        for (const auto key : {Qt::Key_Space, Qt::Key_Right, Qt::Key_Left, Qt::Key_H})
            QTest::keyClick(&w, key);
        QTest::qWait(50);
        EXPECT_FALSE(w.Playing());
    }
    {
        std::string cut = Drawing("cat.rdr");
        cut.resize(20001);
        player::PlayerWindow w("cut.rdr", cut, "");
        w.show();
        auto* message = w.findChild<QLabel*>("message");
        ASSERT_NE(message, nullptr);
        EXPECT_TRUE(message->isVisible());
        EXPECT_TRUE(message->text().contains("offset")) << message->text().toStdString();
        QTest::keyClick(&w, Qt::Key_Right);
        EXPECT_TRUE(WaitFor([&] { return w.CurrentSession()->StrokesDone() == 1; }))
            << w.CurrentSession()->StrokesDone();
    }
}

} // namespace
