// DisplayModes.h - the display modes the saver offers, captioned, and the current one.
#pragma once

#include "platform/Types.h"
#include "platform/graphics/DDraw.h"

#include <string>
#include <vector>

class CDisplayMode {
  public:
    CDisplayMode(int width, int height, int bitDepth, bool isDefault);
    std::string strCaption;
    int iWidth;
    int iHeight;
    int iBitDepth;
    bool bDefault;
};

// "%dx%d - %s" with the depth text of the bit depth.
std::string MakeModeCaption(int width, int height, int bitDepth);

class CModeList {
  public:
    virtual ~CModeList() = default;
    virtual CDisplayMode* GetDesktopMode() = 0;
    virtual void AddMode(int width, int height, int bitDepth, bool isDefault) = 0;
    virtual CDisplayMode* FindMode(const std::string& caption) = 0;
    virtual CDisplayMode* GetMode(int index) = 0;
    virtual int GetCount() = 0;
    virtual void RemoveAll() = 0;
};

class CDisplayModeList : public CModeList {
  public:
    CDisplayModeList();
    ~CDisplayModeList() override;
    CDisplayMode* GetDesktopMode() override;
    void AddMode(int width, int height, int bitDepth, bool isDefault) override;
    CDisplayMode* FindMode(const std::string& caption) override;
    CDisplayMode* GetMode(int index) override;
    int GetCount() override;
    void RemoveAll() override;

  private:
    std::vector<CDisplayMode*> entries_;
    CDisplayMode* desktop_ = nullptr;
};

// The one list of the process, created on first use; FreeDisplayModeList destroys it (CleanUp).
CDisplayModeList* GetDisplayModeList();
void FreeDisplayModeList();
void EnumerateDisplayModes();
HRESULT EnumModesCallback(DDSURFACEDESC* desc, void* context);

// The mode the saver runs in for the DisplayMode setting: the setting's, else the default one,
// else the first listed, else the desktop's. The dialog shows the same, so that OK without a
// change keeps the mode.
CDisplayMode* ChooseDisplayMode(CModeList* list, const std::string& setting);

// The mode the saver runs in: one entry of the list, or null.
extern CDisplayMode* pCurrentMode;

// The current mode's width, height and bits per pixel, read afresh at every use; 0 while there
// is no mode.
inline int CurrentWidth() {
    return pCurrentMode ? pCurrentMode->iWidth : 0;
}
inline int CurrentHeight() {
    return pCurrentMode ? pCurrentMode->iHeight : 0;
}
inline int CurrentDepth() {
    return pCurrentMode ? pCurrentMode->iBitDepth : 0;
}

void ResetDisplayModeGlobals();
