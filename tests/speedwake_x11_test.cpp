// The ring of shared-memory pictures on an Xvfb of its own: a picture is written again only once
// the server has read what was put from it, also when the server is held up for a while and
// only some puts ask it to tell when it is done.
#include "platform/backends/qt/X11.h"

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) would rename its names.
#include "tests/support/ShmSurfaceTest.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int kWidth = 400, kHeight = 120;
constexpr int kBoxW = 30, kBoxH = 25;

std::uint32_t Colour(int box) {
    return 0x102030u + std::uint32_t(box) * 0x050301u;
}

class SpeedWakeX11Test : public test::ShmSurfaceTest<kWidth, kHeight> {
  protected:
    // Where box i goes: two rows of 5 boxes, which fit the kept picture of half the window's
    // size.
    static constexpr int kPlaces = 10;
    static int Left(int i) { return (i % 5) * (kBoxW + 8); }
    static int Top(int i) { return ((i / 5) % 2) * (kBoxH + 4); }
    // Boxes first to last - 1, each of its own colour, one put each, into the window or the
    // kept picture. Later boxes cover earlier ones in the same place.
    void PutBoxes(int first, int last, qtb::ShmSurface::Into into) {
        for (int i = first; i < last; ++i) {
            std::uint32_t* p = s->Begin(Left(i), Top(i), kBoxW, kBoxH, into);
            ASSERT_EQ(s->Rows(), kBoxH);
            for (int row = 0; row < kBoxH; ++row)
                std::fill_n(p + std::size_t(row) * s->Stride(), kBoxW, Colour(i));
            s->Put();
        }
    }
    // How many pixels of the last `count` boxes' places, shown enlarged k times, differ from
    // the colour of the last box there.
    int Wrong(int count, int k = 1) {
        int wrong = 0;
        for (int i = std::max(0, count - kPlaces); i < count; ++i) {
            const int x = Left(i), y = Top(i);
            for (int row = y * k; row < (y + kBoxH) * k; ++row) {
                const std::vector<unsigned long> pixels = screen->Row(row);
                for (int col = x * k; col < (x + kBoxW) * k; ++col)
                    if (pixels[std::size_t(col)] != Colour(i)) ++wrong;
            }
        }
        return wrong;
    }
};

TEST_F(SpeedWakeX11Test, PicturesAreWrittenAgainOnlyOnceTheServerHasReadThem) {
    // Two puts the server has done (one of them asked for word of it, which is then on its way),
    // then more puts than the ring has pictures while another client holds the server: it reads
    // none of them until it lets go, so a picture written again too soon (taken for done by an
    // earlier put's word, or not waited for) would show a later box's colour in an earlier
    // box. Into the window, and into a kept picture shown enlarged.
    const int count = 3 * qtb::ShmSurface::kPictures + 1;
    for (int k : {1, 2}) {
        const qtb::ShmSurface::Into into =
            k == 1 ? qtb::ShmSurface::Into::Window : qtb::ShmSurface::Into::Kept;
        if (k == 2 && !s->KeepPicture(kWidth / 2, kHeight / 2, 2)) continue;
        PutBoxes(0, 2, into);
        Settle();
        Display* other = XOpenDisplay(nullptr);
        ASSERT_NE(other, nullptr);
        XGrabServer(other);
        XSync(other, False);
        std::thread release([other] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            XUngrabServer(other);
            XFlush(other);
        });
        PutBoxes(2, count, into);
        release.join();
        if (k == 2) s->Show(0, 0, kWidth, kHeight, 0, 0);
        s->Flush();
        Settle();
        EXPECT_EQ(Wrong(count, k), 0) << k;
        XCloseDisplay(other);
    }
}

TEST_F(SpeedWakeX11Test, LongRunsOfPutsAllArrive) {
    // Many frames in a row, the way a drawing sends them: every box ends with its own colour,
    // also the ones whose puts asked for no word of being done.
    const int count = 36;
    for (int round = 0; round < 3; ++round) {
        PutBoxes(0, count, qtb::ShmSurface::Into::Window);
        Settle();
        EXPECT_EQ(Wrong(count), 0) << round;
    }
}

} // namespace
