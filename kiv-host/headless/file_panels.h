#pragma once
// File panels without a desktop: every panel asked for waits, in order, for the test playing the user
// to choose paths or cancel.

#include "kiv-host/system/file_panels.h"

#include <deque>

namespace kiv_host::headless {

class HeadlessFilePanels final : public system::FilePanels {
public:
    void begin(std::optional<system::PanelWindow> window, system::FilePanel panel,
               std::function<void(std::optional<std::vector<std::string>>)> done) override;

    // The panels up now, oldest first, and the window each hangs on.
    std::vector<std::pair<std::optional<system::PanelWindow>, system::FilePanel>> shown() const;
    // The user confirms the oldest panel with `paths`, or cancels it; false when none is up.
    bool choose(std::vector<std::string> paths);
    bool cancel();

private:
    struct Up {
        std::optional<system::PanelWindow> window;
        system::FilePanel panel;
        std::function<void(std::optional<std::vector<std::string>>)> done;
    };
    bool answer(std::optional<std::vector<std::string>> chosen);
    std::deque<Up> m_up;
};

}  // namespace kiv_host::headless
