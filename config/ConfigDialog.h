// ConfigDialog.h - the configuration dialog: template 2003 and its dialog procedure.
//
// The dialog is a run of its own: it builds a drawing library, the display-mode list and the
// surface manager at its start and tears them down with CleanUp at its end. The settings file
// changes only when OK is pressed.
#pragma once

#include "platform/Types.h"
#include "platform/scrnsave/ScrnSave.h"

// Controls of template 2003.
constexpr int IDC_SELECTED = 1011;  // list box, the selection in order
constexpr int IDC_AVAILABLE = 1012; // list box, sorted: drawings not selected
constexpr int IDC_SELECTALL = 1013;
constexpr int IDC_SELECT = 1014;
constexpr int IDC_REMOVE = 1015;
constexpr int IDC_SPEED = 1022;
constexpr int IDC_HANDSPEED = 1023;
constexpr int IDC_HIDEHAND = 1024;
constexpr int IDC_DELAY = 1028;
constexpr int IDC_RESUME = 1029; // ours: Resume interrupted drawings
constexpr int IDC_DISPLAYMODE = 1050;
constexpr int IDC_RANDOM = 1052;
constexpr int IDC_MAGIC = 1053;
constexpr int IDC_HELPBUTTON = 1057;
constexpr int IDC_IGNOREMOUSE = 1060;
constexpr int IDC_INSTRUCTIONS = 1061; // ours: names the DrawingsWebsite address when one is set

// Entries moved by one click on Select or Remove.
constexpr int kMaxMovedItems = 25;

// ScreenSaverConfigureDialog and RegisterDialogClasses are declared with the framework
// (platform/scrnsave/ScrnSave.h), which calls them.

// Moves the first highlighted entries of list box `source`, at most kMaxMovedItems, to `target`
// in their order, whole however long they are.
void MoveListItems(HWND dialog, int source, int target);
