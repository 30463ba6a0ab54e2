// DisplayModes.cpp - the display modes the driver offers that the saver can use, in the
// driver's order, and the desktop mode that was in effect when the list was made.
#include "base/DisplayModes.h"

#include "base/Globals.h"
#include "platform/graphics/Gdi.h"
#include "platform/system/Memory.h"
#include "platform/windowing/Window.h"

#include <cstdio>
#include <new>

#define MODE_GLOBALS(X) X(CDisplayMode*, pCurrentMode, nullptr)
MODE_GLOBALS(VELLIUM_DEFINE_GLOBAL)

namespace {

// The fallback mode, and the bounds of the modes offered.
constexpr DWORD kDefaultModeWidth = 640, kDefaultModeHeight = 480, kDefaultModeDepth = 8;
constexpr DWORD kSmallestModeWidth = 640, kSmallestModeHeight = 480, kDeepestModeDepth = 24;

// The one list of the process, or null.
#define MODE_LOCAL_GLOBALS(X) X(CDisplayModeList*, pModeList, nullptr)
MODE_LOCAL_GLOBALS(VELLIUM_DEFINE_GLOBAL)

const char* DepthText(int bitDepth) {
    switch (bitDepth) {
    case 8:
        return "256 Colors (8-bit)";
    case 16:
        return "High Color (16-bit)";
    case 24:
        return "True Color (24-bit)";
    case 32:
        return "True Color (32-bit)";
    default:
        return "(null)";
    }
}

// Records come from the platform's allocator so that tests can make a record's allocation fail;
// the list then holds an empty entry in its place.
CDisplayMode* NewMode(int width, int height, int bitDepth, bool isDefault) {
    void* p = mem::Alloc(sizeof(CDisplayMode));
    if (!p) return nullptr;
    return new (p) CDisplayMode(width, height, bitDepth, isDefault);
}

void DeleteMode(CDisplayMode* mode) {
    if (!mode) return;
    mode->~CDisplayMode();
    mem::Free(mode);
}

} // namespace

std::string MakeModeCaption(int width, int height, int bitDepth) {
    char text[80];
    std::snprintf(text, sizeof text, "%dx%d - %s", width, height, DepthText(bitDepth));
    return text;
}

CDisplayMode::CDisplayMode(int width, int height, int bitDepth, bool isDefault)
    : strCaption(MakeModeCaption(width, height, bitDepth)), iWidth(width), iHeight(height),
      iBitDepth(bitDepth), bDefault(isDefault) {}

CDisplayModeList::CDisplayModeList() {
    HWND desktop = GetDesktopWindow();
    if (!desktop) return;
    HDC dc = GetDC(desktop);
    if (!dc) return;
    desktop_ = NewMode(GetDeviceCaps(dc, HORZRES), GetDeviceCaps(dc, VERTRES),
                       GetDeviceCaps(dc, BITSPIXEL), false);
    ReleaseDC(desktop, dc);
}

CDisplayModeList::~CDisplayModeList() {
    RemoveAll();
    DeleteMode(desktop_);
}

CDisplayMode* CDisplayModeList::GetDesktopMode() {
    return desktop_;
}

void CDisplayModeList::AddMode(int width, int height, int bitDepth, bool isDefault) {
    entries_.push_back(NewMode(width, height, bitDepth, isDefault));
}

CDisplayMode* CDisplayModeList::FindMode(const std::string& caption) {
    for (CDisplayMode* mode : entries_)
        if (mode && mode->strCaption == caption) return mode;
    for (CDisplayMode* mode : entries_)
        if (mode && mode->bDefault) return mode;
    return nullptr;
}

CDisplayMode* ChooseDisplayMode(CModeList* list, const std::string& setting) {
    if (CDisplayMode* mode = list->FindMode(setting)) return mode;
    for (int i = 0; i < list->GetCount(); ++i)
        if (CDisplayMode* mode = list->GetMode(i)) return mode;
    return list->GetDesktopMode();
}

CDisplayMode* CDisplayModeList::GetMode(int index) {
    return entries_[std::size_t(index)];
}

int CDisplayModeList::GetCount() {
    return int(entries_.size());
}

void CDisplayModeList::RemoveAll() {
    for (CDisplayMode* mode : entries_)
        DeleteMode(mode);
    entries_.clear();
}

CDisplayModeList* GetDisplayModeList() {
    if (!pModeList) pModeList = new CDisplayModeList();
    return pModeList;
}

void FreeDisplayModeList() {
    delete pModeList;
    pModeList = nullptr;
}

void EnumerateDisplayModes() {
    CDisplayModeList* list = GetDisplayModeList();
    list->RemoveAll();
    LPDIRECTDRAW dd = nullptr;
    if (DirectDrawCreate(nullptr, &dd, nullptr) != DD_OK || !dd) return;
    dd->EnumDisplayModes(0, nullptr, nullptr, EnumModesCallback);
    dd->Release();
}

HRESULT EnumModesCallback(DDSURFACEDESC* desc, void* context) {
    (void)context;
    const DWORD width = desc->dwWidth;
    const DWORD height = desc->dwHeight;
    const DWORD depth = desc->ddpfPixelFormat.dwRGBBitCount;
    const bool isDefault =
        width == kDefaultModeWidth && height == kDefaultModeHeight && depth == kDefaultModeDepth;
    if (width < kSmallestModeWidth || height < kSmallestModeHeight || depth > kDeepestModeDepth)
        return DDENUMRET_OK;
    GetDisplayModeList()->AddMode(int(width), int(height), int(depth), isDefault);
    return DDENUMRET_OK;
}

void ResetDisplayModeGlobals() {
    FreeDisplayModeList();
    MODE_GLOBALS(VELLIUM_RESET_GLOBAL)
    MODE_LOCAL_GLOBALS(VELLIUM_RESET_GLOBAL)
}
