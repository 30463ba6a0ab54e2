#include "host/ResetAll.h"

#include "base/DebugLog.h"
#include "base/DisplayModes.h"
#include "base/Settings.h"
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
    // The log first, so that what the teardown below would log goes nowhere; then the objects,
    // while the platform they release into still exists.
    ResetDebugLogGlobals();
    ResetLibraryGlobals();
    ResetPaperGlobals();
    ResetSurfaceGlobals();
    ResetDisplayModeGlobals();
    ResetRenderFileGlobals();
    ResetDriverGlobals();
    ResetCommandGlobals();
    ResetStateGlobals();
    ResetHostGlobals();
    settings::ResetSettingsGlobals();
    platform::Reset();
}
