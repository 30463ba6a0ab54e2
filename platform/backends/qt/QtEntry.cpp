#include "platform/backends/qt/QtEntry.h"

#include "platform/backends/qt/QtBackend.h"
#include "platform/backends/qt/QtDialog.h"
#include "platform/backends/qt/QtPictures.h"
#include "platform/backends/qt/X11.h"

#include <QApplication>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace backend {
namespace {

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

void CannotReachDisplay() {
    std::fprintf(stderr, "vellium: cannot reach the display %s\n", DisplayNamed().c_str());
}

QtMessageHandler g_qtMessages = nullptr;

// Qt aborts when its platform cannot start; the program says so and ends with status 1 instead.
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

// Made before the backend (a base class before the other), gone after it.
struct Application {
    Application(int& argc, char** argv, std::unique_ptr<qtb::X11Connection> look) {
        g_qtMessages = qInstallMessageHandler(EndOnFatalMessage);
        app = std::make_unique<QApplication>(argc, argv);
        qInstallMessageHandler(g_qtMessages);
        // Qt has its own connection now: the server stays up when the look's connection leaves.
        look.reset();
    }
    std::unique_ptr<QApplication> app;
};

class QtRun : private Application, public QtBackend {
  public:
    QtRun(int& argc, char** argv, std::unique_ptr<qtb::X11Connection> look,
          Presentation presentation)
        : Application(argc, argv, std::move(look)), QtBackend(presentation) {}
    dlg::DialogView* Dialogs() override { return &dialogs_; }
    PictureDialogs* Pictures() override { return &pictures_; }

  private:
    QtDialogView dialogs_;
    QtPictures pictures_;
};

} // namespace

bool QtAvailable() {
    return GoesToX() || Set("QT_QPA_PLATFORM") || Set("WAYLAND_DISPLAY");
}

std::unique_ptr<DisplayBackend> CreateQt(int& argc, char** argv, Presentation presentation) {
    // The look's connection stays open until Qt has its own: an X server resets when its last
    // client leaves, and a connection made during the reset fails.
    std::unique_ptr<qtb::X11Connection> look;
    if (GoesToX()) {
        look = qtb::X11Connection::Open();
        if (!look) {
            CannotReachDisplay();
            return nullptr;
        }
    }
    return std::make_unique<QtRun>(argc, argv, std::move(look), presentation);
}

} // namespace backend
