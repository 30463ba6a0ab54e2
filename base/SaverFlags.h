// SaverFlags.h - what the drawing reads of the run as a whole: whether the saver is closing, and
// telling the system that a screen saver runs. Set by the host, read by the playback.
#pragma once

// Set once the close has begun: the stroke in progress stops and nothing more is drawn.
extern bool bClosing;
void ResetSaverFlags();

// The NT family guards the session with the desktop's own locker; the 9x family asks the saver.
bool IsNtFamily();

// The 9x family keeps its system keys from switching away while a screen saver runs; the NT
// family's desktop does that itself, so this does nothing there.
void SetScreenSaverRunning(bool running);
