#pragma once
// The desktop's colour sampler: the user picks a colour from anywhere on the screen, or cancels.

#include <array>
#include <functional>
#include <optional>

namespace kiv_host::system {

class ColorSampler {
public:
    virtual ~ColorSampler();
    // Shows the sampler; `done` gets the picked colour as sRGB red, green, blue and alpha (nominally
    // 0 to 1, wide-gamut colours beyond), or none for a cancel or a desktop without a sampler, on the
    // main thread, exactly once (at once when no sampler can be shown).
    virtual void pick(std::function<void(std::optional<std::array<double, 4>> color)> done) = 0;
    // Whether a pick can show a sampler now; a sampler that learns it later (the desktop answers
    // after start-up) tells the listener once it knows.
    virtual bool can_pick() const { return true; }
    virtual void set_can_pick_listener(std::function<void()> listener) { (void)listener; }
};

}  // namespace kiv_host::system
