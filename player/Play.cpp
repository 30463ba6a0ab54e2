// Play.cpp - the player's start: the display from the table of backends, then the window.
#include "player/Play.h"

#include "platform/backends/Backends.h"
#include "player/PlayerWindow.h"
#include "tools/FileIo.h"

#include <QApplication>
#include <QTimer>

#include <csignal>
#include <cstdio>

namespace player {
namespace {

// How often the window looks whether a signal asked it to end.
constexpr int kSignalCheckMs = 50;

volatile std::sig_atomic_t g_endAsked = 0;

extern "C" void AskToEnd(int) {
    g_endAsked = 1;
}

} // namespace

int PlayMain(int& argc, char** argv, const std::string& file) {
    const backend::Entry* entry = backend::Choose();
    if (!entry) {
        std::fprintf(stderr, "vellium: --play needs a display: none is named ($DISPLAY, "
                             "$WAYLAND_DISPLAY or $QT_QPA_PLATFORM)\n");
        return 1;
    }
    // The backend brings the toolkit (and says which display it cannot reach); the saver's run
    // stays on the headless screen, whose frames the window shows.
    const std::unique_ptr<backend::DisplayBackend> toolkit =
        entry->create(argc, argv, backend::Presentation::Window);
    if (!toolkit || !QApplication::instance()) return 1;
    std::string bytes, error;
    if (!rdr::ReadLimited(file, rdr::kMaxInputSize, &bytes, &error)) {
        error = file + " cannot be read: " + error;
        bytes.clear();
    }
    PlayerWindow window(file, std::move(bytes), error, UserSettings());
    // A signal closes the window as the user would, so that the run's temporary folder goes.
    for (const int signal : {SIGTERM, SIGINT, SIGHUP})
        std::signal(signal, AskToEnd);
    QTimer ends;
    QObject::connect(&ends, &QTimer::timeout, &window, [&window] {
        if (g_endAsked) window.close();
    });
    ends.start(kSignalCheckMs);
    window.show();
    return QApplication::exec();
}

} // namespace player
