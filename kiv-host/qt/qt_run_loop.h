#pragma once
// The Qt backend's run loop: tasks and timers on Qt's event loop of the main thread, modal runs as
// nested event loops. Made on the main thread once the Qt application exists.

#include "kiv-host/loop/run_loop.h"

#include <memory>

namespace kiv_host::qt {

class QtRunLoop final : public loop::RunLoop {
public:
    QtRunLoop();
    ~QtRunLoop() override;

    void post(loop::Task task) override;
    loop::TimerId post_after(kiv_core::time::Duration delay, loop::Task task) override;
    bool cancel(loop::TimerId id) override;
    void post_after_modal(loop::Task task) override;
    void run() override;
    void stop() override;
    int run_modal() override;
    void stop_modal(int response) override;
    int modal_depth() const override;
    bool is_main_thread() const override;

private:
    struct Impl;
    std::shared_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
