// Frames put into an X window through shared memory, on an Xvfb of its own: what reaches the
// window after frames that each send one rectangle from alternating pictures, a window that
// goes away, a server that dies, and screens the pictures do not fit.
#include "platform/backends/qt/X11.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would rename its names.
#include "tests/support/TestXServer.h"

#include <memory>

namespace {

void Fill(qtb::ShmSurface& s, std::uint32_t* p, int x0, int y0, int x1, int y1, std::uint32_t c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            p[std::size_t(y) * s.Stride() + std::size_t(x)] = c;
}

// Returns once the server has done what our connection sent: a round trip on it.
void Settle(qtb::X11Connection& x11, unsigned long window) {
    int w = 0, h = 0;
    (void)x11.WindowSize(window, &w, &h);
}

class SpeedX11ShmTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!test::TestXServer::Available()) GTEST_SKIP() << "no Xvfb";
    }
    // A 24-bit server and a 320 x 240 surface on a window of it, through our own connection.
    void Start() {
        server = std::make_unique<test::TestXServer>(320, 240, 24);
        ASSERT_TRUE(server->Up());
        x11 = qtb::X11Connection::Open();
        ASSERT_TRUE(x11);
        s = x11->Surface(server->Window());
        ASSERT_TRUE(s && s->Resize(320, 240));
    }
    std::unique_ptr<test::TestXServer> server;
    std::unique_ptr<qtb::X11Connection> x11;
    std::unique_ptr<qtb::ShmSurface> s;
};

TEST_F(SpeedX11ShmTest, EachFrameSendsOnlyItsRectangleFromEitherPicture) {
    ASSERT_NO_FATAL_FAILURE(Start());
    // Frame 1 everywhere; then frames of one rectangle each, so each picture holds stale pixels
    // outside what it sends.
    Fill(*s, s->Begin(0, 0, 320, 240), 0, 0, 320, 240, 0xFF0000);
    s->Put();
    struct Frame {
        int x0, y0, x1, y1;
        std::uint32_t colour;
    };
    const Frame frames[] = {{10, 10, 50, 40, 0x0000FF},
                            {100, 100, 140, 130, 0x00FF00},
                            {200, 20, 260, 60, 0x123456},
                            {12, 12, 20, 20, 0xABCDEF}};
    for (const Frame& f : frames) {
        Fill(*s, s->Begin(f.x0, f.y0, f.x1 - f.x0, f.y1 - f.y0), 0, 0, f.x1 - f.x0, f.y1 - f.y0,
             f.colour);
        s->Put();
    }
    Settle(*x11, server->Window());
    struct Probe {
        int x, y;
        unsigned long colour;
    };
    const Probe probes[] = {{0, 0, 0xFF0000},     {10, 10, 0x0000FF},   {49, 39, 0x0000FF},
                            {50, 40, 0xFF0000},   {15, 15, 0xABCDEF},   {100, 100, 0x00FF00},
                            {139, 129, 0x00FF00}, {140, 130, 0xFF0000}, {230, 40, 0x123456},
                            {319, 239, 0xFF0000}, {300, 200, 0xFF0000}};
    for (const Probe& p : probes)
        EXPECT_EQ(server->At(p.x, p.y), p.colour) << p.x << "," << p.y;
}

TEST_F(SpeedX11ShmTest, ManyFramesInARowNeitherHangNorLoseTheLast) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int i = 0; i < 500; ++i) {
        Fill(*s, s->Begin(0, 0, 320, 240), 0, 0, 320, 240, std::uint32_t(i));
        s->Put();
    }
    Settle(*x11, server->Window());
    EXPECT_EQ(server->At(160, 120), 499u);
}

TEST_F(SpeedX11ShmTest, AWindowThatWentAwayOrANewSizeIsNoFault) {
    ASSERT_NO_FATAL_FAILURE(Start());
    ASSERT_TRUE(s->Resize(100, 50));
    EXPECT_EQ(s->Width(), 100);
    Fill(*s, s->Begin(0, 0, 100, 50), 0, 0, 100, 50, 0x00FF00);
    EXPECT_GE(s->Stride(), 100u);
    s->Put();
    Settle(*x11, server->Window());
    EXPECT_EQ(server->At(99, 49), 0x00FF00u);
    EXPECT_EQ(server->At(100, 50), 0u);
    server->DestroyWindow();
    // The puts fail in the server; no completion comes for them, and none is waited for forever.
    for (int i = 0; i < 4; ++i) {
        Fill(*s, s->Begin(0, 0, 100, 50), 0, 0, 100, 50, 0);
        s->Put();
    }
    EXPECT_TRUE(s->Alive());
    int w = 0, h = 0;
    EXPECT_FALSE(x11->WindowSize(server->Window(), &w, &h));
}

TEST_F(SpeedX11ShmTest, AServerThatDiesLeavesTheProcessRunning) {
    ASSERT_NO_FATAL_FAILURE(Start());
    Fill(*s, s->Begin(0, 0, 320, 240), 0, 0, 320, 240, 1);
    s->Put();
    server->Kill();
    for (int i = 0; i < 50 && s->Alive(); ++i)
        usleep(10000);
    EXPECT_FALSE(s->Alive());
    EXPECT_FALSE(x11->Alive());
    int w = 0, h = 0;
    EXPECT_FALSE(x11->WindowSize(server->Window(), &w, &h));
    EXPECT_EQ(x11->MonitorPower(), qtb::X11Connection::Power::Unknown);
    EXPECT_FALSE(s->Resize(10, 10));
    s.reset(); // lets go of the memory without talking to the server
    x11.reset();
}

TEST_F(SpeedX11ShmTest, OnlyScreensOf24BitsTakeThePictures) {
    const struct {
        int depth;
        bool taken;
    } cases[] = {{24, true}, {16, false}, {8, false}};
    for (const auto& c : cases) {
        test::TestXServer screen(320, 240, c.depth);
        ASSERT_TRUE(screen.Up()) << c.depth;
        auto connection = qtb::X11Connection::Open();
        ASSERT_TRUE(connection);
        EXPECT_EQ(connection->Surface(screen.Window()) != nullptr, c.taken) << c.depth;
    }
}

} // namespace
