#pragma once
// A reusable piece of styling that components pass around as a value or a prop and attach to
// elements: plain declarations in order (a shared style patch, replayed onto the node as its inline
// or state style) joined with a style refinement (conditional and bound entries the engine lowers
// into rules). The patch only ever holds declarations that applied cleanly to a typed style record.

#include "kiv-core/element/reactive/reactive.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/value.h"

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_core::style {
class StylePatch;
}

namespace kiv_core::element::builder {

struct Attrs;
struct ElNode;

using PatchRef = std::shared_ptr<const ::kiv_core::style::StylePatch>;

class Style {
public:
    PatchRef patch;
    style::StyleRefinement refinement;

    // The declarations that apply cleanly, in order; a refused plain value is logged and skipped.
    static Style from_decls(std::span<const ::kiv_core::style::StyleDecl> decls);
    template <typename Range>
    requires(!std::is_convertible_v<Range, std::span<const ::kiv_core::style::StyleDecl>>) static Style
        from_decls(Range&& decls) {
        std::vector<::kiv_core::style::StyleDecl> list;
        for (auto&& d : decls) list.push_back(d);
        return from_decls(std::span<const ::kiv_core::style::StyleDecl>(list));
    }

    // The patch's declarations in order; empty without a patch.
    std::span<const ::kiv_core::style::StyleDecl> decls() const;
    // `second` laid over `first`: its declarations follow (and so win over) the first's.
    static Style then(const Style& first, const Style& second);
    // The unconditional background as (light, dark): the refinement's last such declaration, else
    // the patch's; none when absent or when every component is +0.
    std::optional<std::pair<color::Hsla, color::Hsla>> background_color() const;

    bool operator==(const Style& o) const;

    // Attaches a style source (a style, a closure giving one, or a style prop) to an element under
    // `condition`, its patch going to `setter` (see `apply_style` and `apply_bound_style`).
    template <typename S, typename Setter>
    static void apply(ElNode& element, S&& source, style::Variant condition, Setter setter);
};

// Where an attached style's patch goes: the inline style, or one state style property.
using PatchSetter = std::function<void(Attrs&, PatchRef)>;
using StyleGetter = std::shared_ptr<const std::function<Style()>>;

// Attaches a fixed style: the setter gets the patch now; a non-empty refinement is merged into the
// element's under `condition`.
void apply_style(ElNode& element, const Style& style, style::Variant condition, const PatchSetter& setter);
// Attaches a style read through `getter` at every resolution: a binder hands its patch to the
// setter, and, when the first (untracked) read carries refinement entries or `always_bound` is
// set, a bound entry merges its resolved refinement under `condition`.
void apply_bound_style(ElNode& element, StyleGetter getter, style::Variant condition, PatchSetter setter,
                       bool always_bound = false);

// The setter of the inline style.
PatchSetter inline_style_setter();

template <typename S, typename Setter>
void Style::apply(ElNode& element, S&& source, style::Variant condition, Setter setter) {
    using D = std::decay_t<S>;
    if constexpr (std::is_convertible_v<S, const Style&>) {
        apply_style(element, source, condition, PatchSetter(std::move(setter)));
    } else if constexpr (reactive::ReactiveCell<D, Style>) {
        D cell = source;
        apply_bound_style(
            element, std::make_shared<const std::function<Style()>>([cell] { return Style(cell.get()); }),
            condition, PatchSetter(std::move(setter)));
    } else {
        apply_bound_style(element,
                          std::make_shared<const std::function<Style()>>(
                              [f = D(std::forward<S>(source))]() mutable { return Style(f()); }),
                          condition, PatchSetter(std::move(setter)));
    }
}

}  // namespace kiv_core::element::builder
