// SurfaceRig.h - helpers for the display-surface tests: a palette whose indices differ from its
// colours, the debug log as text, bitmaps made on the spot, test hand images and the front
// surface as a picture.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Pixels.h"
#include "tests/support/Png.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

class CSurfaces;

namespace test {

// Names the cases of a test over display depths "8bit", "16bit" and so on.
std::string DepthName(const ::testing::TestParamInfo<int>& param);

// Entry i is the grey 255 - i: white is index 0 and black index 255, so a test can tell a
// palette index from a colour.
LOGPALETTE ReverseGreyPalette();

// Switches the debug log on into a temporary data folder, for the lifetime of the object.
// Make it after the stage (whose reset clears the data folder) and end it before.
class LogCapture {
  public:
    LogCapture();
    // Switches the log off, so that teardown after it writes nowhere.
    ~LogCapture();
    // What was logged so far, with the file's CR LF turned back into LF.
    std::string Text() const;

  private:
    TempDir dir_;
};

// An 8-bit picture with a grey ramp palette of its own (entry i is grey i), filled by
// grey(x, y) (0..255), as a bitmap file written into `dir`.
std::string WriteGreyBitmap(const TempDir& dir, const std::string& name, int width, int height,
                            const std::function<int(int, int)>& grey);

// Gives both hand sets of an initialised surface manager images made here instead of the
// artwork: each is white (transparent) but for a grey block from its hotspot to 10 pixels inside
// its bottom-right corner, with a black pixel on the hotspot. The block's grey tells the images
// apart: 64, 96 for the pencil set (raised, touching), 128, 160 for the finger set.
void InstallTestHands(CSurfaces* surfaces, const TempDir& dir);
// The grey of a test hand image's block.
int TestHandGrey(int set, int image);

// Makes a plain off-screen surface of width x height in the display's format.
HRESULT CreatePlainSurface(IDirectDraw* dd, int width, int height, IDirectDrawSurface** out);

// A surface's pixels as colours 0x00RRGGBB.
Picture SurfacePicture(IDirectDrawSurface* surface);
// The colour a surface holds at x, y as 0x00BBGGRR.
COLORREF SurfaceColour(IDirectDrawSurface* surface, int x, int y);
// The colour the surface stores for `colour`: what GDI makes of it in that surface's format.
COLORREF StoredColour(IDirectDrawSurface* surface, COLORREF colour);

} // namespace test
