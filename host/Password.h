// Password.h - the password exchange at the end of the saver, and the dialog bracket.
#pragma once

#include "base/SaverFlags.h"
#include "platform/Types.h"

bool VerifyPassword(HWND hwnd);
void StartDialog(HWND hwnd);
void EndDialog(HWND hwnd);
void LeaveFullScreen(HWND hwnd);
void ReenterFullScreen(HWND hwnd);
