// Main.cpp - the saver's entry point: reads the command line, fills the user's data folder on the
// first run, picks the display backend (Qt where a display is reachable, else headless) and hands
// over to the screen-saver framework.
#include "app/FirstRun.h"
#include "app/HeadlessRun.h"
#include "app/SettingsOptions.h"
#include "app/XScreenSaver.h"
#include "platform/Backend.h"
#include "platform/ScrnSave.h"

#ifdef VELLIUM_HAVE_QT
#include "platform/Dialog.h"
#include "platform/backends/qt/QtBackend.h"
#include "platform/backends/qt/QtDialog.h"
#include "platform/backends/qt/X11.h"

#include <QApplication>
#endif

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

#ifdef VELLIUM_HAVE_QT
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Qt ends the process when it cannot reach the display it was told of, so look first.
bool DisplayReachable() {
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY")) return true;
    return Set("DISPLAY") && qtb::X11Connection::Open() != nullptr;
}

int RunOnScreen(int argc, char** argv, const scrnsave::Options& options) {
    QApplication app(argc, argv);
    backend::QtBackend screen(options.surface == scrnsave::Surface::Window
                                  ? backend::QtBackend::Presentation::Window
                                  : backend::QtBackend::Presentation::FullScreen);
    // The saver and the preview end in order on a signal; the dialog keeps the default end.
    if (options.role == scrnsave::Role::FullScreen || options.role == scrnsave::Role::Preview) {
        scrnsave::InstallSignalHandlers();
        screen.WakeOnReadable(scrnsave::EndRequestFd());
    }
    screen.OnForeignWindowGone(scrnsave::RequestEnd);
    backend::QtDialogView dialogs;
    backend::Set(&screen);
    dlg::SetView(&dialogs);
    const int status = scrnsave::Run(options);
    dlg::SetView(nullptr);
    backend::Set(nullptr);
    return status;
}
#endif

} // namespace

int main(int argc, char** argv) {
    const app::SettingsOptions ours = app::TakeSettingsOptions({argv + 1, argv + argc});
    if (!ours.error.empty()) {
        std::fprintf(stderr, "vellium: %s (try --help)\n", ours.error.c_str());
        return scrnsave::kExitBadCommandLine;
    }
    if (ours.installXScreenSaver) return app::InstallXScreenSaver();
    app::UseSettingsOptions(ours);
    const std::vector<std::string>& args = ours.rest;
    const scrnsave::Options options =
        scrnsave::ParseCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (options.help) {
        const int status = scrnsave::Run(options);
        std::fputs(app::SettingsOptionsUsage(), stdout);
        return status;
    }
    if (!options.error.empty()) return scrnsave::Run(options);
    app::FillUserDataFolder();
#ifdef VELLIUM_HAVE_QT
    if (DisplayReachable()) return RunOnScreen(argc, argv, options);
#endif
    if (options.role == scrnsave::Role::FullScreen) return app::RunHeadless(options);
    return scrnsave::Run(options);
}
