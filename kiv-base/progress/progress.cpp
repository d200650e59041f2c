#include "kiv-base/progress/progress.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/theme/theme.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace kiv_base::progress {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;

// How often the indeterminate block moves one cell.
constexpr kiv_core::time::Duration PROGRESS_TICK = kiv_core::time::Duration::from_millis(120);

// The colour of the filled cells: the indicator style's background, else the accent.
AdaptiveColor progress_fill(const Prop<Style>& indicator_style) {
    if (auto background = indicator_style.get().background_color())
        return AdaptiveColor{background->first, background->second};
    return terminal::accent_color();
}

ElNode terminal_bar(const ProgressProps& props) {
    const auto phase = reactive::Signal<size_t>::new_(0);
    const auto indeterminate = props.indeterminate;
    // At most one timer per bar, and only while it is indeterminate and motion is welcome; a change
    // of either cancels the running one before deciding again.
    reactive::create_effect([indeterminate, phase] {
        if (!indeterminate.get()) return;
        if (ambient::reduce_motion()) return;
        auto timer = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::set_interval(PROGRESS_TICK, [phase] { phase.set(phase.get_untracked() + 1); }));
        reactive::cleanup_boxed([timer] {
            if (*timer) std::move(**timer).cancel();
        });
    });
    const auto value = props.value;
    auto runs = [indeterminate, value, phase](size_t cells) {
        std::string text;
        if (indeterminate.get())
            text = indeterminate_bar(cells, ambient::reduce_motion() ? 0 : phase.get());
        else
            text = determinate_bar(cells, value.get());
        return terminal::split_run(text, terminal::LIGHT_LINE);
    };
    const auto style = props.indicator_style;
    auto border = [] { return theme::current()->border; };
    return terminal::filled_line(std::move(runs), {border, [style] { return progress_fill(style); }, border});
}

}  // namespace

KIV_PROPS_DEFINE(ProgressProps, KIV_PROGRESS_PROPS)

float percent(float value) {
    if (std::isnan(value) || value < 0) return 0;
    if (value > 100) return 100;
    return value;
}

std::string determinate_bar(size_t cells, float value) {
    float f = percent(value) / 100.0f;
    f = std::clamp(f, 0.0f, 1.0f);
    const double filled = std::round(double(f) * double(cells));
    return terminal::progress_bar(cells, std::min(cells, size_t(filled)));
}

std::string indeterminate_bar(size_t cells, size_t phase) {
    if (cells == 0) return {};
    const size_t block = std::min<size_t>(cells, 4);
    return terminal::progress_indeterminate(cells, block, phase % (cells + block));
}

ElNode Progress::view(Props& props, uint32_t) {
    const auto value = props.value;
    const auto indeterminate = props.indeterminate;
    ElNode bar;
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        bar = terminal_bar(props);
    } else {
        auto indicator = View()
                             .style_with([value, indeterminate](StyleRefinement& r) {
                                 if (indeterminate.get()) return;
                                 setters::length(r, StyleKey::Width,
                                                 Reactive<Length>(Length(
                                                     DefiniteLength::fraction(percent(value.get()) / 100.0f))));
                             })
                             .app_class(props.indicator_class)
                             .inline_style(props.indicator_style);
        bar = View()
                  .app_class(props.track_class)
                  .inline_style(props.track_style)
                  .child(std::move(indicator))
                  .into_element();
    }
    return View()
        .accessible(true)
        .role(kiv_core::ops::AccessibilityRole::Progressbar)
        .optional_label(props.accessibility_label)
        .accessibility_value([value, indeterminate]() -> std::optional<kiv_core::ops::AccessibilityValue> {
            kiv_core::ops::AccessibilityValue v{.min = 0.0f, .max = 100.0f};
            if (!indeterminate.get()) v.now = percent(value.get());
            return v;
        })
        .child(std::move(bar))
        .child(kiv_core::element::prop::into_element(props.children));
}

}  // namespace kiv_base::progress
