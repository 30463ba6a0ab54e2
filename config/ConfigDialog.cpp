// ConfigDialog.cpp - ScreenSaverConfigureDialog: fills template 2003 from the settings file and
// the drawing library, moves drawings between the two lists, and writes everything back on OK.
//
// Commands are matched on the whole wParam, so only plain clicks (notification 0) act: what the
// edit fields, the lists and the display-mode box report changes nothing.
#include "config/ConfigDialog.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Settings.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/system/Files.h"
#include "platform/system/Profile.h"
#include "platform/system/System.h"
#include "platform/windowing/Dialog.h"
#include "platform/windowing/Window.h"
#include "state/DrawingState.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Characters kept of the display-mode box and of each selected name (buffers of 100 and 260).
constexpr int kDisplayModeBuffer = 100;
constexpr int kSelectedNameBuffer = 260;
constexpr int kDroppedHeight = 200;
// ShellExecuteA answers a value above this when the page was opened, an error code otherwise.
constexpr std::uintptr_t kShellExecuteFailures = 32;

// As the file holds it: the dialog shows a Delay of 900 as 900, the saver clamps it.
UINT ReadDialogInt(const settings::IntSetting& s) {
    return GetPrivateProfileIntA(settings::kConfiguration, s.key, s.dialogDefault,
                                 settings::kFileName);
}

std::string ListText(HWND dialog, int id, int index, std::size_t limit = std::string::npos) {
    const LRESULT length = SendDlgItemMessageA(dialog, id, LB_GETTEXTLEN, WPARAM(index), 0);
    if (length < 0) return std::string();
    std::string text(std::size_t(length) + 1, '\0');
    SendDlgItemMessageA(dialog, id, LB_GETTEXT, WPARAM(index), LPARAM(text.data()));
    text.resize(std::size_t(length));
    return text.substr(0, limit);
}

void FillSelectedList(HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_SELECTED, LB_RESETCONTENT, 0, 0);
    for (const std::string& name : pFileList->SelectedFiles)
        SendDlgItemMessageA(dialog, IDC_SELECTED, LB_ADDSTRING, 0, LPARAM(name.c_str()));
}

std::string Folded(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// Every available drawing that no selected entry begins with, without case; the box sorts them.
// The selected entries are searched sorted, as LB_FINDSTRING over the box for each name would
// take the square of a long selection's length.
void FillAvailableList(HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_AVAILABLE, LB_RESETCONTENT, 0, 0);
    std::vector<std::string> selected;
    const LRESULT count = SendDlgItemMessageA(dialog, IDC_SELECTED, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        selected.push_back(Folded(ListText(dialog, IDC_SELECTED, int(i))));
    std::sort(selected.begin(), selected.end());
    for (const std::string& name : pFileList->AvailableFiles) {
        // The entries that begin with a text follow one another from its place in sorted order.
        const std::string folded = Folded(name);
        const auto at = std::lower_bound(selected.begin(), selected.end(), folded);
        if (at == selected.end() || !at->starts_with(folded))
            SendDlgItemMessageA(dialog, IDC_AVAILABLE, LB_ADDSTRING, 0, LPARAM(name.c_str()));
    }
}

// The box shows the mode the saver would run in, so that OK without a change keeps it running
// so: a search by prefix would offer a mode that the saver does not take for the setting.
void FillDisplayModes(HWND dialog) {
    SendDlgItemMessageA(dialog, IDC_DISPLAYMODE, CB_SETDROPPEDHEIGHT, kDroppedHeight, 0);
    CDisplayModeList* modes = GetDisplayModeList();
    const CDisplayMode* used =
        ChooseDisplayMode(modes, settings::ReadText(settings::DisplayMode, true));
    LRESULT shown = CB_ERR;
    for (int i = 0; i < modes->GetCount(); ++i) {
        const CDisplayMode* mode = modes->GetMode(i);
        if (!mode) continue;
        const LRESULT at = SendDlgItemMessageA(dialog, IDC_DISPLAYMODE, CB_ADDSTRING, 0,
                                               LPARAM(mode->strCaption.c_str()));
        if (mode == used) shown = at;
    }
    if (shown >= 0)
        SendDlgItemMessageA(dialog, IDC_DISPLAYMODE, CB_SETCURSEL, WPARAM(shown), 0);
    else if (used)
        SetDlgItemTextA(dialog, IDC_DISPLAYMODE, used->strCaption.c_str());
}

void EnableMoveButtons(HWND dialog, bool allFiles) {
    EnableWindow(GetDlgItem(dialog, IDC_SELECT), !allFiles);
    EnableWindow(GetDlgItem(dialog, IDC_REMOVE), !allFiles);
}

void CheckFrom(HWND dialog, int id, const settings::IntSetting& s) {
    CheckDlgButton(dialog, id, ReadDialogInt(s) != 0 ? BST_CHECKED : BST_UNCHECKED);
}

// A placeholder address would send the user nowhere: without a set address nothing is said.
void ShowWebsite(HWND dialog) {
    const std::string website = settings::ReadText(settings::DrawingsWebsite, true);
    if (website.empty()) return;
    char text[dlg::kMaxText + 1];
    GetDlgItemTextA(dialog, IDC_INSTRUCTIONS, text, int(sizeof text));
    SetDlgItemTextA(dialog, IDC_INSTRUCTIONS,
                    (std::string(text) + " To add more drawings visit: " + website).c_str());
}

// debug.txt lives in the data folder, which the library's construction sets; the dialog's first
// line comes before it, so the folder is found here as the library will find it.
void FindLogFolder() {
    if (!DebugEnabled() || !strDataPath.empty()) return;
    strDataPath = DataFolderFromSettings();
}

BOOL InitDialog(HWND dialog) {
    // Everything the start reads of the settings file is one reading of it.
    profile::ReadBatch batch;
    ReadDebugSetting(settings::Debug.dialogBuffer);
    FindLogFolder();
    DebugPrint("WM_INITDIALOG\n");
    delete pFileList;
    pFileList = new CFileList();
    FillSelectedList(dialog);
    FillAvailableList(dialog);
    InitDisplayModes();
    FillDisplayModes(dialog);
    CheckDlgButton(dialog, IDC_SELECTALL, pFileList->bAllFiles ? BST_CHECKED : BST_UNCHECKED);
    EnableMoveButtons(dialog, IsDlgButtonChecked(dialog, IDC_SELECTALL) == BST_CHECKED);
    SetDlgItemInt(dialog, IDC_SPEED, ReadDialogInt(settings::Speed), FALSE);
    SetDlgItemInt(dialog, IDC_HANDSPEED, ReadDialogInt(settings::HandSpeed), FALSE);
    SetDlgItemInt(dialog, IDC_DELAY, ReadDialogInt(settings::Delay), FALSE);
    SetDlgItemInt(dialog, IDC_MAGIC, ReadDialogInt(settings::Magic), FALSE);
    CheckFrom(dialog, IDC_IGNOREMOUSE, settings::IgnoreMouse);
    CheckFrom(dialog, IDC_HIDEHAND, settings::HideHand);
    CheckFrom(dialog, IDC_RANDOM, settings::RandomOrder);
    CheckFrom(dialog, IDC_RESUME, settings::ResumeDrawing);
    ShowWebsite(dialog);
    return FALSE;
}

void SelectAll(HWND dialog) {
    const UINT check = IsDlgButtonChecked(dialog, IDC_SELECTALL);
    CheckDlgButton(dialog, IDC_SELECTALL, check);
    EnableMoveButtons(dialog, check == BST_CHECKED);
}

std::string Caption(HWND dialog) {
    const dlg::Template* tpl = dlg::DialogTemplate(dialog);
    return tpl ? tpl->caption : std::string();
}

// DataPath as the file holds it (the user's data folder when empty) + "/settings.html".
void Help(HWND dialog) {
    std::string folder = files::Normalise(settings::ReadText(settings::DataPath, true));
    if (folder.empty()) folder = files::UserDataDir();
    std::string page = folder;
    if (page.empty() || page.back() != files::kSeparator) page += files::kSeparator;
    page += kHelpPage;
    const HINSTANCE opened =
        ShellExecuteA(dialog, "open", page.c_str(), nullptr, folder.c_str(), SW_SHOWMAXIMIZED);
    if (reinterpret_cast<std::uintptr_t>(opened) > kShellExecuteFailures) return;
    // What the opener printed went to a terminal the user may never see.
    const std::string text = "The help page " + page +
                             " could not be opened: no web browser was found to show it "
                             "(xdg-open is missing or failed).\n\nOpen the page in a browser, "
                             "or install xdg-utils and a browser.";
    MessageBoxA(dialog, text.c_str(), Caption(dialog).c_str(), MB_OK | MB_ICONEXCLAMATION);
}

void WriteFlag(const char* key, HWND dialog, int id) {
    settings::WriteText(key, IsDlgButtonChecked(dialog, id) == BST_CHECKED ? "1" : "0");
}

void WriteNumber(const char* key, HWND dialog, int id) {
    settings::WriteInt(key, GetDlgItemInt(dialog, id, nullptr, FALSE));
}

void StoreSelection(HWND dialog) {
    std::vector<std::string> names;
    const LRESULT count = SendDlgItemMessageA(dialog, IDC_SELECTED, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i)
        names.push_back(ListText(dialog, IDC_SELECTED, int(i), kSelectedNameBuffer - 1));
    CFileList::WriteSelectedFiles(names);
}

struct NumberField {
    int id;
    const settings::IntSetting* setting;
    const char* label;
};
const NumberField kNumberFields[] = {
    {IDC_SPEED, &settings::Speed, "Stroke Speed"},
    {IDC_HANDSPEED, &settings::HandSpeed, "Hand Speed"},
    {IDC_DELAY, &settings::Delay, "Delay between drawings"},
    {IDC_MAGIC, &settings::Magic, "Ignore initial input"},
};

// Whether a field holds a number that the file cannot hold as typed: digits worth more than a
// signed 32-bit value, which would come back negative or cut. The value that the file holds (a
// negative one shows as a large number) goes back as it was. Other text is written as 0.
bool TooLarge(HWND dialog, const NumberField& field, std::string* digits) {
    char text[dlg::kMaxText + 1];
    GetDlgItemTextA(dialog, field.id, text, int(sizeof text));
    std::string_view t(text);
    const std::size_t first = t.find_first_not_of(" \t");
    if (first == std::string_view::npos) return false;
    t = t.substr(first, t.find_last_not_of(" \t") - first + 1);
    if (t.find_first_not_of("0123456789") != std::string_view::npos) return false;
    std::uint64_t value = 0;
    for (char c : t) {
        value = value * 10 + std::uint64_t(c - '0');
        if (value > std::uint64_t(UINT32_MAX)) break;
    }
    if (value <= std::uint64_t(INT32_MAX)) return false;
    if (value <= std::uint64_t(UINT32_MAX) && UINT(value) == ReadDialogInt(*field.setting))
        return false;
    // Enough of a long number to know it again.
    constexpr std::size_t kShown = 24;
    *digits = t.size() > kShown ? std::string(t.substr(0, kShown)) + "..." : std::string(t);
    return true;
}

BOOL Ok(HWND dialog) {
    DebugPrint("WM_COMMAND - IDOK\n");
    for (const NumberField& field : kNumberFields) {
        std::string digits;
        if (!TooLarge(dialog, field, &digits)) continue;
        // Nothing is written and the dialog stays, so that the user can mend the number.
        const std::string text = "The number " + digits + " is too large for " + field.label +
                                 ".\n\nEnter a number from 0 to 2147483647.";
        MessageBoxA(dialog, text.c_str(), Caption(dialog).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
    }
    // Every key reaches the file together, or none does.
    settings::WriteBatch batch;
    if (IsDlgButtonChecked(dialog, IDC_SELECTALL) == BST_CHECKED) {
        settings::WriteText(settings::AllFiles.key, settings::kAllFilesEnabled);
    } else {
        settings::WriteText(settings::AllFiles.key, settings::kAllFilesDisabled);
        StoreSelection(dialog);
    }
    WriteFlag(settings::ResumeDrawing.key, dialog, IDC_RESUME);
    WriteFlag(settings::RandomOrder.key, dialog, IDC_RANDOM);
    WriteFlag(settings::IgnoreMouse.key, dialog, IDC_IGNOREMOUSE);
    WriteFlag(settings::HideHand.key, dialog, IDC_HIDEHAND);
    char mode[kDisplayModeBuffer];
    GetDlgItemTextA(dialog, IDC_DISPLAYMODE, mode, kDisplayModeBuffer);
    settings::WriteText(settings::DisplayMode.key, mode);
    WriteNumber(settings::Speed.key, dialog, IDC_SPEED);
    WriteNumber(settings::HandSpeed.key, dialog, IDC_HANDSPEED);
    WriteNumber(settings::Delay.key, dialog, IDC_DELAY);
    WriteNumber(settings::Magic.key, dialog, IDC_MAGIC);
    if (!batch.Commit()) {
        const std::string text = "The settings could not be saved in " + settings::FilePath() +
                                 ":\n" + std::strerror(errno) +
                                 ".\n\nNothing was changed. Make room or mend the folder, then "
                                 "press OK again, or Cancel.";
        MessageBoxA(dialog, text.c_str(), Caption(dialog).c_str(), MB_OK | MB_ICONEXCLAMATION);
        return TRUE;
    }
    // Only settings that were saved forget the saved drawing.
    ClearDrawingState();
    EndDialogBox(dialog, 1);
    return TRUE;
}

BOOL Command(HWND dialog, WPARAM wParam) {
    switch (wParam) {
    case IDC_SELECTALL:
        SelectAll(dialog);
        return FALSE;
    case IDC_SELECT:
        MoveListItems(dialog, IDC_AVAILABLE, IDC_SELECTED);
        return FALSE;
    case IDC_REMOVE:
        MoveListItems(dialog, IDC_SELECTED, IDC_AVAILABLE);
        return FALSE;
    case IDC_HELPBUTTON:
        Help(dialog);
        return FALSE;
    case IDOK:
        return Ok(dialog);
    case IDCANCEL:
        DebugPrint("WM_COMMAND - IDCANCEL\n");
        EndDialogBox(dialog, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

} // namespace

void MoveListItems(HWND dialog, int source, int target) {
    LRESULT n = SendDlgItemMessageA(dialog, source, LB_GETSELCOUNT, 0, 0);
    if (n <= 0) return;
    if (n > kMaxMovedItems) n = kMaxMovedItems;
    int indexes[kMaxMovedItems];
    n = SendDlgItemMessageA(dialog, source, LB_GETSELITEMS, WPARAM(n), LPARAM(indexes));
    std::vector<std::string> texts;
    for (LRESULT i = 0; i < n; ++i)
        texts.push_back(ListText(dialog, source, indexes[i]));
    for (const std::string& text : texts)
        SendDlgItemMessageA(dialog, target, LB_ADDSTRING, 0, LPARAM(text.c_str()));
    for (LRESULT i = n; i-- > 0;)
        SendDlgItemMessageA(dialog, source, LB_DELETESTRING, WPARAM(indexes[i]), 0);
}

BOOL ScreenSaverConfigureDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return InitDialog(dialog);
    case WM_COMMAND:
        return Command(dialog, wParam);
    case WM_DESTROY:
        DebugPrint("ScreenSaverConfigureDialog = WM_DESTROY\n");
        CleanUp();
        return FALSE;
    default:
        return FALSE;
    }
}

BOOL RegisterDialogClasses(HINSTANCE) {
    return TRUE;
}
