#pragma once
// Drivers in flight: `Running` moves one animated number by a timing curve, a spring or a decay,
// stepped once per display frame with the frame time in seconds. Beside it stand the easing
// functions every curve goes through and the sampling functions that precompute curves for
// scripts. Out-of-range parameters are repaired when a driver starts (and warned about), so a step
// never fails; nothing here allocates but the sampling functions.

#include "kiv-core/animation/ops.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::animation::driver {

// What one step gives: the value, the velocity (units per second) and whether the motion ended.
struct Step {
    float value = 0;
    float velocity = 0;
    bool done = false;
    bool operator==(const Step&) const = default;
};

// The last eased progress worked out, kept by a caller that steps many drivers in a frame: the
// thousands of values of one move share one timing and one start, so their curve is found once.
class EaseMemo {
public:
    // `ease(easing, t)`, worked out again only when the easing or `t` differs (bit for bit).
    float ease(const ops::Easing& easing, float t);

private:
    bool m_kept = false;
    uint32_t m_t = 0;
    float m_eased = 0;
    ops::Easing m_easing;
};

class Running {
public:
    // Repairs the driver's parameters and records where the motion starts from.
    Running(uint32_t id, ops::Driver driver, float from, float velocity);

    // The value and velocity at `now` (seconds); the first step fixes the start time.
    Step step(double now) { return step(now, nullptr); }
    // The same, finding the eased progress through `memo` when one is given.
    Step step(double now, EaseMemo* memo);
    // When the motion is expected to end (seconds), for scheduling frames.
    double deadline(double now) const;

    std::optional<double> start;
    std::optional<double> last;
    ops::Driver driver;
    uint32_t id = 0;
    float from = 0;
    float velocity = 0;
};

// The eased progress for progress `t`.
float ease(const ops::Easing& easing, float t);
// The ease-in form of a curve.
float curve_in(const ops::Curve& curve, float t);
// The y of the CSS-style cubic Bézier from (0,0) to (1,1) at x; x1 and x2 are clamped to [0, 1],
// y1 and y2 are not, so curves may overshoot.
float cubic_bezier(float x1, float y1, float x2, float y2, float x);

// `count` samples of `ease` spread evenly over [0, 1].
std::vector<float> sample_easing(const ops::Easing& easing, uint32_t count);
// At most `count` values of the driver started at `from` at rest, one every `interval` seconds,
// ending with the first sample that reports the motion done.
std::vector<float> sample_driver(const ops::Driver& driver, uint32_t count, float from, double interval);

// Logs one warning when starting the driver would replace any of its own parameters.
void warn_out_of_range(const ops::Driver& driver);
// Whether it would (the condition of the warning).
bool out_of_range(const ops::Driver& driver);

// The printed form of a driver or an easing, as warnings show them.
std::string describe(const ops::Driver& driver);
std::string describe(const ops::Easing& easing);

}  // namespace kiv_core::animation::driver
