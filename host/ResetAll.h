// ResetAll.h - returns every process-wide value of the system and the platform to its initial
// state, so that a test starts as a fresh run of the program would.
#pragma once

void ResetAllGlobals();
