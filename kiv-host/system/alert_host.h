#pragma once
// Alerts: a title, an informative text and buttons, shown as a sheet on a window or on their own,
// application-modal. A response is the index of the chosen button in the order the buttons were
// given, or `ABORTED` when the alert went without a choice: taken down, dismissed by the user where
// it may be, or gone with its window.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv_host::system {

struct AlertButton {
    std::string title;
    // The key that presses it: "\r", "\x1b" or empty for none.
    std::string key_equivalent;
    bool destructive = false;
    bool operator==(const AlertButton&) const = default;
};

struct Alert {
    std::string message;
    std::string informative;
    std::vector<AlertButton> buttons;
    // Whether the escape key (when no button holds it) and the box's close control dismiss it;
    // otherwise only a button answers.
    bool cancelable = true;
    // The buttons stand in a column, one under another, as a list of choices.
    bool column = false;
    bool operator==(const Alert&) const = default;
};

// The window an alert hangs on as a sheet; the host window's id.
using AlertWindow = uint64_t;

class AlertHost {
public:
    static constexpr int32_t ABORTED = -1;

    virtual ~AlertHost();
    // Shows the alert as a sheet on `window` and returns at once; `done` gets the response later, on
    // the main thread, exactly once (also when the sheet is ended by `end_sheet`).
    virtual void begin_sheet(AlertWindow window, Alert alert, std::function<void(int32_t response)> done) = 0;
    // Takes down the sheet on `window`, answering `ABORTED`.
    virtual void end_sheet(AlertWindow window) = 0;
    // Shows the alert application-modally and blocks in a nested run of the main loop until it is
    // answered or aborted.
    virtual int32_t run_modal(Alert alert) = 0;
    // Ends the running application-modal alert with `ABORTED`; false when none runs.
    virtual bool abort_modal() = 0;
};

}  // namespace kiv_host::system
