#pragma once
// The engine's alerts: a sheet on the window in front when there is one, else an application-modal
// alert; modal alerts run one at a time in the order they came, and so do the sheets of one window.
// The chosen button goes back as an "onDialog" event with the button's index in the engine's list,
// exactly once per alert: an alert that goes without a button (dismissed where it may be, its window
// closed, its shell stopped) answers -1, so nothing waits for it for ever.

#include "kiv-core/ops/command.h"
#include "kiv-host/system/alert_host.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::system {

// The host alert for a dialog, and for each of its buttons (in the order they are given to the
// host) the dialog's index of that button.
struct BuiltAlert {
    kiv_host::system::Alert alert;
    std::vector<int32_t> order;
};
BuiltAlert build_alert(const kiv_core::ops::Dialog& dialog);

class Dialogs {
public:
    void show(app::Shell& shell, const kiv_core::ops::Dialog& dialog);
    // The shell stops: its alerts go without a button; a running modal alert is aborted.
    void clear(uint64_t shell_id);
    // The host window `window` closes: the sheets on it, and those waiting for it, go without a
    // button.
    void window_closed(uint64_t window);
    size_t shown() const { return m_shown.size(); }

private:
    // A sheet up on its window or queued behind the one up there; a modal alert waiting its turn
    // or running.
    enum class Mode : uint8_t { Sheet, SheetQueued, Waiting, Running };
    struct Answer {
        std::weak_ptr<app::Shell> shell;
        uint32_t id = 0;
        bool answered = false;
    };
    struct Shown {
        uint64_t serial;
        std::vector<int32_t> order;
        std::weak_ptr<app::Shell> shell;
        uint64_t shell_id;
        kiv_host::system::Alert alert;
        std::shared_ptr<Answer> answer;
        Mode mode;
        uint64_t window = 0;
        kiv_host::system::AlertHost* host = nullptr;
    };

    void run_alone();
    void begin_sheet(Shown& shown);
    void closed(uint64_t serial, int32_t response);
    // Sends the answer, unless one went already.
    static void answer(Shown& shown, int32_t index);

    std::vector<Shown> m_shown;
    uint64_t m_next = 1;
};

// The process's alerts, main thread only.
Dialogs& dialogs();

}  // namespace kiv_platform_macos::system
