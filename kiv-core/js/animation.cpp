#include "kiv-core/js/animation.h"

#include "kiv-core/js/animation/decode.h"

#include "kiv-core/element/json.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::js::animation {

namespace ops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;
using Json = kiv_core::element::Json;

const CurveSpec CURVES[9] = {
    {"quad", [](float) -> ops::Curve { return ops::curve::Quad{}; }, "`t²`.", std::nullopt, 0},
    {"cubic", [](float) -> ops::Curve { return ops::curve::Cubic{}; }, "`t³`.", std::nullopt, 0},
    {"poly", [](float n) -> ops::Curve { return ops::curve::Poly{n}; }, "`tⁿ`.", "n", 2},
    {"sin", [](float) -> ops::Curve { return ops::curve::Sin{}; }, "Sinusoidal.", std::nullopt, 0},
    {"circle", [](float) -> ops::Curve { return ops::curve::Circle{}; }, "Circular.", std::nullopt, 0},
    {"exp", [](float) -> ops::Curve { return ops::curve::Exp{}; }, "Exponential.", std::nullopt, 0},
    {"elastic", [](float b) -> ops::Curve { return ops::curve::Elastic{b}; }, "Springy overshoot.",
     "bounciness", 1},
    {"back", [](float s) -> ops::Curve { return ops::curve::Back{s}; },
     "Pulls back before going; `s` is the overshoot.", "s", 1.70158f},
    {"bounce", [](float) -> ops::Curve { return ops::curve::Bounce{}; }, "Bounces at the end.", std::nullopt,
     0},
};

std::optional<ops::Easing> named_easing(std::string_view name) {
    if (name == "linear") return ops::easing::Linear{};
    if (name == "ease") return ops::ease();
    if (name == "easeIn") return ops::easing::EaseIn{};
    if (name == "easeOut") return ops::easing::EaseOut{};
    if (name == "easeInOut") return ops::easing::EaseInOut{};
    return std::nullopt;
}

namespace {

// JSON read the way script values are: a field of an object by exact name, numbers as doubles,
// lists read whole, properties in document order.
struct JsonValue {
    const Json* v = nullptr;

    bool is_object() const { return v->is_object(); }
    std::optional<JsonValue> field(std::string_view name) const {
        if (!v->is_object()) return std::nullopt;
        auto it = v->find(name);
        if (it == v->end()) return std::nullopt;
        return JsonValue{&*it};
    }
    std::optional<double> number() const {
        if (!v->is_number()) return std::nullopt;
        return v->get<double>();
    }
    std::optional<std::string_view> text() const {
        if (!v->is_string()) return std::nullopt;
        return std::string_view(v->get_ref<const std::string&>());
    }
    std::optional<std::vector<JsonValue>> items() const {
        if (!v->is_array()) return std::nullopt;
        std::vector<JsonValue> out;
        out.reserve(v->size());
        for (const Json& item : *v) out.push_back(JsonValue{&item});
        return out;
    }
    std::optional<std::vector<std::pair<std::string_view, JsonValue>>> entries() const {
        if (!v->is_object()) return std::nullopt;
        std::vector<std::pair<std::string_view, JsonValue>> out;
        out.reserve(v->size());
        for (auto it = v->begin(); it != v->end(); ++it)
            out.emplace_back(std::string_view(it.key()), JsonValue{&it.value()});
        return out;
    }
};
static_assert(decode::Input<JsonValue>);

using kiv_core::ops::LayoutCurve;
using kiv_core::ops::LayoutProperty;
using kiv_core::ops::LayoutTransition;

LayoutCurve curve_of(LayoutCurve::Kind kind, float ratio = 0.7f) {
    LayoutCurve c;
    c.kind = kind;
    c.damping_ratio = ratio;
    return c;
}

LayoutTransition opacity(LayoutCurve curve, float duration) {
    return LayoutTransition{curve, LayoutProperty::Opacity, duration, 0};
}

// Numbers of the tables are 32-bit values and are written widened, as they are.
Json wide(float v) { return Json(double(v)); }

std::string_view curve_type(const LayoutCurve& c) {
    switch (c.kind) {
    case LayoutCurve::Kind::Linear: return "linear";
    case LayoutCurve::Kind::EaseIn: return "easeIn";
    case LayoutCurve::Kind::EaseOut: return "easeOut";
    case LayoutCurve::Kind::EaseInEaseOut: return "easeInEaseOut";
    case LayoutCurve::Kind::Spring:
    case LayoutCurve::Kind::FittedSpring: return "spring";
    case LayoutCurve::Kind::Keyboard: return "keyboard";
    }
    return "easeInEaseOut";
}

Json transition_json(const LayoutTransition& t) {
    Json o = Json::object();
    o["type"] = curve_type(t.curve);
    o["property"] = t.property == LayoutProperty::Scale ? "scaleXY" : "opacity";
    o["duration"] = wide(t.duration_ms);
    o["delay"] = wide(t.delay_ms);
    if (t.curve.kind == LayoutCurve::Kind::FittedSpring) o["springDamping"] = wide(t.curve.damping_ratio);
    return o;
}

Json easing_json(const ops::Easing& e) {
    struct Form {
        Json operator()(const ops::easing::Linear&) const { return "linear"; }
        Json operator()(const ops::easing::EaseIn&) const { return "easeIn"; }
        Json operator()(const ops::easing::EaseOut&) const { return "easeOut"; }
        Json operator()(const ops::easing::EaseInOut&) const { return "easeInOut"; }
        Json operator()(const ops::easing::Bezier& b) const {
            return Json::array({wide(b.x1), wide(b.y1), wide(b.x2), wide(b.y2)});
        }
        Json operator()(const ops::easing::Curve& c) const {
            Json o = Json::object();
            o["curve"] = CURVES[c.curve.index()].name;
            Json param = nullptr;
            if (const auto* p = std::get_if<ops::curve::Poly>(&c.curve)) param = wide(p->n);
            if (const auto* p = std::get_if<ops::curve::Elastic>(&c.curve)) param = wide(p->bounciness);
            if (const auto* p = std::get_if<ops::curve::Back>(&c.curve)) param = wide(p->s);
            o["param"] = param;
            o["mode"] = c.mode == ops::EaseMode::Out ? "out" : c.mode == ops::EaseMode::InOut ? "inOut" : "in";
            return o;
        }
        Json operator()(const ops::easing::Steps& s) const {
            constexpr std::string_view POSITIONS[] = {"jump-start", "jump-end", "jump-none", "jump-both"};
            Json o = Json::object();
            o["steps"] = s.count;
            o["position"] = POSITIONS[size_t(s.position) % 4];
            return o;
        }
    };
    return std::visit(Form{}, e);
}

}  // namespace

std::optional<ops::Easing> easing(const Json& value) { return decode::easing(JsonValue{&value}); }
std::optional<float> keyframe_value(const Json& value) { return decode::keyframe_value(JsonValue{&value}); }
std::vector<motion::Keyframe> keyframe_list(const Json& value) { return decode::keyframe_list(JsonValue{&value}); }
motion::MotionTiming keyframe_timing(const Json& object) { return decode::keyframe_timing(JsonValue{&object}); }
std::optional<motion::MotionSpec> motion_spec(const Json& value) { return decode::motion_spec(JsonValue{&value}); }

const LayoutType LAYOUT_TYPES[6] = {
    {"easeInEaseOut", [](float) { return curve_of(LayoutCurve::Kind::EaseInEaseOut); }},
    {"spring", [](float ratio) { return curve_of(LayoutCurve::Kind::FittedSpring, ratio); }},
    {"linear", [](float) { return curve_of(LayoutCurve::Kind::Linear); }},
    {"easeIn", [](float) { return curve_of(LayoutCurve::Kind::EaseIn); }},
    {"easeOut", [](float) { return curve_of(LayoutCurve::Kind::EaseOut); }},
    {"keyboard", [](float) { return curve_of(LayoutCurve::Kind::Keyboard); }},
};

const LayoutPropertyName LAYOUT_PROPERTIES[3] = {
    {"opacity", LayoutProperty::Opacity, true},
    {"scaleXY", LayoutProperty::Scale, true},
    {"scale", LayoutProperty::Scale, false},
};

std::span<const LayoutPreset> layout_presets() {
    static const std::vector<LayoutPreset> presets = [] {
        using K = LayoutCurve::Kind;
        auto all = [](LayoutTransition t) { return kiv_core::ops::LayoutAnimation{t, t, t}; };
        std::vector<LayoutPreset> out;
        out.push_back({"easeInEaseOut", all(opacity(curve_of(K::EaseInEaseOut), 300))});
        out.push_back({"linear", all(opacity(curve_of(K::Linear), 500))});
        out.push_back({"spring", {opacity(curve_of(K::Linear), 700), opacity(curve_of(K::FittedSpring, 0.4f), 700),
                                  opacity(curve_of(K::Linear), 700)}});
        return out;
    }();
    return presets;
}

size_t pick(const Json& object, std::string_view name, std::span<const std::string_view> names) {
    auto text = decode::text_field(JsonValue{&object}, name);
    if (!text) return 0;
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == *text) return i;
    return 0;
}

Json motion_json(const motion::PresetDef& preset) {
    constexpr std::string_view KINDS[] = {"enter", "exit", "attention", "loop"};
    constexpr std::string_view DIRECTIONS[] = {"normal", "reverse", "alternate", "alternate-reverse"};
    Json o = Json::object();
    o["kind"] = KINDS[size_t(preset.kind) % 4];
    Json frames = Json::object();
    for (const auto& [channel, stops] : preset.tracks) {
        Json list = Json::array();
        for (const auto& [offset, value] : stops) {
            Json stop = Json::object();
            stop["offset"] = wide(offset);
            stop["value"] = wide(value);
            list.push_back(std::move(stop));
        }
        frames[std::string(motion::channel_name(channel))] = std::move(list);
    }
    o["keyframes"] = std::move(frames);
    o["duration"] = wide(preset.duration_ms);
    o["easing"] = easing_json(preset.easing);
    if (preset.iterations)
        o["iterations"] = *preset.iterations;
    else
        o["iterations"] = "infinite";
    o["direction"] = DIRECTIONS[size_t(preset.direction) % 4];
    return o;
}

const Json& tables() {
    static const Json doc = [] {
        Json d = Json::object();
        Json curves = Json::array();
        for (const CurveSpec& c : CURVES) {
            Json row = Json::array({c.name});
            if (c.param) {
                row.push_back(*c.param);
                row.push_back(wide(c.param_default));
            } else {
                row.push_back(nullptr);
                row.push_back(nullptr);
            }
            curves.push_back(std::move(row));
        }
        d["curves"] = std::move(curves);
        Json presets = Json::object();
        for (const LayoutPreset& p : layout_presets()) {
            Json entry = Json::object();
            float longest = 0;
            for (const auto* t : {&p.animation.create, &p.animation.update, &p.animation.remove})
                if (*t) longest = std::max(longest, (*t)->duration_ms + (*t)->delay_ms);
            entry["duration"] = wide(longest);
            if (p.animation.create) entry["create"] = transition_json(*p.animation.create);
            if (p.animation.update) entry["update"] = transition_json(*p.animation.update);
            if (p.animation.remove) entry["delete"] = transition_json(*p.animation.remove);
            presets[std::string(p.name)] = std::move(entry);
        }
        d["presets"] = std::move(presets);
        Json types = Json::array();
        for (const LayoutType& t : LAYOUT_TYPES) types.push_back(t.name);
        d["types"] = std::move(types);
        Json properties = Json::array();
        for (const LayoutPropertyName& p : LAYOUT_PROPERTIES)
            if (p.listed) properties.push_back(p.name);
        d["properties"] = std::move(properties);
        Json motions = Json::object();
        for (const motion::PresetDef& p : motion::PRESETS) motions[std::string(p.name)] = motion_json(p);
        d["motions"] = std::move(motions);
        return d;
    }();
    return doc;
}

}  // namespace kiv_core::js::animation
