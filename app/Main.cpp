// Main.cpp - the saver's entry point: reads the command line, fills the user's data folder on the
// first run, picks the display backend (the first of the table whose display the environment
// names, else headless) and hands over to the screen-saver framework.
#include "app/AddPictures.h"
#include "app/FirstRun.h"
#include "app/HeadlessRun.h"
#include "app/SettingsOptions.h"
#include "app/XScreenSaver.h"
#include "platform/backends/Backend.h"
#include "platform/backends/Backends.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Resources.h"
#include "platform/windowing/Dialog.h"
#ifdef VELLIUM_HAVE_PLAYER
#include "player/Play.h"
#endif

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

// The run on a backend of the table: the saver and the preview end in order on a signal and when
// the display goes away; the dialog keeps the default end.
int RunOn(const backend::Entry& entry, int& argc, char** argv, const scrnsave::Options& options) {
    std::unique_ptr<backend::DisplayBackend> screen = entry.create(
        argc, argv,
        options.surface == scrnsave::Surface::Window ? backend::Presentation::Window
                                                     : backend::Presentation::FullScreen);
    if (!screen) return 1;
    if (options.role == scrnsave::Role::FullScreen || options.role == scrnsave::Role::Preview) {
        scrnsave::InstallSignalHandlers();
        screen->WakeOnReadable(scrnsave::EndRequestFd());
        screen->OnDisplayLost([] {
            std::fputs("vellium: the display has gone away\n", stderr);
            scrnsave::DisplayLost();
        });
    }
    screen->OnForeignWindowGone(scrnsave::RequestEnd);
    backend::Set(screen.get());
    dlg::SetView(screen->Dialogs());
    const int status = scrnsave::Run(options);
    // What was kept is saved; the backend's teardown would only wait for a display that has
    // gone, so the process ends as the toolkit itself ends it then.
    if (screen->DisplayGone()) std::exit(status);
    dlg::SetView(nullptr);
    backend::Set(nullptr);
    return status;
}

bool AsksForVersion(const std::vector<std::string>& args) {
    for (const std::string& arg : args)
        if (arg == "-version" || arg == "--version") return true;
    return false;
}

// The version is the last word of the name under which the saver is listed (string 1).
int PrintVersion() {
    char name[64];
    const std::string listed(name, std::size_t(LoadStringA(nullptr, 1, name, int(sizeof name))));
    std::printf("vellium %s\n", listed.substr(listed.rfind(' ') + 1).c_str());
    return 0;
}

// --play FILE or --play=FILE: answers whether it is asked for; `file` is empty when FILE is not
// given.
bool AsksToPlay(const std::vector<std::string>& args, std::string* file) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i].rfind("--play=", 0) == 0) return *file = args[i].substr(7), true;
        if (args[i] == "--play" || args[i] == "-play")
            return *file = i + 1 < args.size() ? args[i + 1] : "", true;
    }
    return false;
}

int Play(int& argc, char** argv, const std::string& file) {
    if (file.empty()) {
        std::fputs("vellium: --play needs a FILE.rdr (try --help)\n", stderr);
        return scrnsave::kExitBadCommandLine;
    }
#ifdef VELLIUM_HAVE_PLAYER
    return player::PlayMain(argc, argv, file);
#else
    (void)argc, (void)argv;
    std::fputs("vellium: --play needs the Qt display backend, which this build lacks\n", stderr);
    return 1;
#endif
}

} // namespace

int main(int argc, char** argv) {
    const app::SettingsOptions ours = app::TakeSettingsOptions({argv + 1, argv + argc});
    if (!ours.error.empty()) {
        std::fprintf(stderr, "vellium: %s (try --help)\n", ours.error.c_str());
        return scrnsave::kExitBadCommandLine;
    }
    if (AsksForVersion(ours.rest)) return PrintVersion();
    if (ours.installXScreenSaver) return app::InstallXScreenSaver();
    app::UseSettingsOptions(ours);
    if (std::string file; AsksToPlay(ours.rest, &file)) return Play(argc, argv, file);
    if (app::AsksToAddPictures(ours.rest))
        return app::AddPicturesMain(ours.rest, backend::Choose(), argc, argv);
    const std::vector<std::string>& args = ours.rest;
    const scrnsave::Options options =
        scrnsave::ParseCommandLine(args, std::getenv("XSCREENSAVER_WINDOW"));
    if (options.help) {
        const int status = scrnsave::Run(options);
        std::fputs(app::SettingsOptionsUsage(), stdout);
        std::fputs(app::AddPicturesUsage(), stdout);
        std::fputs("  --play FILE.rdr\n"
                   "                  the drawing in a player window: play and pause, a stroke\n"
                   "                  forward or back, scrub, speed, hand and display mode\n",
                   stdout);
        return status;
    }
    if (!options.error.empty()) return scrnsave::Run(options);
    app::FillUserDataFolder();
    if (const backend::Entry* entry = backend::Choose()) return RunOn(*entry, argc, argv, options);
    if (options.role == scrnsave::Role::FullScreen) return app::RunHeadless(options);
    return scrnsave::Run(options);
}
