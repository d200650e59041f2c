// Tick values, aligned value axes and default number texts on arbitrary numbers: every list is
// bounded, increasing (explicit values aside) and inside its domain; every text is short.
#include "kiv-base/plot/axis/axis_ticks.h"
#include "kiv-base/plot/axis/scale.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

using namespace kiv_base::plot;

namespace {

double plot_fuzz_number(const uint8_t*& data, size_t& size) {
    double v = 0;
    if (size >= sizeof v) {
        std::memcpy(&v, data, sizeof v);
        data += sizeof v;
        size -= sizeof v;
    }
    return v;
}

void plot_fuzz_check_increasing(const axis::TickValues& t, double lo, double hi) {
    if (t.values->size() > 2 * axis::MAX_TICKS + 2) std::abort();
    for (size_t i = 0; i < t.values->size(); ++i) {
        const double v = (*t.values)[i];
        if (!(v >= lo && v <= hi)) std::abort();
        if (i > 0 && !(v > (*t.values)[i - 1])) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const double a = plot_fuzz_number(data, size), b = plot_fuzz_number(data, size);
    const double c = plot_fuzz_number(data, size), d = plot_fuzz_number(data, size);
    uint32_t requested = 0;
    if (size >= 4) {
        std::memcpy(&requested, data, 4);
        data += 4;
        size -= 4;
    }
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    const std::optional<uint32_t> count =
        requested % 3 == 0 ? std::nullopt : std::optional<uint32_t>(requested);

    const axis::ScaleTicks linear{axis::ScaleTicks::Linear{std::nullopt, lo, hi}};
    const auto nice = linear.ticks(count, std::nullopt);
    plot_fuzz_check_increasing(nice, lo, hi);
    for (double v : *nice.values)
        if (axis::default_text(nice.precision, v).size() > 480)
            std::abort();  // 309 digits, 102 commas, 22 decimals, a sign

    if (std::isfinite(c) && c > 0) {
        const axis::ScaleTicks stepped{axis::ScaleTicks::Linear{c, lo, hi}};
        const auto fixed = stepped.ticks(std::nullopt, std::nullopt);
        if (fixed.values->size() > 2 * axis::MAX_TICKS + 2) std::abort();
    }
    const size_t positions = requested % 2'000'000;
    const axis::ScaleTicks indices{axis::ScaleTicks::Indices{positions, positions}};
    const auto spread = indices.ticks(count, std::nullopt);
    if (spread.values->size() > axis::MAX_TICKS) std::abort();
    if (positions > 0) plot_fuzz_check_increasing(spread, 0, static_cast<double>(positions - 1));

    if (auto aligned = scale::align({lo, hi}, {std::fmin(c, d), std::fmax(c, d)}, requested % 12)) {
        for (const scale::Aligned& x : {aligned->first, aligned->second}) {
            if (!(x.step > 0) || !(x.lo <= x.hi)) std::abort();
            const double t = (x.hi - x.lo) / x.step;
            if (t > 12.5) std::abort();
        }
        // The aligned range covers the data up to the steps' tolerance of 1e-9 of a step.
        const scale::Aligned& x = aligned->first;
        const double slack = 2e-9 * x.step + 4 * std::numeric_limits<double>::epsilon() *
                                                 std::fmax(std::abs(lo), std::abs(hi));
        if (!(x.lo <= lo + slack && x.hi >= hi - slack)) std::abort();
    }
    (void)axis::default_text(requested % 30, a);
    return 0;
}
