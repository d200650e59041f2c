#include "kiv-base/number_input/controller.h"

#include "kiv-base/kit/numeric/numeric.h"

#include "kiv-core/css/number.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/text/white_space.h"

#include <cmath>
#include <limits>
#include <memory>

namespace kiv_base::number_input {

namespace {

namespace ambient = kiv_core::element::ambient;

// Both absent, or both present and the same number (0 and -0 alike).
bool same_number(std::optional<double> a, std::optional<double> b) {
    if (!a || !b) return !a && !b;
    return *a == *b;
}

// The second write of a shown text, one task after the first.
ambient::Async<ambient::Unit> show_later(Signal<std::string> text, std::string wanted) {
    text.set(std::move(wanted));
    co_return;
}

Bounds ordered(std::optional<double> min, std::optional<double> max) {
    Bounds b{finite(min), finite(max)};
    if (b.min && b.max && *b.max < *b.min) b.max = b.min;
    return b;
}

}  // namespace

std::optional<double> text_number(std::string_view text) {
    const std::string_view trimmed = kiv_core::text::trim(text);
    if (!numeric::is_number_text(trimmed)) return std::nullopt;
    const auto parsed = kiv_core::css::parse_f64(trimmed);
    if (!parsed || std::isinf(*parsed)) return std::nullopt;
    return parsed;
}

std::string number_text(double value) {
    if (value == 0.0) return "0";
    return kiv_core::css::format_f64(value);
}

double nudge_delta(double step, Nudge nudge) {
    if (!(std::isfinite(step) && step > 0.0)) step = 1.0;
    const double factor = (nudge == Nudge::PageUp || nudge == Nudge::PageDown) ? 10.0 : 1.0;
    double scale = 1.0;
    for (uint32_t d = numeric::decimals(step); d > 0; --d) scale *= 10.0;
    const double delta = std::round(factor * (step * scale)) / scale;
    // A page of a step near the largest double would overflow: it moves as far as a double goes.
    return std::isfinite(delta) ? delta : std::numeric_limits<double>::max();
}

Ctl Ctl::make(const NumberInputProps& props, uint32_t emitter) {
    std::optional<double> initial = finite(props.value.get_untracked());
    const bool controlled = initial.has_value();
    if (!controlled) initial = finite(props.default_value.get_untracked());
    return Ctl{Signal<std::string>::new_(initial ? number_text(*initial) : std::string()),
               kiv_core::element::reactive::stored<std::optional<ambient::Spawned<ambient::Unit>>>(std::nullopt),
               kiv_core::element::reactive::stored<std::optional<double>>(initial),
               kiv_core::element::reactive::stored<bool>(controlled),
               kiv_core::element::reactive::stored<std::optional<std::pair<double, std::string>>>(std::nullopt),
               emitter,
               props.value,
               props.min,
               props.max,
               props.step,
               props.disabled,
               props.readonly};
}

Bounds Ctl::bounds() const { return ordered(min.get(), max.get()); }

Bounds Ctl::bounds_untracked() const { return ordered(min.get_untracked(), max.get_untracked()); }

std::optional<std::string> Ctl::stepped(Nudge n) const {
    const Bounds b = bounds_untracked();
    const double delta = nudge_delta(step.get_untracked(), n);
    return text.with_untracked([&](const std::string& t) { return numeric::step_text(t, nudges_up(n), b.min, b.max, delta); });
}

bool Ctl::can_step(Nudge n) const {
    const Bounds b = bounds();
    const double delta = nudge_delta(step.get(), n);
    const std::optional<double> current = text.with([](const std::string& t) { return text_number(t); });
    // An empty or unfinished text can always step.
    if (!current) return true;
    const bool up = nudges_up(n);
    double next = up ? *current + delta : *current - delta;
    if (b.min && next < *b.min) next = *b.min;
    if (b.max && next > *b.max) next = *b.max;
    return up ? next > *current : next < *current;
}

void Ctl::nudge(Nudge n) const {
    if (disabled.get_untracked() || readonly.get_untracked()) return;
    std::optional<std::string> s = stepped(n);
    if (!s) return;
    const std::optional<double> number = text_number(*s);
    if (controlled.get()) {
        // The parent decides: the step is proposed, and its text kept for when the parent agrees.
        if (number) pending.replace(std::make_pair(*number, *s));
        emit_change(number);
        return;
    }
    text.set(std::move(*s));
    report(number);
}

void Ctl::report(std::optional<double> number) const {
    if (same_number(committed.get(), number)) return;
    committed.replace(number);
    emit_change(number);
}

void Ctl::follow(std::optional<double> v) const {
    if (v) controlled.replace(true);
    if (!controlled.get()) return;
    if (same_number(v, committed.get())) return;
    committed.replace(v);
    const auto proposed = pending.replace(std::nullopt);
    if (!v)
        text.set(std::string());
    else if (proposed && proposed->first == *v)
        text.set(proposed->second);
    else
        text.set(number_text(*v));
}

std::pair<bool, std::optional<double>> Ctl::commit() const {
    const std::optional<double> x = text.with_untracked([](const std::string& t) { return text_number(t); });
    const Bounds b = bounds_untracked();
    std::optional<double> c;
    if (x) {
        c = x;
        if (b.min && *c < *b.min) c = b.min;
        if (b.max && *c > *b.max) c = b.max;
        const std::optional<double> last = committed.get();
        if (!(last && *last == *c)) {
            committed.replace(c);
            emit_change(c);
        }
    }
    pending.replace(std::nullopt);
    if (controlled.get()) {
        // The field shows the parent's value; "change" told the parent the clamped one.
        const std::optional<double> v = finite(value.get_untracked());
        committed.replace(v);
        if (x && v && *x == *v) return {x.has_value(), c};
        if (!x && !v) return {false, c};
        text.set(x && !v ? std::string() : number_text(*v));
        return {x.has_value(), c};
    }
    // An unfinished "-" stays, and so do "1.50", "007" and "+3" when nothing was clamped.
    if (x && *x != *c) text.set(number_text(*c));
    return {x.has_value(), c};
}

void Ctl::show(const std::string& typed, std::string wanted) const {
    const bool shows_wanted = text.with_untracked([&](const std::string& t) { return t == wanted; });
    if (wanted != typed && shows_wanted) {
        // The field shows `typed` while the signal already holds `wanted`: writing `wanted` again
        // would change nothing, so the signal takes the typed text first and the wanted one a task
        // later.
        text.set(typed);
        cancel_show();
        auto task = ambient::spawn<ambient::Unit>(show_later(text, std::move(wanted)));
        show_task.with([&](std::optional<ambient::Spawned<ambient::Unit>>& slot) { slot.emplace(std::move(task)); });
        return;
    }
    text.set(std::move(wanted));
}

void Ctl::typed(const std::string& t) const {
    cancel_show();
    std::string normal = numeric::normalize_number_text(t);
    if (!numeric::is_number_text(normal)) {
        show(t, text.get_untracked());
        return;
    }
    const std::optional<double> number = text_number(normal);
    pending.replace(std::nullopt);
    show(t, std::move(normal));
    report(number);
}

void Ctl::cancel_show() const {
    show_task.with([](std::optional<ambient::Spawned<ambient::Unit>>& slot) {
        if (slot) std::move(*slot).cancel();
        slot.reset();
    });
}

void Ctl::emit_change(std::optional<double> number) const {
    kiv_core::element::reactive::emit(emitter, std::make_unique<NumberInputEvent>(NumberInputEvent::Kind::Change, number));
}

}  // namespace kiv_base::number_input
