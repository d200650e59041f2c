#include "kiv-base/kit/popup/sheet_motion.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"

#include <array>

namespace kiv_base::popup {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
namespace aops = kiv_core::animation::ops;
using kiv_core::time::Duration;

namespace {

constexpr float IN_MS = 280;
constexpr float OUT_MS = 200;

uint64_t next_generation(const SheetMotion& m) {
    return m.generation.with([](uint64_t& g) { return ++g; });
}

void apply_offset(const SheetMotion& m, std::pair<float, float> to) {
    const auto old = m.offset.replace(to);
    if (to.first != old.first) m.distance_x.set(to.first);
    if (to.second != old.second) m.distance_y.set(to.second);
}

void end_in(const SheetMotion& m, uint64_t g) {
    if (m.generation.get() == g && !m.leaving.get()) m.settled.set(true);
}

void end_out(const SheetMotion& m, uint64_t g) {
    if (m.generation.get() != g || !m.leaving.get()) return;
    m.leaving.replace(false);
    m.present.set(false);
}

// Ends the slide when its animation ran to completion; one stopped or replaced ends nothing.
ambient::Async<ambient::Unit> on_finish(kiv_core::element::task::Answer<bool> done, std::function<void()> end) {
    const bool completed = co_await done;
    if (completed) end();
    co_return;
}

}  // namespace

std::pair<float, float> hidden_offset(Placement side, float width, float height) {
    switch (side) {
        case Placement::Top: return {0, -height};
        case Placement::Bottom: return {0, height};
        case Placement::Left: return {-width, 0};
        case Placement::Right: return {width, 0};
    }
    return {0, height};
}

SheetMotion SheetMotion::make(std::function<bool()> show_fn, std::function<Placement()> side_fn) {
    SheetMotion m{Signal<bool>::new_(false),
                  Signal<bool>::new_(false),
                  reactive::stored(std::pair<float, float>(0, 0)),
                  reactive::stored(Placement::Bottom),
                  reactive::stored(false),
                  reactive::stored<std::optional<SheetSize>>(std::nullopt),
                  reactive::stored(false),
                  reactive::stored(false),
                  reactive::stored<uint64_t>(0),
                  ambient::animated_value(0),
                  {},
                  {},
                  ambient::animated_value(0),
                  ambient::animated_value(0),
                  ambient::animated_value(0)};
    // The translation follows progress: distance × (1 − progress), plus the drag across y.
    static constexpr std::array<float, 2> IN{0, 1};
    static constexpr std::array<float, 2> OUT{1, 0};
    const AnimatedNode hidden_share = m.progress.interpolate(IN, OUT);
    m.offset_x_node = m.distance_x.node().math(aops::MathOp::Multiply, hidden_share);
    m.offset_y_node =
        m.distance_y.node().math(aops::MathOp::Multiply, hidden_share).math(aops::MathOp::Add, m.drag.node());
    reactive::create_effect([m, show_fn = std::move(show_fn), side_fn = std::move(side_fn)] {
        const bool show = show_fn();
        const Placement side = side_fn();
        reactive::untracked([&] { m.follow(show, side); });
    });
    return m;
}

void SheetMotion::follow(bool show, Placement to) const {
    side.replace(to);
    if (show) {
        // Reopened while sliding out: back in from where it is.
        if (leaving.replace(false)) {
            come_in();
            return;
        }
        if (present.get_untracked()) return;
        progress.set(0);
        drag.set(0);
        present.set(true);
        const auto known = size.get();
        if (reuse_size.get() && known) {
            apply_offset(*this, hidden_offset(to, known->width.value, known->height.value));
            come_in();
            return;
        }
        const auto window = ambient::window();
        apply_offset(*this, hidden_offset(to, window.width.value, window.height.value));
        awaiting_layout.replace(true);
        return;
    }
    if (!present.get_untracked() || leaving.get()) return;
    const uint64_t g = next_generation(*this);
    awaiting_layout.replace(false);
    if (ambient::reduce_motion()) {
        settled.set(false);
        present.set(false);
        return;
    }
    leaving.replace(true);
    settled.set(false);
    drag.timing(aops::easing::EaseIn{}, 0, OUT_MS);
    const SheetMotion m = *this;
    ambient::spawn<ambient::Unit>(on_finish(progress.timing(aops::easing::EaseIn{}, 0, OUT_MS), [m, g] { end_out(m, g); }));
    ambient::set_timeout(Duration::from_millis(uint64_t(OUT_MS)), [m, g] { end_out(m, g); });
}

void SheetMotion::come_in() const {
    const uint64_t g = next_generation(*this);
    if (ambient::reduce_motion()) {
        drag.set(0);
        progress.set(1);
        settled.set(true);
        return;
    }
    drag.timing(aops::easing::EaseOut{}, 0, IN_MS);
    const SheetMotion m = *this;
    ambient::spawn<ambient::Unit>(on_finish(progress.timing(aops::easing::EaseOut{}, 1, IN_MS), [m, g] { end_in(m, g); }));
    ambient::set_timeout(Duration::from_millis(uint64_t(IN_MS)), [m, g] { end_in(m, g); });
}

void SheetMotion::laid_out(float width, float height) const {
    size.replace(SheetSize{kiv_core::geometry::Points(width), kiv_core::geometry::Points(height)});
    apply_offset(*this, hidden_offset(side.get(), width, height));
    if (awaiting_layout.replace(false)) come_in();
}

bool SheetMotion::there() const {
    if (settled.get()) return true;
    return present.get() && leaving.get();
}

}  // namespace kiv_base::popup
