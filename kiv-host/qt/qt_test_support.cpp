#include "kiv-host/qt/qt_test_support.h"

#include "kiv-host/testing/xvfb_server.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <memory>

namespace kiv_host::qt::testing {

QtApplication* application() {
    // Never destroyed: at exit Qt's own globals may already be gone, and taking the application down
    // after them crashes; the process's end closes the display connection anyway.
    static QtApplication* app = []() -> QtApplication* {
        auto& server = kiv_host::testing::XvfbServer::shared();
        if (!server.running()) return nullptr;
        ::setenv("DISPLAY", server.display().c_str(), 1);
        return QtApplication::start().release();
    }();
    return app;
}

std::string problem() { return kiv_host::testing::XvfbServer::shared().problem(); }

bool pump_until(const std::function<bool()>& done) {
    QtApplication* app = application();
    if (!app) return false;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app->process_events(50);
    }
    return true;
}

namespace {

void retry(std::shared_ptr<std::function<bool()>> attempt, std::chrono::steady_clock::time_point deadline) {
    QTimer::singleShot(10, qApp, [attempt, deadline] {
        if ((*attempt)() || std::chrono::steady_clock::now() > deadline) return;
        retry(attempt, deadline);
    });
}

}  // namespace

void retry_from_event_loop(std::function<bool()> attempt) {
    retry(std::make_shared<std::function<bool()>>(std::move(attempt)),
          std::chrono::steady_clock::now() + std::chrono::seconds(10));
}

bool choose_in_open_popup(int index) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu || !menu->isVisible() || index < 0 || index >= menu->actions().size()) return false;
    menu->setActiveAction(menu->actions()[index]);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(menu, &press);
    return true;
}

bool click_in_open_modal(const std::string& title) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal || !modal->isVisible()) return false;
    for (auto* button : modal->findChildren<QAbstractButton*>()) {
        if (button->text().toStdString() != title) continue;
        button->click();
        return true;
    }
    return false;
}

}  // namespace kiv_host::qt::testing
