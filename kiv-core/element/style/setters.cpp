#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/parse.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::element::style::setters {

namespace {

using ::kiv_core::style::PropertyValue;
using ::kiv_core::style::StyleValue;

constexpr float DEGREES_PER_RADIAN = 57.29578f;

// A fixed value is converted now; any other source becomes a bound entry that converts the
// source's value at every resolution. The entry reads and converts in one closure: every row of a
// long list with a reactive colour keeps one.
template <typename T, typename Convert>
void bind_value(StyleRefinement& r, Reactive<T> source, Convert convert) {
    if (const T* fixed = source.fixed()) {
        convert(r, *fixed);
        return;
    }
    r.bind(std::make_shared<const std::function<void(StyleRefinement&)>>(
        [convert, produce = *source.closure()](StyleRefinement& into) { convert(into, (*produce)()); }));
}

void push_length(StyleRefinement& r, StyleKey key, const Length& length) {
    auto v = ::kiv_core::style::length_value(key, length.definite);
    if (v) r.value(key, std::move(*v));
}

std::string_view trimmed(std::string_view s) {
    auto space = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

struct Part {
    uint8_t part = 0;
    float amount = 0.0f;
};

// The transform part a definite length selects: points and rems (16 points each) translate in
// points, a fraction translates by the element's own size.
Part translation(bool y_axis, const DefiniteLength& length) {
    switch (length.kind) {
    case DefiniteLength::Kind::Points:
        return {y_axis ? transform_part::TRANSLATE_Y : transform_part::TRANSLATE_X, length.value};
    case DefiniteLength::Kind::Rems:
        return {y_axis ? transform_part::TRANSLATE_Y : transform_part::TRANSLATE_X,
                length.value * DefiniteLength::POINTS_PER_REM};
    case DefiniteLength::Kind::Fraction:
        return {y_axis ? transform_part::TRANSLATE_Y_FRACTION : transform_part::TRANSLATE_X_FRACTION,
                length.value};
    }
    return {};
}

// Transform parts keep their place among the bound entries before them: once anything is bound,
// even a fixed part is appended as a bound entry.
void transform_part_of(StyleRefinement& r, Reactive<Part> source) {
    auto push = [](StyleRefinement& into, const Part& p) { into.push(decl::Transform{p.part, p.amount}); };
    if (const Part* fixed = source.fixed(); fixed && !r.has_binders()) {
        push(r, *fixed);
        return;
    }
    auto read = std::make_shared<std::function<Part()>>([source] { return source.get(); });
    r.bind_value<Part>(std::function<void(StyleRefinement&, Part)>(push), std::move(read));
}

}  // namespace

void length(StyleRefinement& r, StyleKey key, Reactive<Length> value) {
    bind_value<Length>(r, std::move(value),
                       [key](StyleRefinement& into, const Length& l) { push_length(into, key, l); });
}

void lengths(StyleRefinement& r, std::initializer_list<StyleKey> keys, Points value) {
    for (StyleKey key : keys) push_length(r, key, Length(value));
}

void number(StyleRefinement& r, StyleKey key, Reactive<float> value) {
    bind_value<float>(r, std::move(value), [key](StyleRefinement& into, float n) { into.number(key, n); });
}

void opacity(StyleRefinement& r, Reactive<float> value) {
    bind_value<float>(r, std::move(value), [](StyleRefinement& into, float n) {
        into.number(StyleKey::Opacity, std::clamp(n, 0.0f, 1.0f));
    });
}

void grid_line(StyleRefinement& r, StyleKey key, Reactive<int16_t> line) {
    bind_value<int16_t>(r, std::move(line),
                        [key](StyleRefinement& into, int16_t n) { into.number(key, float(n)); });
}

void keyword(StyleRefinement& r, StyleKey key, std::string_view word) {
    auto v = ::kiv_core::style::parse_value(key, StyleValue::str(word));
    if (v) r.value(key, std::move(*v));
}

void line_height(StyleRefinement& r, Reactive<::kiv_core::style::LineHeight> value) {
    bind_value<::kiv_core::style::LineHeight>(
        r, std::move(value), [](StyleRefinement& into, const ::kiv_core::style::LineHeight& lh) {
            into.value(StyleKey::LineHeight, PropertyValue(PropertyValue::Tag::LineHeight, lh));
        });
}

void font_family(StyleRefinement& r, Reactive<SharedString> family) {
    bind_value<SharedString>(r, std::move(family), [](StyleRefinement& into, const SharedString& name) {
        auto f = ::kiv_core::style::FontFamily::intern(trimmed(name.view()));
        into.value(StyleKey::FontFamily, PropertyValue(PropertyValue::Tag::FontFamily,
                                                       std::optional<::kiv_core::style::FontFamily>(f)));
    });
}

void pointer_events(StyleRefinement& r, Reactive<::kiv_core::props::PointerEvents> value) {
    bind_value<::kiv_core::props::PointerEvents>(
        r, std::move(value), [](StyleRefinement& into, ::kiv_core::props::PointerEvents p) {
            keyword(into, StyleKey::PointerEvents, ::kiv_core::props::keyword(p));
        });
}

void css(StyleRefinement& r, StyleKey key, Reactive<SharedString> text) {
    bind_value<SharedString>(
        r, std::move(text), [key](StyleRefinement& into, const SharedString& t) { into.css(key, t.view()); });
}

void color(StyleRefinement& r, StyleKey key, Reactive<AdaptiveColor> value) {
    bind_value<AdaptiveColor>(r, std::move(value), [key](StyleRefinement& into, const AdaptiveColor& c) {
        const StyleKey keys[] = {key};
        into.color(keys, c);
    });
}

void transform(StyleRefinement& r, uint8_t part, Reactive<float> amount) {
    transform_part_of(r, amount.map([part](float a) { return Part{part, a}; }));
}

void rotate(StyleRefinement& r, Reactive<Radians> angle) {
    transform_part_of(r, angle.map([](Radians a) {
        return Part{transform_part::ROTATE, a.value * DEGREES_PER_RADIAN};
    }));
}

void translate(StyleRefinement& r, bool y_axis, Reactive<DefiniteLength> length) {
    transform_part_of(r, length.map([y_axis](DefiniteLength l) { return translation(y_axis, l); }));
}

void transition(StyleRefinement& r, uint8_t bits) { r.push(decl::Transition{bits}); }

void duration(StyleRefinement& r, float ms) { r.push(decl::Duration{ms}); }

void group(StyleRefinement& r) { r.push(decl::Group{std::string_view()}); }

void style_with(StyleRefinement& r, std::function<void(StyleRefinement&)> fill) {
    r.bind(std::make_shared<const std::function<void(StyleRefinement&)>>(std::move(fill)));
}

void style_when(StyleRefinement& r, Reactive<bool> condition, const Fill& fill) {
    StyleRefinement fresh;
    fill(fresh);
    auto entries = std::make_shared<const StyleRefinement>(std::move(fresh));
    r.bind(std::make_shared<const std::function<void(StyleRefinement&)>>(
        [condition, entries](StyleRefinement& into) {
            if (condition.get()) into.extend_as(Variant{}, entries->resolved());
        }));
}

void in_group(StyleRefinement& r, std::string_view name, uint16_t states, const Fill& fill) {
    ::kiv_core::element::style::in_group(r, name, states, fill);
}

}  // namespace kiv_core::element::style::setters
