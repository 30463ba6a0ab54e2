// Password.h - the password exchange at the end of the saver, and the dialog bracket.
#pragma once

#include "platform/Types.h"

void SetScreenSaverRunning(bool running);
bool VerifyPassword(HWND hwnd);
void StartDialog(HWND hwnd);
void EndDialog(HWND hwnd);
void LeaveFullScreen(HWND hwnd);
void ReenterFullScreen(HWND hwnd);
