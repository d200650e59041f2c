#include "kiv-js/protocol/animation.h"

#include "kiv-core/log/quote.h"
#include "kiv-core/style/color.h"
#include "kiv-js/protocol/animation_input.h"
#include "kiv-js/protocol/host.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <string>
#include <string_view>

namespace kiv_js::protocol {

namespace js = kiv_js::web::js;
namespace aops = kiv_core::animation::ops;
namespace motion = kiv_core::animation::motion;

namespace {

constexpr size_t motion_nodes = motion::CHANNEL_COUNT;

Throw type_error(JSContext* ctx, std::string_view text) { return js::type_error(ctx, text); }

// A property of an object; its read failure is the pending exception.
Result<V> property(JSContext* ctx, JSValueConst object, const char* name) {
    V value = V::take(ctx, JS_GetPropertyStr(ctx, object, name));
    if (value.is_exception()) return js::thrown();
    return value;
}

// An optional number field: undefined and null are absent, a number is read, anything else fails.
Result<std::optional<double>> number_field(JSContext* ctx, JSValueConst object, const char* name) {
    auto value = property(ctx, object, name);
    if (!value) return tl::unexpected(value.error());
    if (value->is_undefined() || JS_IsNull(value->get())) return std::optional<double>();
    if (!is_number(value->get())) return tl::unexpected(type_error(ctx, fmt::format("kiv/animated: `{}` must be a number", name)));
    return std::optional<double>(number_of(value->get()));
}

Result<std::optional<float>> float_field(JSContext* ctx, JSValueConst object, const char* name) {
    auto number = number_field(ctx, object, name);
    if (!number) return tl::unexpected(number.error());
    if (!*number) return std::optional<float>();
    return std::optional<float>(static_cast<float>(**number));
}

Result<std::optional<bool>> bool_field(JSContext* ctx, JSValueConst object, const char* name) {
    auto value = property(ctx, object, name);
    if (!value) return tl::unexpected(value.error());
    if (value->is_undefined() || JS_IsNull(value->get())) return std::optional<bool>();
    if (!JS_IsBool(value->get())) return tl::unexpected(type_error(ctx, fmt::format("kiv/animated: `{}` must be a boolean", name)));
    return std::optional<bool>(JS_VALUE_GET_BOOL(value->get()) != 0);
}

// "type" must be a string.
Result<std::string> type_field(JSContext* ctx, JSValueConst object) {
    auto value = property(ctx, object, "type");
    if (!value) return tl::unexpected(value.error());
    if (!JS_IsString(value->get())) return tl::unexpected(type_error(ctx, "kiv/animated: `type` must be a string"));
    return js::to_string(ctx, value->get());
}

// A required node id: a number, truncated to an id.
Result<uint32_t> node_field(JSContext* ctx, JSValueConst object) {
    auto value = property(ctx, object, "node");
    if (!value) return tl::unexpected(value.error());
    if (!is_number(value->get())) return tl::unexpected(type_error(ctx, "kiv/animated: `node` must be a number"));
    const double d = number_of(value->get());
    if (!(d >= 0)) return 0u;
    return d >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(d);
}

std::optional<float> read_decimal(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return std::nullopt;
    text = text.substr(first, text.find_last_not_of(space) - first + 1);
    if (text.front() == '+') text.remove_prefix(1);
    float out = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return out;
}

aops::Extrapolate extrapolation(std::string_view text) {
    if (text == "extend") return aops::Extrapolate::Extend;
    if (text == "identity") return aops::Extrapolate::Identity;
    return aops::Extrapolate::Clamp;
}

aops::MathOp math_op(std::string_view text) {
    if (text == "add") return aops::MathOp::Add;
    if (text == "sub") return aops::MathOp::Subtract;
    if (text == "mul") return aops::MathOp::Multiply;
    if (text == "mod") return aops::MathOp::Modulo;
    return aops::MathOp::Divide;
}

aops::Operand operand_of(const Operand& operand) {
    if (const auto* animated = std::get_if<Animated>(&operand)) return aops::Operand::of_node(animated->id);
    return aops::Operand::of_constant(std::get<Constant>(operand).value);
}

uint32_t id_of(int32_t value) { return static_cast<uint32_t>(value); }

Result<aops::AnimationOp> decode_operands(JSContext* ctx, Reader& reader, int32_t code, uint32_t id) {
#define KIV_TRY(name, expr)                                   \
    auto name = (expr);                                       \
    if (!name) return tl::unexpected(name.error());
    switch (code) {
        case 0: {
            KIV_TRY(value, reader.number());
            return aops::op::CreateValue{id, *value};
        }
        case 1: {
            KIV_TRY(input, reader.int_());
            KIV_TRY(input_range, reader.numbers());
            KIV_TRY(range, reader.value());
            KIV_TRY(output, decode_output(ctx, range->get(), reader.budget()));
            KIV_TRY(left, reader.string());
            KIV_TRY(right, reader.string());
            KIV_TRY(easing_value, reader.value());
            KIV_TRY(easing, decode_easing(ctx, easing_value->get(), reader.budget()));
            aops::op::CreateInterpolate op{std::move(*output), std::move(*input_range),
                                           easing->value_or(aops::Easing(aops::easing::Linear{})), id_of(*input), id,
                                           extrapolation(*left), extrapolation(*right)};
            return op;
        }
        case 2: {
            KIV_TRY(name, reader.string());
            KIV_TRY(a, reader.operand());
            KIV_TRY(b, reader.operand());
            return aops::op::CreateMath{operand_of(*a), operand_of(*b), id, math_op(*name)};
        }
        case 3: {
            KIV_TRY(value, reader.number());
            return aops::op::SetValue{id, *value};
        }
        case 4: {
            KIV_TRY(token, reader.int_());
            KIV_TRY(config, reader.value());
            KIV_TRY(driver, decode_driver(ctx, config->get(), reader.budget()));
            return aops::op::StartAnimation{std::move(*driver), id, id_of(*token)};
        }
        case 5: return aops::op::StopNode{id};
        case 6: return aops::op::DropNode{id};
        case 7: {
            KIV_TRY(input, reader.int_());
            KIV_TRY(min, reader.number());
            KIV_TRY(max, reader.number());
            KIV_TRY(snap, reader.value());
            const bool exact_true = JS_IsBool(snap->get()) && JS_VALUE_GET_BOOL(snap->get());
            return aops::op::CreateDiffClamp{id, id_of(*input), *min, *max, exact_true};
        }
        case 8: {
            KIV_TRY(key, reader.int_());
            KIV_TRY(config, reader.value());
            KIV_TRY(composite, decode_composite(ctx, config->get(), 0, reader.budget()));
            return aops::op::StartComposite{std::move(*composite), id, id_of(*key)};
        }
        case 9: return aops::op::StopComposite{id};
        case 10: return aops::op::ResetComposite{id};
        case 11: return aops::op::ReleaseComposite{id};
        case 12: {
            KIV_TRY(offset, reader.number());
            return aops::op::SetOffset{id, *offset};
        }
        case 13: return aops::op::FlattenOffset{id};
        case 14: return aops::op::ExtractOffset{id};
        case 15: {
            KIV_TRY(token, reader.int_());
            return aops::op::ReadValue{id, id_of(*token)};
        }
        default: break;
    }
#undef KIV_TRY
    return tl::unexpected(type_error(ctx, fmt::format("kiv/animated: unknown operation {}", code)));
}

bool list_check(JSContext* ctx, JSValueConst value, bool& threw) {
    threw = false;
    if (!JS_IsObject(value)) return false;
    const int array = JS_IsArray(ctx, value);
    threw = array < 0;
    return array > 0;
}

Result<aops::Composite> motion_composite(JSContext* ctx, JSValueConst value, uint32_t& budget) {
    auto nodes = property(ctx, value, "nodes");
    if (!nodes) return tl::unexpected(nodes.error());
    bool threw = false;
    if (!list_check(ctx, nodes->get(), threw)) {
        if (threw) return js::thrown();
        return tl::unexpected(type_error(ctx, "kiv/animated: `nodes` must be an array"));
    }
    auto count = dom::take_len(ctx, nodes->get(), budget);
    if (!count) return tl::unexpected(count.error());
    motion::ChannelNodes channel_nodes{};
    for (uint32_t i = 0; i < *count && i < motion_nodes; ++i) {
        V node = V::take(ctx, JS_GetPropertyUint32(ctx, nodes->get(), i));
        if (node.is_exception()) return js::thrown();
        if (!is_number(node.get())) return tl::unexpected(type_error(ctx, "kiv/animated: motion nodes are numbers"));
        const double d = number_of(node.get());
        channel_nodes[i] = d >= 0 ? (d >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(d)) : 0u;
    }
    auto description = property(ctx, value, "motion");
    if (!description) return tl::unexpected(description.error());
    auto spec = decode_motion_spec(ctx, description->get(), budget);
    if (!spec) return tl::unexpected(spec.error());
    if (!*spec) return tl::unexpected(type_error(ctx, "motion: unknown motion"));
    auto reduced = bool_field(ctx, value, "reduced");
    if (!reduced) return tl::unexpected(reduced.error());
    return (*spec)->composite(channel_nodes, reduced->value_or(false));
}

}  // namespace

Result<aops::AnimationOp> decode_animation_op(JSContext* ctx, JSValueConst record) {
    Reader reader(ctx, record);
    auto code = reader.int_();
    if (!code) return tl::unexpected(code.error());
    auto id = reader.int_();
    if (!id) return tl::unexpected(id.error());
    if (*code < 0 || *code >= 16) return tl::unexpected(type_error(ctx, fmt::format("kiv/animated: unknown operation {}", *code)));
    return decode_operands(ctx, reader, *code, id_of(*id));
}

Result<aops::Output> decode_output(JSContext* ctx, JSValueConst value, uint32_t& budget) {
    bool threw = false;
    if (!list_check(ctx, value, threw)) {
        if (threw) return js::thrown();
        return tl::unexpected(type_error(ctx, "interpolate: outputRange must be an array"));
    }
    auto count = dom::take_len(ctx, value, budget);
    if (!count) return tl::unexpected(count.error());
    std::vector<V> items;
    items.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        V item = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
        if (item.is_exception()) return js::thrown();
        items.push_back(std::move(item));
    }
    if (items.empty() || !JS_IsString(items.front().get())) {
        std::vector<float> numbers;
        numbers.reserve(items.size());
        for (const V& item : items) {
            if (!is_number(item.get()))
                return tl::unexpected(type_error(ctx, "kiv/animated: outputRange holds numbers, angles or colours"));
            numbers.push_back(static_cast<float>(number_of(item.get())));
        }
        return aops::Output(std::move(numbers));
    }
    auto first = js::to_string(ctx, items.front().get());
    if (!first) return tl::unexpected(first.error());
    const bool angles = first->size() > 2 && (first->ends_with("deg") || first->ends_with("rad"));
    if (angles) {
        std::vector<float> degrees;
        degrees.reserve(items.size());
        for (const V& item : items) {
            std::string text;
            if (JS_IsString(item.get())) {
                auto converted = js::to_string(ctx, item.get());
                if (!converted) return tl::unexpected(converted.error());
                text = std::move(*converted);
            }
            std::optional<float> angle;
            if (text.ends_with("deg")) angle = read_decimal(std::string_view(text).substr(0, text.size() - 3));
            else if (text.ends_with("rad")) {
                angle = read_decimal(std::string_view(text).substr(0, text.size() - 3));
                if (angle) *angle *= degrees_per_radian;
            }
            if (!angle) {
                if (!JS_IsString(item.get())) {
                    auto shown = js::to_string(ctx, item.get());
                    if (!shown) return tl::unexpected(shown.error());
                    text = std::move(*shown);
                }
                return tl::unexpected(type_error(ctx, fmt::format("interpolate: invalid angle {}", kiv_core::debug_quote(text))));
            }
            degrees.push_back(*angle);
        }
        return aops::Output(std::move(degrees));
    }
    std::vector<aops::Rgba8> colours;
    colours.reserve(items.size());
    for (const V& item : items) {
        std::optional<kiv_core::style::Color> colour;
        if (JS_IsString(item.get())) {
            auto text = js::to_string(ctx, item.get());
            if (!text) return tl::unexpected(text.error());
            colour = kiv_core::style::Color::parse(*text);
        }
        if (!colour) return tl::unexpected(type_error(ctx, "interpolate: invalid color in outputRange"));
        colours.push_back(aops::Rgba8{colour->r(), colour->g(), colour->b(), colour->a()});
    }
    return aops::Output(std::move(colours));
}

Result<aops::Driver> decode_driver(JSContext* ctx, JSValueConst config, uint32_t& budget) {
    if (!JS_IsObject(config)) return tl::unexpected(type_error(ctx, "animation config must be an object"));
    auto type = type_field(ctx, config);
    if (!type) return tl::unexpected(type.error());
#define KIV_FIELD(name, expr)                                 \
    auto name = (expr);                                       \
    if (!name) return tl::unexpected(name.error());
    if (*type == "timing") {
        KIV_FIELD(to, float_field(ctx, config, "to"));
        KIV_FIELD(duration, float_field(ctx, config, "duration"));
        KIV_FIELD(easing_value, property(ctx, config, "easing"));
        KIV_FIELD(easing, decode_easing(ctx, easing_value->get(), budget));
        KIV_FIELD(delay, float_field(ctx, config, "delay"));
        KIV_FIELD(frame_rate, float_field(ctx, config, "frameRate"));
        return aops::driver::Timing{to->value_or(0), duration->value_or(300),
                                    easing->value_or(aops::Easing(aops::easing::EaseInOut{})), delay->value_or(0),
                                    *frame_rate};
    }
    if (*type == "spring") {
        KIV_FIELD(to, float_field(ctx, config, "to"));
        KIV_FIELD(stiffness, float_field(ctx, config, "stiffness"));
        KIV_FIELD(damping, float_field(ctx, config, "damping"));
        KIV_FIELD(mass, float_field(ctx, config, "mass"));
        KIV_FIELD(velocity, float_field(ctx, config, "velocity"));
        KIV_FIELD(frame_rate, float_field(ctx, config, "frameRate"));
        return aops::driver::Spring{to->value_or(0), stiffness->value_or(170), damping->value_or(26), mass->value_or(1),
                                    *velocity, *frame_rate};
    }
    if (*type == "decay") {
        KIV_FIELD(velocity, float_field(ctx, config, "velocity"));
        KIV_FIELD(deceleration, float_field(ctx, config, "deceleration"));
        KIV_FIELD(clamp_value, property(ctx, config, "clamp"));
        std::optional<std::pair<float, float>> clamp;
        if (!clamp_value->is_undefined() && !JS_IsNull(clamp_value->get())) {
            bool threw = false;
            const bool array = list_check(ctx, clamp_value->get(), threw);
            if (threw) return js::thrown();
            std::optional<uint32_t> count;
            if (array) {
                auto len = length(ctx, clamp_value->get());
                if (!len) return tl::unexpected(len.error());
                count = *len;
            }
            std::optional<float> ends[2];
            if (count == 2u) {
                for (uint32_t i = 0; i < 2; ++i) {
                    V end = V::take(ctx, JS_GetPropertyUint32(ctx, clamp_value->get(), i));
                    if (end.is_exception()) return js::thrown();
                    if (is_number(end.get())) ends[i] = static_cast<float>(number_of(end.get()));
                }
            }
            if (!ends[0] || !ends[1]) return tl::unexpected(type_error(ctx, "decay: `clamp` must be [min, max]"));
            clamp = std::pair(*ends[0], *ends[1]);
        }
        KIV_FIELD(bounce, float_field(ctx, config, "bounce"));
        KIV_FIELD(frame_rate, float_field(ctx, config, "frameRate"));
        return aops::driver::Decay{*velocity, deceleration->value_or(0.998f), clamp, bounce->value_or(0), *frame_rate};
    }
#undef KIV_FIELD
    return tl::unexpected(type_error(ctx, fmt::format("unknown animation type `{}`", *type)));
}

Result<std::vector<aops::Composite>> composite_children(JSContext* ctx, JSValueConst object, size_t depth,
                                                        uint32_t& budget) {
    auto children = property(ctx, object, "children");
    if (!children) return tl::unexpected(children.error());
    bool threw = false;
    if (!list_check(ctx, children->get(), threw)) {
        if (threw) return js::thrown();
        return tl::unexpected(type_error(ctx, "kiv/animated: `children` must be an array"));
    }
    auto count = dom::take_len(ctx, children->get(), budget);
    if (!count) return tl::unexpected(count.error());
    std::vector<aops::Composite> out;
    out.reserve(*count);
    for (uint32_t i = 0; i < *count; ++i) {
        V child = V::take(ctx, JS_GetPropertyUint32(ctx, children->get(), i));
        if (child.is_exception()) return js::thrown();
        auto decoded = decode_composite(ctx, child.get(), depth + 1, budget);
        if (!decoded) return tl::unexpected(decoded.error());
        out.push_back(std::move(*decoded));
    }
    return out;
}

Result<aops::Composite> decode_composite(JSContext* ctx, JSValueConst value, size_t depth, uint32_t& budget) {
    if (!JS_IsObject(value) || depth >= composite_depth) return tl::unexpected(type_error(ctx, "animation: invalid composite"));
    auto type = type_field(ctx, value);
    if (!type) return tl::unexpected(type.error());
    if (*type == "sequence" || *type == "parallel") {
        auto children = composite_children(ctx, value, depth, budget);
        if (!children) return tl::unexpected(children.error());
        if (*type == "sequence") return aops::composite::Sequence{std::move(*children)};
        auto stop_together = bool_field(ctx, value, "stopTogether");
        if (!stop_together) return tl::unexpected(stop_together.error());
        return aops::composite::Parallel{std::move(*children), stop_together->value_or(false)};
    }
    if (*type == "loop") {
        auto child_value = property(ctx, value, "child");
        if (!child_value) return tl::unexpected(child_value.error());
        auto child = decode_composite(ctx, child_value->get(), depth + 1, budget);
        if (!child) return tl::unexpected(child.error());
        auto iterations = number_field(ctx, value, "iterations");
        if (!iterations) return tl::unexpected(iterations.error());
        auto reset = bool_field(ctx, value, "reset");
        if (!reset) return tl::unexpected(reset.error());
        // A negative count (the module's -1) or an infinite one loops forever.
        std::optional<uint32_t> count;
        if (*iterations && std::isfinite(**iterations) && !(**iterations < 0))
            count = **iterations >= 4294967295.0 ? 4294967295u : static_cast<uint32_t>(**iterations);
        return aops::composite::Loop(std::move(*child), count, reset->value_or(false));
    }
    if (*type == "delay") {
        auto ms = float_field(ctx, value, "ms");
        if (!ms) return tl::unexpected(ms.error());
        return aops::composite::Delay{ms->value_or(0)};
    }
    if (*type == "motion") return motion_composite(ctx, value, budget);
    if (*type == "keyframes") {
        auto node = node_field(ctx, value);
        if (!node) return tl::unexpected(node.error());
        return decode_keyframes(ctx, value, *node, budget);
    }
    auto node = node_field(ctx, value);
    if (!node) return tl::unexpected(node.error());
    auto driver = decode_driver(ctx, value, budget);
    if (!driver) return tl::unexpected(driver.error());
    return aops::composite::Animate{*node, std::move(*driver)};
}

std::optional<aops::Easing> easing(JSContext* ctx, JSValueConst value) {
    Reads reads(ctx);
    auto out = kiv_core::js::animation::decode::easing(AnimationInput(Js::borrow(reads, value)));
    reads.logged();
    return out;
}

MotionStart motion_start(JSContext* ctx, JSValueConst value) {
    Reads reads(ctx);
    auto spec = kiv_core::js::animation::decode::motion_spec(AnimationInput(Js::borrow(reads, value)));
    reads.logged();
    MotionStart out{};
    if (!spec) return out;
    const auto direction = spec->timing.direction;
    const bool forwards = direction == motion::MotionDirection::Normal || direction == motion::MotionDirection::Alternate;
    const bool backwards = direction == motion::MotionDirection::Reverse || direction == motion::MotionDirection::AlternateReverse;
    if (!forwards && !backwards) return out;
    for (const auto& [channel, keyframes] : spec->tracks) {
        if (keyframes.empty()) continue;
        out[size_t(channel)] = forwards ? keyframes.front().value : keyframes.back().value;
    }
    return out;
}

}  // namespace kiv_js::protocol
