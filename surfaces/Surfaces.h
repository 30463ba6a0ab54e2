// Surfaces.h - the surface manager: the exclusive display, the flip chain, the canvas, the paper
// DC, the palette, the hand sprite and the banners.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/DDraw.h"
#include "platform/graphics/Gdi.h"

#include <cstdint>

struct DrawingState;

// Farther than this outside the screen, no pixel of a hand image (160 x 215 at most, held near its
// top left) reaches the screen, even after the ten pixels a frame may lag behind the pen.
constexpr int kTravelMargin = 256;

struct HandImage {
    LPDIRECTDRAWSURFACE pSurface = nullptr;
    RECT rcSource{};
};

// Entries of the palette of 8-bit modes.
constexpr int kPaletteEntries = int(sizeof(LOGPALETTE::palPalEntry) / sizeof(PALETTEENTRY));

// The front and the back surface, each with its own hand rectangle, dirty box and redraw flag.
constexpr int kFlipBuffers = 2;

// The hand sets: the pencil, and the finger that the smudge brush draws with.
constexpr int kPencilHand = 0;
constexpr int kFingerHand = 1;
constexpr int kHandSets = 2;
// Each set is two images, pen lifted and pen lowered, bitmaps from the set's first one on: 214
// (pencil) and 216 (finger) in modes of 8 bits or fewer, 233 and 235 in deeper ones.
constexpr int kHandImagesPerSet = 2;
constexpr int kPencilImagesPaletted = 214, kFingerImagesPaletted = 216;
constexpr int kPencilImagesDeep = 233, kFingerImagesDeep = 235;
// The banners: "Saving drawing state..." and "Restoring drawing state...".
constexpr int kSavingBannerId = 198;
constexpr int kRestoringBannerId = 199;
// The screen's dark grey before the first drawing, palette-relative.
constexpr COLORREF kScreenGrey = PALETTERGB(45, 45, 45);

struct HandSet {
    LPDIRECTDRAW pDirectDraw = nullptr;
    int iFirstId = 0;
    int iCount = 0;
    int iCurrent = 0;
    HandImage* pImages = nullptr; // iCount images, owned
};

class CSurfaces {
  public:
    CSurfaces();
    virtual ~CSurfaces();

    BOOL InitSurfaces(HWND hwnd, const LOGPALETTE* palette, int left, int top, int right,
                      int bottom);
    void ReleaseSurfaces();
    void EraseBackground(COLORREF colour, BOOL bAlsoPaper);
    HRESULT GetRenderDC(HDC* out);
    void ReleaseRenderDC(HDC dc);
    void SelectNewPalette(int first, int count, const LOGPALETTE* palette);
    void DDError(HRESULT code, int line);

    // Hand sprite and compositing.
    void MarkDirty(int x, int y);
    // MarkDirty of each pixel in turn (a brush stamp's); `bounds` holds them all (right and
    // bottom exclusive).
    void MarkDirty(const px::ColourAt* pixels, int count, const RECT& bounds);
    void ClampToScreen(RECT* r);
    bool FrameDue(int x, int y, bool bForce);
    bool ClipToScreen(int x0, int y0, RECT* src);
    // True when a frame was made and flipped.
    bool DrawFrame(int x, int y, bool bForce);
    void RefreshBackBuffer();
    void FlipSurfaces();
    void MoveHand(int x, int y);
    // A pen-up move: MoveHand, but with the hand beyond kTravelMargin outside the screen, where
    // no frame could show any of it, no frame is made. A damaged file's point 65535, 65535 would
    // otherwise cost a paced frame every ten pixels of the way there and back.
    void TravelHand(int x, int y);
    bool HandOutOfSight(int x, int y) const;
    void AnimateHand(int x, int y, int frames);
    // Dispatches at most one waiting message, none once bAbort is set (a close under way must not
    // run its second phase inside a stroke).
    void ReadOneMessage();
    // Called by long loops between frames: reads a message when none was read for a frame's time.
    void AnswerInput();
    void LowerPen(int x, int y);
    void LiftPen(int x, int y);
    void SelectHandSet(int set);
    int LoadHandImages();
    void ResetHandPosition();
    void LoadBanners();
    HRESULT ShowSavingBanner();
    HRESULT ShowRestoringBanner();

    // Canvas capture and restore (the drawing state file).
    bool GetPaperBits(DrawingState* state);
    void SetPaperBits(DrawingState* state, bool wait);

    int bInitialised = 0;
    RECT rcScreen{};
    RECT rcHand[kFlipBuffers]{};
    RECT rcDirty[kFlipBuffers]{};
    int bFullRedraw[kFlipBuffers]{1, 1};
    int iBack = 0;
    HWND hWnd = nullptr;
    LPDIRECTDRAW pDirectDraw = nullptr;
    LPDIRECTDRAWPALETTE pPalette = nullptr;
    LPDIRECTDRAWSURFACE pFront = nullptr;
    LPDIRECTDRAWSURFACE pBack = nullptr;
    LPDIRECTDRAWSURFACE pCanvas = nullptr;
    LPDIRECTDRAWSURFACE pSavingBanner = nullptr;
    LPDIRECTDRAWSURFACE pRestoringBanner = nullptr;
    RECT rcRestoringBanner{};
    RECT rcSavingBanner{};
    int iLastX = 0, iLastY = 0;
    HandSet handSets[kHandSets]{};
    HandImage* pCurrentImage = nullptr;
    int iPenState = 3;
    int iHandSet = 0;
    int iHandThreshold = 0;
    int bAbort = 0;
    std::uint64_t uLastMessageMs = 0; // platform clock of the last ReadOneMessage
    HDC hdcPaper = nullptr;
    HBITMAP hbmPaper = nullptr;
    HBITMAP hbmPaperOld = nullptr;
    HPALETTE hPalette = nullptr;
    HPALETTE hPaletteOld = nullptr;
};

// The one surface manager of the process, or null.
extern CSurfaces* pSurfaces;
// True when the hand sprite is shown (HideHand is 0); read before the first drawing.
extern bool bShowHand;

void ResetSurfaceGlobals();
