#include "kiv-core/ops/values.h"

#include <fmt/format.h>

#include <cmath>

#include "kiv-core/element/json.h"
#include "kiv-core/log/quote.h"

namespace kiv_core::ops {

namespace {
// Token characters of an HTTP header name.
bool is_token_char(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '|': case '~': case '`': return true;
    default: return false;
    }
}
}  // namespace

std::optional<WebLoad> WebLoad::make(std::string src, std::vector<std::pair<std::string, std::string>> headers) {
    for (const auto& [name, value] : headers) {
        if (name.empty()) return std::nullopt;
        for (unsigned char c : name)
            if (!is_token_char(c)) return std::nullopt;
        for (char c : value)
            if (c == '\0' || c == '\n' || c == '\r') return std::nullopt;
    }
    return WebLoad{std::move(src), std::move(headers)};
}

std::string debug_text(const WebLoad& load) {
    std::string out = fmt::format("WebLoad {{ src: {}, headers: [", debug_quote(load.src));
    for (size_t i = 0; i < load.headers.size(); ++i) {
        if (i) out += ", ";
        out += debug_quote(load.headers[i].first);
    }
    out += "] }";
    return out;
}

StatusBarSetting StatusBarSetting::from_json_lenient(const kiv_core::element::Json& value,
                                                     std::vector<std::string>& warnings) {
    StatusBarSetting setting;
    if (!value.is_object()) {
        warnings.push_back(fmt::format("{} is not an object ({{ \"foreground\": \"light\", \"hidden\": false }})",
                                       element::json_text(value)));
        return setting;
    }
    for (const auto& [key, entry] : value.items()) {
        if (key == "hidden") {
            if (entry.is_boolean()) {
                setting.hidden = entry.get<bool>();
            } else {
                warnings.push_back(fmt::format("hidden: {} is not true or false", element::json_text(entry)));
            }
        } else if (key == "foreground") {
            std::optional<StatusBarStyle> style;
            if (entry.is_string()) {
                const auto& text = entry.get_ref<const std::string&>();
                if (text == "auto") style = StatusBarStyle::Default;
                else if (text == "light") style = StatusBarStyle::Light;
                else if (text == "dark") style = StatusBarStyle::Dark;
            }
            if (style) {
                setting.style = style;
            } else {
                warnings.push_back(fmt::format("foreground: {} is not \"auto\", \"light\" or \"dark\"",
                                               element::json_text(entry)));
            }
        } else {
            warnings.push_back(fmt::format("unknown key `{}`", key));
        }
    }
    return setting;
}

StatusBarSetting StatusBarSetting::from_json(const kiv_core::element::Json& value) {
    std::vector<std::string> ignored;
    return from_json_lenient(value, ignored);
}

PanDecision PanActivation::decide(float dx, float dy) const {
    float ax = std::fabs(dx);
    float ay = std::fabs(dy);
    if (fail_offset_x && ax > *fail_offset_x) return PanDecision::Fail;
    if (fail_offset_y && ay > *fail_offset_y) return PanDecision::Fail;
    if (active_offset_x) {
        bool beyond = ax > *active_offset_x || (active_offset_y && ay > *active_offset_y);
        return beyond ? PanDecision::Activate : PanDecision::Wait;
    }
    if (active_offset_y) return ay > *active_offset_y ? PanDecision::Activate : PanDecision::Wait;
    return std::hypot(dx, dy) > 10.0f ? PanDecision::Activate : PanDecision::Wait;
}

float spring_settle_ms(const Spring& spring) {
    const float k = spring.stiffness, c = spring.damping, m = spring.mass;
    for (float v : {k, c, m}) {
        if (!std::isfinite(v) || !(v > 0)) return 0;
    }
    // ln(1000): the time for the envelope to fall to a thousandth.
    constexpr float LN_1000 = 6.907755f;
    const float zeta = c / (2.0f * std::sqrt(k * m));
    const float omega = std::sqrt(k / m);
    float t;
    if (std::fabs(zeta - 1.0f) < 0.001f) {
        t = 9.233f / omega;
    } else if (zeta < 1.0f) {
        t = LN_1000 / (omega * zeta);
    } else {
        const float s = std::sqrt(zeta * zeta - 1.0f);
        t = (std::log((zeta + s) / (2.0f * s)) + LN_1000) / (omega * (zeta - s));
    }
    return t * 1000.0f;
}

LayoutTransition LayoutTransition::spring(const Spring& spring) {
    LayoutTransition t;
    t.curve.kind = LayoutCurve::Kind::Spring;
    t.curve.spring = spring;
    t.property = LayoutProperty::Opacity;
    t.duration_ms = spring_settle_ms(spring);
    t.delay_ms = 0;
    return t;
}

float LayoutTransition::run_ms() const {
    if (curve.kind == LayoutCurve::Kind::Spring) return spring_settle_ms(curve.spring);
    return duration_ms;
}

}  // namespace kiv_core::ops
