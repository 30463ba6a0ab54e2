// ShmSurfaceTest.h - a fixture of an Xvfb of its own, our X11 connection to it and a
// shared-memory surface on its window, for the tests of the pictures that go to the server.
// Include it after gtest, as TestXServer.h.
#pragma once

#include "platform/backends/qt/X11.h"
#include "tests/support/TestXServer.h"

#include <memory>

namespace test {

template <int Width, int Height> class ShmSurfaceTest : public testing::Test {
  protected:
    void SetUp() override {
        if (!TestXServer::Available()) GTEST_SKIP() << "no Xvfb";
        screen = std::make_unique<TestXServer>(Width, Height, 24);
        ASSERT_TRUE(screen->Up());
        x11 = qtb::X11Connection::Open();
        ASSERT_TRUE(x11);
        s = x11->Surface(screen->Window());
        ASSERT_TRUE(s && s->Resize(Width, Height));
    }
    // Returns once the server has done what our connection sent: a round trip on it.
    void Settle() {
        int w = 0, h = 0;
        (void)x11->WindowSize(screen->Window(), &w, &h);
    }
    std::unique_ptr<TestXServer> screen;
    std::unique_ptr<qtb::X11Connection> x11;
    std::unique_ptr<qtb::ShmSurface> s;
};

} // namespace test
