#include "host/ResetAll.h"

#include "config/DisplayModes.h"
#include "host/DebugLog.h"
#include "host/SaverProc.h"
#include "library/FileList.h"
#include "platform/Platform.h"
#include "playback/Commands.h"
#include "playback/Driver.h"
#include "playback/Paper.h"
#include "playback/RenderFile.h"
#include "state/DrawingState.h"
#include "surfaces/Surfaces.h"

void ResetAllGlobals() {
    // Objects first, while the platform they release into still exists.
    ResetLibraryGlobals();
    ResetPaperGlobals();
    ResetSurfaceGlobals();
    ResetDisplayModeGlobals();
    ResetRenderFileGlobals();
    ResetDriverGlobals();
    ResetCommandGlobals();
    ResetStateGlobals();
    ResetHostGlobals();
    ResetDebugLogGlobals();
    platform::Reset();
}
