#include "kiv-base/toast/manager.h"

#include "kiv-base/toast/js.h"

#include "kiv-core/geometry/js_value.h"

#include <bit>
#include <cmath>
#include <cstring>

namespace kiv_base::toast {

namespace {

constexpr uint64_t NANOS_PER_SEC = 1'000'000'000;
using Wide = unsigned __int128;

// 2^64 seconds in nanoseconds: the first count of nanoseconds whose seconds do not fit.
constexpr Wide TOO_LONG_NANOS = (Wide(1) << 64) * NANOS_PER_SEC;

Duration duration_of_nanos(Wide nanos) {
    return Duration{uint64_t(nanos / NANOS_PER_SEC), uint32_t(nanos % NANOS_PER_SEC)};
}

}  // namespace

std::string_view status_text(ToastTransitionStatus status) {
    switch (status) {
    case ToastTransitionStatus::Starting: return "starting";
    case ToastTransitionStatus::Present: return "present";
    case ToastTransitionStatus::Ending: return "ending";
    }
    return "starting";
}

tl::expected<std::optional<Duration>, kiv_core::element::PropError> ms(double milliseconds) {
    if (std::isnan(milliseconds) || std::isinf(milliseconds) || milliseconds < 0) return std::nullopt;
    // The number is m · 2^e exactly; its nanoseconds are m · 10^6 · 2^e, rounded here from the
    // integer parts so that no step of the conversion rounds twice.
    const uint64_t bits = std::bit_cast<uint64_t>(milliseconds);
    const int biased = int((bits >> 52) & 0x7ff);
    uint64_t mantissa = bits & ((uint64_t(1) << 52) - 1);
    int exponent = 0;
    if (biased == 0) {
        exponent = -1074;  // subnormal (zero included)
    } else {
        mantissa |= uint64_t(1) << 52;
        exponent = biased - 1075;
    }
    if (mantissa == 0) return Duration{};
    const Wide scaled = Wide(mantissa) * 1'000'000;  // below 2^73
    Wide nanos = 0;
    if (exponent >= 0) {
        // Below 2^73 before the shift, at least 2^71 with an exponent: past a shift of 40 the count
        // is beyond 2^111 nanoseconds, far past the limit, and the shift stays within 128 bits.
        if (exponent > 40) return tl::make_unexpected(kiv_core::element::PropError(std::string(DURATION_TOO_LONG)));
        nanos = scaled << exponent;
    } else {
        const int shift = -exponent;
        if (shift >= 80) {
            nanos = 0;  // less than half a nanosecond
        } else {
            nanos = scaled >> shift;
            const Wide rest = scaled & ((Wide(1) << shift) - 1);
            const Wide half = Wide(1) << (shift - 1);
            if (rest > half || (rest == half && (nanos & 1) != 0)) ++nanos;
        }
    }
    if (nanos >= TOO_LONG_NANOS) return tl::make_unexpected(kiv_core::element::PropError(std::string(DURATION_TOO_LONG)));
    return duration_of_nanos(nanos);
}

Duration add_durations(Duration a, Duration b) {
    uint64_t secs = 0;
    if (__builtin_add_overflow(a.secs, b.secs, &secs))
        kiv_core::fatal("a toast's elapsed time passed 2^64 seconds, which no clock reaches.");
    uint32_t nanos = a.nanos + b.nanos;
    if (nanos >= NANOS_PER_SEC) {
        nanos -= uint32_t(NANOS_PER_SEC);
        if (__builtin_add_overflow(secs, uint64_t(1), &secs))
            kiv_core::fatal("a toast's elapsed time passed 2^64 seconds, which no clock reaches.");
    }
    return Duration{secs, nanos};
}

Duration saturating_sub(Duration a, Duration b) {
    if (a <= b) return Duration{};
    uint64_t secs = a.secs - b.secs;
    uint32_t nanos = 0;
    if (a.nanos >= b.nanos) {
        nanos = a.nanos - b.nanos;
    } else {
        --secs;
        nanos = uint32_t(NANOS_PER_SEC) + a.nanos - b.nanos;
    }
    return Duration{secs, nanos};
}

kiv_core::element::Decoded<ToastMotion> ToastMotion::from_js(kiv_core::element::JsIn value) {
    if (value.is_nullish()) return ToastMotion{};
    auto record = js::ToastMotion::from_js(value);
    if (!record) return tl::make_unexpected(std::move(record.error()));
    ToastMotion motion;
    // A duration the rule gives none for keeps its default; one too long to represent is an error.
    auto take = [](std::optional<double> ms_value, std::string_view key,
                   Duration& into) -> tl::expected<void, kiv_core::element::PropError> {
        if (!ms_value) return {};
        auto d = ms(*ms_value);
        if (!d) return tl::make_unexpected(std::move(d.error()).at_field(key));
        if (*d) into = **d;
        return {};
    };
    if (auto r = take(record->duration, "duration", motion.duration); !r) return tl::make_unexpected(std::move(r.error()));
    if (auto r = take(record->exit_duration, "exitDuration", motion.exit_duration); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (record->collapsed_peek) motion.collapsed_peek = record->collapsed_peek->value;
    if (record->expanded_gap) motion.expanded_gap = record->expanded_gap->value;
    if (record->collapsed_scale_step) motion.collapsed_scale_step = float(*record->collapsed_scale_step);
    if (record->collapsed_visible) motion.collapsed_visible = record->collapsed_visible->value;
    return motion;
}

}  // namespace kiv_base::toast

namespace kiv_core::element::value {

Decoded<kiv_base::toast::ToastTransitionStatus> JsValue<kiv_base::toast::ToastTransitionStatus>::from_js(JsIn v) {
    using kiv_base::toast::ToastTransitionStatus;
    if (auto text = v.as_string()) {
        if (*text == "starting") return ToastTransitionStatus::Starting;
        if (*text == "present") return ToastTransitionStatus::Present;
        if (*text == "ending") return ToastTransitionStatus::Ending;
    }
    return tl::make_unexpected(v.expected(R"(one of "starting" | "present" | "ending")"));
}

Result<JsOwned> JsValue<kiv_base::toast::ToastTransitionStatus>::to_js(kiv_base::toast::ToastTransitionStatus v,
                                                                      const JsHost& host) {
    auto made = host.new_string(kiv_base::toast::status_text(v));
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_core::element::value
