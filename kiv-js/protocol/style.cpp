#include "kiv-js/protocol/style.h"

#include "kiv-core/style/keys.h"
#include "kiv-core/style/value.h"
#include "kiv-core/transform/transform.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <string_view>

namespace kiv_js::protocol {

namespace js = kiv_js::web::js;
namespace style = kiv_core::style;
namespace transform = kiv_core::transform;
using style::StyleValue;
using transform::TransformKind;

namespace {

constexpr uint8_t segment_translate = 0;
constexpr uint8_t segment_rotate = 1;
constexpr uint8_t segment_scale = 2;
constexpr uint8_t segment_transform = 3;

// The shortest decimal that reads back to the same number, never with an exponent.
std::string decimal(double number) {
    std::array<char, 400> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", number);
    return std::string(buffer.data(), end);
}

std::string decimal(float number) {
    std::array<char, 64> buffer{};
    auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::fixed);
    if (error != std::errc()) return fmt::format("{}", number);
    return std::string(buffer.data(), end);
}

// The standard decimal reader: the whole text must be the number.
std::optional<float> read_number(std::string_view text) {
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    float out = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
    return out;
}

std::string_view trim(std::string_view text) {
    constexpr std::string_view space = " \t\n\r\f\v";
    const size_t first = text.find_first_not_of(space);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(space) - first + 1);
}

bool is_angle(TransformKind kind) {
    return kind == TransformKind::Rotate || kind == TransformKind::RotateX || kind == TransformKind::RotateY ||
           kind == TransformKind::SkewX || kind == TransformKind::SkewY;
}

bool is_scale(TransformKind kind) {
    return kind == TransformKind::Scale || kind == TransformKind::ScaleX || kind == TransformKind::ScaleY;
}

// An animated entry starts from the neutral value of its function.
style::TransformEntry animated_entry(TransformKind kind, uint32_t id) {
    return style::TransformEntry{kind, is_scale(kind) ? 1.0f : 0.0f, id};
}

std::optional<float> angle_or_number(TransformKind kind, std::string_view raw) {
    const std::string_view text = trim(raw);
    if (!is_angle(kind)) return read_number(text);
    if (text.ends_with("deg")) return read_number(text.substr(0, text.size() - 3));
    if (text.ends_with("rad")) {
        auto radians = read_number(text.substr(0, text.size() - 3));
        if (!radians) return std::nullopt;
        return *radians * degrees_per_radian;
    }
    return read_number(text);
}

// The text of the exception a property read raised, taken out of the context.
std::string failure_text(JSContext* ctx) {
    V error = js::take_exception(ctx);
    if (JS_IsError(ctx, error.get())) {
        V message = V::take(ctx, JS_GetPropertyStr(ctx, error.get(), "message"));
        if (message.is_exception()) {
            JS_FreeValue(ctx, JS_GetException(ctx));
            return {};
        }
        auto text = js::to_string(ctx, message.get());
        if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
        return text.value_or("");
    }
    auto text = js::to_string(ctx, error.get());
    if (!text) JS_FreeValue(ctx, JS_GetException(ctx));
    return text.value_or("");
}

// The own enumerable text-keyed properties of an object in order, each read; a failure to list is
// the pending exception.
struct Property {
    std::string name;
    std::optional<V> value;  // none: reading it threw
    std::string failure;     // what it threw, when the listing goes on past it
};

Result<std::vector<Property>> properties(JSContext* ctx, JSValueConst object, bool stop_on_throw) {
    JSPropertyEnum* table = nullptr;
    uint32_t count = 0;
    if (JS_GetOwnPropertyNames(ctx, &table, &count, object, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
        return js::thrown();
    std::vector<Property> out;
    out.reserve(count);
    bool failed = false;
    for (uint32_t i = 0; i < count; ++i) {
        if (!failed) {
            Property property;
            V key = V::take(ctx, JS_AtomToString(ctx, table[i].atom));
            auto name = key.is_exception() ? Result<std::string>(js::thrown()) : js::to_string(ctx, key.get());
            if (!name) {
                failed = true;
            } else {
                property.name = std::move(*name);
                V value = V::take(ctx, JS_GetProperty(ctx, object, table[i].atom));
                if (value.is_exception()) {
                    // Stopping leaves the exception pending for the caller; going on takes it out
                    // first, so the next read neither runs with it pending nor replaces it.
                    if (stop_on_throw) failed = true;
                    else property.failure = failure_text(ctx);
                    out.push_back(std::move(property));
                } else {
                    property.value = std::move(value);
                    out.push_back(std::move(property));
                }
            }
        }
        JS_FreeAtom(ctx, table[i].atom);
    }
    js_free(ctx, table);
    if (failed) return js::thrown();
    return out;
}

bool array_check(JSContext* ctx, JSValueConst value, bool& threw) {
    threw = false;
    if (!JS_IsObject(value)) return false;
    const int array = JS_IsArray(ctx, value);
    if (array < 0) threw = true;
    return array > 0;
}

class Decoder {
public:
    Decoder(JSContext* ctx, Warnings& warnings, uint32_t& budget) : m_ctx(ctx), m_warnings(warnings), m_budget(budget) {}

    Result<void> entry(const std::string& key, JSValueConst value) {
        if (JS_IsUndefined(value)) return {};
        bool threw = false;
        const bool array = array_check(m_ctx, value, threw);
        if (threw) return js::thrown();
        if (array && (key == "boxShadow" || key == "textShadow")) return shadows(key, value);
        if (array && key == "transform") return transform_list(value);
        if (key == "translate" || key == "rotate" || key == "scale") {
            if (array) return individual_list(key, value);
            if (auto id = animated_value(m_ctx, value)) {
                const TransformKind kind = key == "translate" ? TransformKind::TranslateX
                                           : key == "rotate" ? TransformKind::Rotate
                                                             : TransformKind::Scale;
                push_transform(key == "translate" ? segment_translate : key == "rotate" ? segment_rotate : segment_scale,
                               {animated_entry(kind, *id)});
                return {};
            }
        }
        if (array && (key == "transformOrigin" || key == "fontVariant")) return joined(key, value);
        if (auto id = animated_value(m_ctx, value)) {
            animated(key, *id);
            return {};
        }
        switch (JS_VALUE_GET_NORM_TAG(value)) {
            case JS_TAG_NULL:
                set(key, StyleValue::null());
                return {};
            case JS_TAG_INT:
            case JS_TAG_FLOAT64:
                set(key, StyleValue::num(static_cast<float>(number_of(value))));
                return {};
            case JS_TAG_STRING: {
                auto text = js::to_string(m_ctx, value);
                if (!text) return tl::unexpected(text.error());
                set(key, StyleValue::str(*text));
                return {};
            }
            default:
                m_warnings.warn(fmt::format("style `{}`: unsupported value type", key));
                return {};
        }
    }

    style::StylePatch take() { return std::move(m_patch); }

private:
    void set(const std::string& key, const StyleValue& value) {
        auto done = m_patch.set(m_scratch, key, value);
        if (done) return;
        if (done.error() == style::StyleError::UnknownProperty)
            m_warnings.warn(fmt::format("unsupported style property `{}`", key));
        else
            m_warnings.warn(fmt::format("invalid value for style `{}`: {}", key, style::debug_text(value)));
    }

    // A text built from a script-only form: a refusal names the error.
    void set_built(const std::string& key, const std::string& text) {
        auto done = m_patch.set(m_scratch, key, StyleValue::str(text));
        if (!done) m_warnings.warn(fmt::format("style `{}`: {}", key, style::debug_text(done.error())));
    }

    void push_transform(uint8_t segment, std::vector<style::TransformEntry> entries) {
        if (!m_patch.push(m_scratch, style::StyleDecl::transform(segment, std::move(entries))))
            m_warnings.warn(fmt::format("too many transforms (at most {})", transform::Transform::MAX_OPS));
    }

    void animated(const std::string& key, uint32_t id) {
        static constexpr std::array<std::string_view, 6> animatable = {"opacity", "backgroundColor", "borderColor",
                                                                        "color",   "top",             "left"};
        const auto parsed = style::parse_style_key(key);
        if (!parsed || std::find(animatable.begin(), animatable.end(), key) == animatable.end()) {
            m_warnings.warn(fmt::format("style `{}` cannot be animated natively", key));
            return;
        }
        (void)m_patch.push(m_scratch, style::StyleDecl::bind(id, style::live_slot(*parsed)));
    }

    Result<uint32_t> charge(JSValueConst array) { return dom::take_len(m_ctx, array, m_budget); }

    Result<void> shadows(const std::string& key, JSValueConst list) {
        auto count = charge(list);
        if (!count) return tl::unexpected(count.error());
        const bool box = key == "boxShadow";
        std::string text;
        for (uint32_t i = 0; i < *count; ++i) {
            V layer = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, list, i));
            if (layer.is_exception()) return js::thrown();
            auto built = shadow_layer(box, layer.get());
            if (!built) return tl::unexpected(built.error());
            if (const auto* fault = std::get_if<Fault>(&*built)) {
                m_warnings.warn(fmt::format("style `{}`: {}", key, fault->text));
                return {};
            }
            if (!text.empty()) text += ", ";
            text += std::get<std::string>(*built);
        }
        set_built(key, text.empty() ? "none" : text);
        return {};
    }

    struct Fault {
        std::string text;
    };

    Result<std::variant<std::string, Fault>> shadow_layer(bool box, JSValueConst layer) {
        using Out = std::variant<std::string, Fault>;
        if (!JS_IsObject(layer) || JS_IsFunction(m_ctx, layer)) return Out(Fault{"a layer is an object"});
        auto props = properties(m_ctx, layer, false);
        if (!props) return tl::unexpected(props.error());
        std::optional<float> x, y;
        float blur = 0, spread = 0;
        std::optional<std::string> color;
        bool inset = false;
        for (Property& property : *props) {
            if (!property.value) return Out(Fault{property.failure});
            JSValueConst value = property.value->get();
            if (JS_IsUndefined(value)) continue;
            const std::string& name = property.name;
            const bool numeric = name == "x" || name == "y" || name == "blur" || (box && name == "spread");
            if (numeric) {
                if (!is_number(value)) {
                    if (JS_IsObject(value)) {
                        V id = V::take(m_ctx, JS_GetPropertyStr(m_ctx, value, "__av"));
                        if (id.is_exception()) return Out(Fault{failure_text(m_ctx)});
                        if (is_number(id.get())) return Out(Fault{fmt::format("`{}` cannot be animated natively", name)});
                    }
                    return Out(Fault{fmt::format("`{}` is a number", name)});
                }
                const float number = static_cast<float>(number_of(value));
                if (name == "x") x = number;
                else if (name == "y") y = number;
                else if (name == "blur") blur = std::isnan(number) || number < 0 ? 0.0f : number;
                else spread = number;
            } else if (name == "color") {
                if (!JS_IsString(value)) return Out(Fault{"`color` is a color string"});
                auto text = js::to_string(m_ctx, value);
                if (!text) return tl::unexpected(text.error());
                color = std::move(*text);
            } else if (box && name == "inset") {
                if (!JS_IsBool(value)) return Out(Fault{"`inset` is a boolean"});
                inset = JS_VALUE_GET_BOOL(value) != 0;
            } else {
                return Out(Fault{fmt::format("unsupported field `{}`", name)});
            }
        }
        if (!x || !y) return Out(Fault{"a layer needs `x` and `y`"});
        std::string text = inset ? "inset " : "";
        text += fmt::format("{}px {}px {}px", decimal(*x), decimal(*y), decimal(blur));
        if (box) text += fmt::format(" {}px", decimal(spread));
        if (color) text += " " + *color;
        return Out(std::move(text));
    }

    Result<void> transform_list(JSValueConst list) {
        auto count = charge(list);
        if (!count) return tl::unexpected(count.error());
        std::vector<style::TransformEntry> entries;
        for (uint32_t i = 0; i < *count; ++i) {
            V item = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, list, i));
            if (item.is_exception()) return js::thrown();
            if (!item.is_object())
                return tl::unexpected(js::type_error(m_ctx, "kiv: each item of a transform list is an object"));
            auto props = properties(m_ctx, item.get(), true);
            if (!props) return tl::unexpected(props.error());
            for (Property& property : *props) {
                auto kind = transform::parse_kind(property.name);
                if (!kind) {
                    m_warnings.warn(fmt::format("unsupported transform `{}`", property.name));
                    continue;
                }
                JSValueConst value = property.value->get();
                if (auto id = animated_value(m_ctx, value)) {
                    entries.push_back(animated_entry(*kind, *id));
                    continue;
                }
                std::optional<float> amount;
                if (is_number(value)) {
                    amount = static_cast<float>(number_of(value));
                } else if (JS_IsString(value)) {
                    auto text = js::to_string(m_ctx, value);
                    if (!text) return tl::unexpected(text.error());
                    amount = angle_or_number(*kind, *text);
                }
                if (!amount) {
                    m_warnings.warn(fmt::format("invalid transform `{}`", property.name));
                    continue;
                }
                entries.push_back(style::TransformEntry{*kind, *amount, std::nullopt});
            }
        }
        push_transform(segment_transform, std::move(entries));
        return {};
    }

    Result<void> individual_list(const std::string& key, JSValueConst list) {
        auto count = charge(list);
        if (!count) return tl::unexpected(count.error());
        if (key == "rotate" || (*count != 1 && *count != 2)) {
            m_warnings.warn(fmt::format("style `{}` takes one value, or `[x, y]`", key));
            return {};
        }
        const bool translate = key == "translate";
        std::vector<style::TransformEntry> entries;
        for (uint32_t i = 0; i < *count; ++i) {
            const TransformKind kind = translate ? (i == 0 ? TransformKind::TranslateX : TransformKind::TranslateY)
                                       : *count == 1 ? TransformKind::Scale
                                       : i == 0      ? TransformKind::ScaleX
                                                     : TransformKind::ScaleY;
            V item = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, list, i));
            if (item.is_exception()) return js::thrown();
            if (auto id = animated_value(m_ctx, item.get())) {
                entries.push_back(animated_entry(kind, *id));
                continue;
            }
            std::optional<style::TransformEntry> entry;
            if (is_number(item.get())) {
                entry = style::TransformEntry{kind, static_cast<float>(number_of(item.get())), std::nullopt};
            } else if (JS_IsString(item.get())) {
                auto text = js::to_string(m_ctx, item.get());
                if (!text) return tl::unexpected(text.error());
                if (translate) {
                    if (auto op = transform::translation(i == 1, *text)) entry = style::TransformEntry{op->kind, op->value, std::nullopt};
                } else {
                    const std::string_view trimmed = trim(*text);
                    std::optional<float> amount = trimmed.ends_with('%') ? read_number(trimmed.substr(0, trimmed.size() - 1))
                                                                        : read_number(trimmed);
                    if (amount && trimmed.ends_with('%')) *amount /= 100.0f;
                    if (amount) entry = style::TransformEntry{kind, *amount, std::nullopt};
                }
            }
            if (!entry) {
                m_warnings.warn(fmt::format("invalid value in style `{}`", key));
                return {};
            }
            entries.push_back(*entry);
        }
        push_transform(translate ? segment_translate : segment_scale, std::move(entries));
        return {};
    }

    Result<void> joined(const std::string& key, JSValueConst list) {
        auto count = charge(list);
        if (!count) return tl::unexpected(count.error());
        std::string text;
        for (uint32_t i = 0; i < *count; ++i) {
            V item = V::take(m_ctx, JS_GetPropertyUint32(m_ctx, list, i));
            if (item.is_exception()) return js::thrown();
            std::string part;
            if (is_number(item.get())) {
                part = decimal(number_of(item.get())) + "px";
            } else if (JS_IsString(item.get())) {
                auto value = js::to_string(m_ctx, item.get());
                if (!value) return tl::unexpected(value.error());
                part = std::move(*value);
            } else {
                continue;
            }
            if (!text.empty()) text += ' ';
            text += part;
        }
        set_built(key, text);
        return {};
    }

    JSContext* m_ctx;
    Warnings& m_warnings;
    uint32_t& m_budget;
    style::Style m_scratch{};
    style::StylePatch m_patch;
};

}  // namespace

void StyleEntries::set(std::string key, V value) {
    if (index) {
        if (auto found = index->find(key); found != index->end()) {
            entries[found->second].second = std::move(value);
            return;
        }
    } else {
        for (auto& entry : entries) {
            if (entry.first == key) {
                entry.second = std::move(value);
                return;
            }
        }
    }
    if (index) index->emplace(key, entries.size());
    entries.emplace_back(std::move(key), std::move(value));
    if (!index && entries.size() >= style_index_from) {
        index.emplace();
        for (size_t i = 0; i < entries.size(); ++i) index->emplace(entries[i].first, i);
    }
}

Result<void> style_entries(JSContext* ctx, JSValueConst value, StyleEntries& entries, size_t depth, uint32_t& budget) {
    bool threw = false;
    if (array_check(ctx, value, threw)) {
        if (depth > style_depth) return tl::unexpected(js::type_error(ctx, "kiv: styles nested too deeply"));
        auto count = dom::take_len(ctx, value, budget);
        if (!count) return tl::unexpected(count.error());
        for (uint32_t i = 0; i < *count; ++i) {
            V item = V::take(ctx, JS_GetPropertyUint32(ctx, value, i));
            if (item.is_exception()) return js::thrown();
            auto done = style_entries(ctx, item.get(), entries, depth + 1, budget);
            if (!done) return done;
        }
        return {};
    }
    if (threw) return js::thrown();
    if (!JS_IsObject(value)) return {};
    auto props = properties(ctx, value, true);
    if (!props) return tl::unexpected(props.error());
    for (Property& property : *props) entries.set(std::move(property.name), std::move(*property.value));
    return {};
}

Result<style::StylePatch> decode_style(JSContext* ctx, const StyleEntries& entries, Warnings& warnings, uint32_t& budget) {
    Decoder decoder(ctx, warnings, budget);
    for (const auto& [key, value] : entries.entries) {
        auto done = decoder.entry(key, value.get());
        if (!done) return tl::unexpected(done.error());
    }
    return decoder.take();
}

Result<style::StylePatch> style_declarations(JSContext* ctx, JSValueConst value, Warnings& warnings) {
    uint32_t budget = item_budget;
    StyleEntries entries;
    auto merged = style_entries(ctx, value, entries, 0, budget);
    if (!merged) return tl::unexpected(merged.error());
    return decode_style(ctx, entries, warnings, budget);
}

}  // namespace kiv_js::protocol
