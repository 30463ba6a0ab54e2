// Main.cpp - the saver's entry point: reads the command line, fills the user's data folder on the
// first run, picks the display backend (Qt where a display is reachable, else headless) and hands
// over to the screen-saver framework.
#include "app/FirstRun.h"
#include "app/HeadlessRun.h"
#include "app/SettingsOptions.h"
#include "app/XScreenSaver.h"
#include "platform/backends/Backend.h"
#include "platform/scrnsave/ScrnSave.h"
#include "platform/system/Resources.h"

#ifdef VELLIUM_HAVE_QT
#include "platform/backends/qt/QtBackend.h"
#include "platform/backends/qt/QtDialog.h"
#include "platform/backends/qt/X11.h"
#include "platform/windowing/Dialog.h"

#include <QApplication>
#include <QString>
#include <QtGlobal>
#endif

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

#ifdef VELLIUM_HAVE_QT
bool Set(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Whether Qt will go to the X server of $DISPLAY.
bool GoesToX() {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    if (platform && *platform) return std::strncmp(platform, "xcb", 3) == 0 && Set("DISPLAY");
    return Set("DISPLAY") && !Set("WAYLAND_DISPLAY");
}

// The display the run is meant for, as the user named it.
std::string DisplayNamed() {
    if (GoesToX()) return std::getenv("DISPLAY");
    if (Set("WAYLAND_DISPLAY")) return std::getenv("WAYLAND_DISPLAY");
    return std::string("of the Qt platform ") +
           (Set("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "");
}

int CannotReachDisplay() {
    std::fprintf(stderr, "vellium: cannot reach the display %s\n", DisplayNamed().c_str());
    return 1;
}

QtMessageHandler g_qtMessages = nullptr;

// Qt aborts when its platform cannot start; the saver says so and ends with status 1 instead.
void EndOnFatalMessage(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (g_qtMessages)
        g_qtMessages(type, context, text);
    else
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    if (type != QtFatalMsg) return;
    CannotReachDisplay();
    std::fflush(nullptr);
    std::_Exit(1);
}

int RunOnScreen(int argc, char** argv, const scrnsave::Options& options,
                std::unique_ptr<qtb::X11Connection> look) {
    g_qtMessages = qInstallMessageHandler(EndOnFatalMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(g_qtMessages);
    // Qt has its own connection now: the server stays up when the look's connection leaves.
    look.reset();
    backend::QtBackend screen(options.surface == scrnsave::Surface::Window
                                  ? backend::QtBackend::Presentation::Window
                                  : backend::QtBackend::Presentation::FullScreen);
    // The saver and the preview end in order on a signal and when the display goes away; the
    // dialog keeps the default end.
    if (options.role == scrnsave::Role::FullScreen || options.role == scrnsave::Role::Preview) {
        scrnsave::InstallSignalHandlers();
        screen.WakeOnReadable(scrnsave::EndRequestFd());
        screen.OnDisplayLost([] {
            std::fputs("vellium: the display has gone away\n", stderr);
            scrnsave::DisplayLost();
        });
    }
    screen.OnForeignWindowGone(scrnsave::RequestEnd);
    backend::QtDialogView dialogs;
    backend::Set(&screen);
    dlg::SetView(&dialogs);
    const int status = scrnsave::Run(options);
    // What was kept is saved; Qt's teardown would only wait for a display that has gone, so the
    // process ends as Qt itself ends it then.
    if (screen.DisplayGone()) std::exit(status);
    dlg::SetView(nullptr);
    backend::Set(nullptr);
    return status;
}
#endif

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
    // Qt ends the process when it cannot reach the display it was told of, so look first. The
    // look's connection stays open until Qt has its own: an X server resets when its last client
    // leaves, and a connection made during the reset fails.
    if (GoesToX()) {
        std::unique_ptr<qtb::X11Connection> look = qtb::X11Connection::Open();
        if (!look) return CannotReachDisplay();
        return RunOnScreen(argc, argv, options, std::move(look));
    }
    if (Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY"))
        return RunOnScreen(argc, argv, options, nullptr);
#endif
    if (options.role == scrnsave::Role::FullScreen) return app::RunHeadless(options);
    return scrnsave::Run(options);
}
