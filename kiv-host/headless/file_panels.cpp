#include "kiv-host/headless/file_panels.h"

namespace kiv_host::system {
FilePanels::~FilePanels() = default;
}

namespace kiv_host::headless {

void HeadlessFilePanels::begin(std::optional<system::PanelWindow> window, system::FilePanel panel,
                               std::function<void(std::optional<std::vector<std::string>>)> done) {
    m_up.push_back({window, std::move(panel), std::move(done)});
}

std::vector<std::pair<std::optional<system::PanelWindow>, system::FilePanel>> HeadlessFilePanels::shown() const {
    std::vector<std::pair<std::optional<system::PanelWindow>, system::FilePanel>> out;
    for (const auto& up : m_up) out.emplace_back(up.window, up.panel);
    return out;
}

bool HeadlessFilePanels::answer(std::optional<std::vector<std::string>> chosen) {
    if (m_up.empty()) return false;
    auto up = std::move(m_up.front());
    m_up.pop_front();
    // The panel is down before its answer runs, as a closed panel is.
    if (up.done) up.done(std::move(chosen));
    return true;
}

bool HeadlessFilePanels::choose(std::vector<std::string> paths) { return answer(std::move(paths)); }
bool HeadlessFilePanels::cancel() { return answer(std::nullopt); }

}  // namespace kiv_host::headless
