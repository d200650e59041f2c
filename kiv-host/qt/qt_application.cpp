#include "kiv-host/qt/qt_application.h"

#include <QApplication>
#include <QElapsedTimer>

#include <cstdlib>

namespace kiv_host::qt {

struct QtApplication::Impl {
    // QApplication keeps references to these for its whole life.
    int argc = 1;
    char name[4] = "kiv";
    char* argv[2] = {name, nullptr};
    std::unique_ptr<QApplication> app;
};

std::unique_ptr<QtApplication> QtApplication::start() {
    if (!std::getenv("DISPLAY")) return nullptr;
    auto impl = std::make_unique<Impl>();
    // The X11 backend only: the layer compositor and hot keys speak to an X server.
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    impl->app = std::make_unique<QApplication>(impl->argc, impl->argv);
    return std::unique_ptr<QtApplication>(new QtApplication(std::move(impl)));
}

QtApplication::QtApplication(std::unique_ptr<Impl> impl) : m_impl(std::move(impl)) {}

QtApplication::~QtApplication() = default;

void QtApplication::process_events(int max_ms) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, max_ms);
}

}  // namespace kiv_host::qt
