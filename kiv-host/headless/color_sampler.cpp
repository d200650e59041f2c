#include "kiv-host/headless/color_sampler.h"

namespace kiv_host::system {
ColorSampler::~ColorSampler() = default;
}

namespace kiv_host::headless {

void HeadlessColorSampler::pick(std::function<void(std::optional<std::array<double, 4>>)> done) {
    m_up.push_back(std::move(done));
}

bool HeadlessColorSampler::choose(std::optional<std::array<double, 4>> color) {
    if (m_up.empty()) return false;
    auto done = std::move(m_up.front());
    m_up.pop_front();
    if (done) done(color);
    return true;
}

}  // namespace kiv_host::headless
