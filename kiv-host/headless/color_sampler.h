#pragma once
// A colour sampler without a screen: each pick waits, in order, for the test playing the user to pick
// a colour or cancel.

#include "kiv-host/system/color_sampler.h"

#include <deque>

namespace kiv_host::headless {

class HeadlessColorSampler final : public system::ColorSampler {
public:
    void pick(std::function<void(std::optional<std::array<double, 4>>)> done) override;

    // How many samplers are up.
    size_t up() const { return m_up.size(); }
    // The user picks `color` in the oldest sampler, or cancels it; false when none is up.
    bool choose(std::optional<std::array<double, 4>> color);

private:
    std::deque<std::function<void(std::optional<std::array<double, 4>>)>> m_up;
};

}  // namespace kiv_host::headless
