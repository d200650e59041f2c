#pragma once
// The Qt backend's application object: the one QApplication of the process, on the X display named by
// DISPLAY. Nothing outside kiv-host/qt/ sees a Qt type; this header names none.

#include <memory>

namespace kiv_host::qt {

class QtApplication {
public:
    // Starts Qt on the xcb platform; fails (returns null) when no display can be opened.
    static std::unique_ptr<QtApplication> start();
    ~QtApplication();
    QtApplication(const QtApplication&) = delete;
    QtApplication& operator=(const QtApplication&) = delete;

    // Handles the events that are waiting, and those that arrive within `max_ms`.
    void process_events(int max_ms = 0);

private:
    struct Impl;
    explicit QtApplication(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m_impl;
};

}  // namespace kiv_host::qt
