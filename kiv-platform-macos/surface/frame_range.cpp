#include "kiv-platform-macos/surface/frame_range.h"

#include <algorithm>
#include <cmath>

namespace kiv_platform_macos::surface {

kiv_host::loop::FrameRateRange preferred_range(std::optional<float> rate, float screen_rate) {
    const float maximum = std::max(screen_rate, 1.0f);
    // NaN wishes count as none: a clamp of NaN would hand the clock NaN.
    const float preferred = rate && !std::isnan(*rate) ? std::clamp(*rate, 1.0f, maximum) : maximum;
    return {std::min(preferred, 80.0f), preferred, preferred};
}

float screen_max(std::optional<double> screen_rate) {
    if (!screen_rate) return 60.0f;
    return std::max(1.0f, float(*screen_rate));
}

std::optional<float> frame_rate(const RateInputs& in) {
    if (in.frame_requested || in.deferred_waiting || in.callbacks > in.rated_callbacks) return std::nullopt;
    std::optional<float> rate;
    if (in.rated_callbacks > 0) rate = in.rated_max;
    if (in.animations_running) {
        if (!rate) return in.animator_rate;
        if (!in.animator_rate) return std::nullopt;
        return std::max(*rate, *in.animator_rate);
    }
    return rate;
}

RateChange update_rate(std::optional<float> cached, std::optional<float> next, bool raise_only) {
    if (cached) {
        if (!next) return {true, std::nullopt};
        if (*next > *cached || (*next < *cached && !raise_only)) return {true, next};
        return {};
    }
    // Without a cached rate the clock already runs at the screen's fastest.
    if (next && !raise_only) return {true, next};
    return {};
}

uint64_t watchdog_delay_ms(double deadline, double now) {
    const double ms = std::ceil((deadline + 0.05 - now) * 1000.0 - 1e-9);
    return ms > 0 ? uint64_t(ms) : 0;
}

std::optional<double> earliest_deadline(std::optional<double> animator, std::optional<double> callbacks,
                                        bool deferred_waiting, double now) {
    std::optional<double> out = animator;
    auto take = [&](double t) { out = out ? std::min(*out, t) : t; };
    if (callbacks) take(*callbacks);
    if (deferred_waiting) take(now);
    return out;
}

}  // namespace kiv_platform_macos::surface
