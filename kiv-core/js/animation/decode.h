#pragma once
// The animation decoders, written once over any input that can be read as script values are: a
// field by exact name, a number, a text, the items of a list, the properties of an object. The JSON
// copy instantiates them in animation.cpp; a script-value reader instantiates the same templates.
// Nothing here fails: parts that do not fit are left out or take their defaults.

#include "kiv-core/animation/motion.h"
#include "kiv-core/animation/ops.h"
#include "kiv-core/css/tokens.h"
#include "kiv-core/js/animation.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::js::animation::decode {

namespace ops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;

// What the decoders read. A field that is missing, undefined or unreadable, or read from a value
// that is not an object, is absent; `items` is absent for a value that is not a list and `entries`
// for one that is not an object (its own text-keyed properties, in property order).
template <typename In>
concept Input = requires(const In& v, std::string_view name) {
    { v.is_object() } -> std::same_as<bool>;
    { v.field(name) } -> std::same_as<std::optional<In>>;
    { v.number() } -> std::same_as<std::optional<double>>;
    { v.text() } -> std::same_as<std::optional<std::string_view>>;
    { v.items() } -> std::same_as<std::optional<std::vector<In>>>;
    { v.entries() } -> std::same_as<std::optional<std::vector<std::pair<std::string_view, In>>>>;
};

template <Input In>
std::optional<double> number_field(const In& v, std::string_view name) {
    auto f = v.field(name);
    return f ? f->number() : std::nullopt;
}

template <Input In>
std::optional<std::string_view> text_field(const In& v, std::string_view name) {
    auto f = v.field(name);
    return f ? f->text() : std::nullopt;
}

template <Input In>
std::optional<ops::Easing> easing(const In& value) {
    if (auto items = value.items()) {
        float c[4] = {0, 0, 0, 0};
        for (size_t i = 0; i < 4 && i < items->size(); ++i)
            if (auto n = (*items)[i].number()) c[i] = float(*n);
        return ops::easing::Bezier{c[0], c[1], c[2], c[3]};
    }
    if (value.is_object()) {
        if (auto count = number_field(value, "steps")) {
            uint32_t n = 1;
            if (!std::isnan(*count)) n = uint32_t(std::clamp(std::trunc(*count), 1.0, 10000.0));
            ops::StepPosition position = ops::StepPosition::JumpEnd;
            if (auto p = text_field(value, "position")) {
                if (*p == "start" || *p == "jump-start")
                    position = ops::StepPosition::JumpStart;
                else if (*p == "jump-none")
                    position = ops::StepPosition::JumpNone;
                else if (*p == "jump-both")
                    position = ops::StepPosition::JumpBoth;
            }
            return ops::easing::Steps{n, position};
        }
        auto name = text_field(value, "curve");
        if (!name) return std::nullopt;
        for (const CurveSpec& spec : CURVES) {
            if (spec.name != *name) continue;
            float param = 0;
            if (auto given = number_field(value, "param"))
                param = float(*given);
            else if (spec.param)
                param = spec.param_default;
            ops::EaseMode mode = ops::EaseMode::In;
            if (auto m = text_field(value, "mode")) {
                if (*m == "out")
                    mode = ops::EaseMode::Out;
                else if (*m == "inOut")
                    mode = ops::EaseMode::InOut;
            }
            return ops::easing::Curve{spec.make(param), mode};
        }
        return std::nullopt;
    }
    if (auto name = value.text()) return named_easing(*name);
    return std::nullopt;
}

// A number kept when finite as a 32-bit float, or an angle text in degrees.
template <Input In>
std::optional<float> keyframe_value(const In& value) {
    if (auto n = value.number()) {
        const float f = float(*n);
        if (std::isfinite(f)) return f;
        return std::nullopt;
    }
    if (auto t = value.text()) return kiv_core::css::angle(*t);
    return std::nullopt;
}

// One entry of a keyframe list: a bare value, or {value, offset?, easing?}.
template <Input In>
std::optional<motion::Keyframe> keyframe(const In& value) {
    if (auto v = keyframe_value(value)) return motion::Keyframe{std::nullopt, std::nullopt, *v};
    if (!value.is_object()) return std::nullopt;
    auto field = value.field("value");
    if (!field) return std::nullopt;
    auto v = keyframe_value(*field);
    if (!v) return std::nullopt;
    motion::Keyframe k{std::nullopt, std::nullopt, *v};
    if (auto offset = number_field(value, "offset")) k.offset = float(*offset);
    if (auto e = value.field("easing")) k.easing = easing(*e);
    return k;
}

template <Input In>
std::vector<motion::Keyframe> keyframe_list(const In& value) {
    std::vector<motion::Keyframe> out;
    auto items = value.items();
    if (!items) return out;
    out.reserve(std::max<size_t>(4, items->size()));
    for (const In& item : *items)
        if (auto k = keyframe(item)) out.push_back(std::move(*k));
    return out;
}

template <Input In>
std::optional<uint32_t> iterations(const In& object) {
    auto f = object.field("iterations");
    if (!f) return 1u;
    if (auto n = f->number()) {
        if (*n == std::numeric_limits<double>::infinity()) return std::nullopt;
        if (!std::isfinite(*n)) return 1u;
        return uint32_t(std::min(std::round(std::max(*n, 0.0)), 4294967295.0));
    }
    if (f->text() == std::optional<std::string_view>("infinite")) return std::nullopt;
    return 1u;
}

template <Input In>
motion::MotionTiming keyframe_timing(const In& object) {
    motion::MotionTiming t;
    t.iterations = iterations(object);
    if (auto d = number_field(object, "duration"); d && std::isfinite(*d)) t.duration_ms = std::max(float(*d), 0.0f);
    if (auto d = number_field(object, "delay"); d && std::isfinite(*d)) t.delay_ms = std::max(float(*d), 0.0f);
    if (auto e = object.field("easing"))
        if (auto eased = easing(*e)) t.easing = std::move(*eased);
    if (auto dir = text_field(object, "direction")) {
        if (*dir == "reverse")
            t.direction = motion::MotionDirection::Reverse;
        else if (*dir == "alternate")
            t.direction = motion::MotionDirection::Alternate;
        else if (*dir == "alternate-reverse")
            t.direction = motion::MotionDirection::AlternateReverse;
    }
    if (auto rate = number_field(object, "frameRate"); rate && std::isfinite(*rate))
        t.frame_rate = kiv_core::style::frame_rate(float(*rate));
    return t;
}

template <Input In>
std::optional<motion::MotionSpec> motion_spec(const In& value) {
    if (auto name = value.text()) {
        if (auto preset = motion::MotionPreset::parse(*name)) return preset->spec();
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    motion::MotionSpec spec;
    spec.timing = keyframe_timing(value);
    auto frames = value.field("keyframes");
    if (!frames) return spec;
    if (auto list = frames->items()) {
        // Web-animation frames: one object per frame naming any of the channels.
        const size_t n = list->size();
        for (size_t c = 0; c < motion::CHANNEL_COUNT; ++c) {
            const auto channel = motion::MotionChannel(c);
            std::vector<motion::Keyframe> track;
            for (size_t i = 0; i < n; ++i) {
                const In& frame = (*list)[i];
                if (!frame.is_object()) continue;
                auto field = frame.field(motion::channel_name(channel));
                if (!field) continue;
                auto v = keyframe_value(*field);
                if (!v) continue;
                motion::Keyframe k{std::nullopt, std::nullopt, *v};
                if (auto offset = number_field(frame, "offset"))
                    k.offset = float(*offset);
                else
                    k.offset = n == 1 ? 1.0f : float(double(i) / double(n - 1));
                if (auto e = frame.field("easing")) k.easing = easing(*e);
                track.push_back(std::move(k));
            }
            if (!track.empty()) spec.track(channel, std::move(track));
        }
    } else if (auto entries = frames->entries()) {
        for (const auto& [key, list] : *entries) {
            auto channel = motion::parse_channel(key);
            if (!channel) continue;
            auto track = keyframe_list(list);
            if (!track.empty()) spec.track(*channel, std::move(track));
        }
    }
    return spec;
}

}  // namespace kiv_core::js::animation::decode
