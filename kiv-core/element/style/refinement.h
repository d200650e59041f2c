#pragma once
// An element's style as the builder collects it: conditional declarations (each under a variant: the
// element's own states, a named group ancestor's states, dark appearance), binders that push more
// declarations whenever the refinement is resolved, and the group names the variants refer to.
// Copies share the declaration list; the first write to a shared list copies it.

#include "kiv-core/classes/state.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/effects/keywords.h"
#include "kiv-core/style/font.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/style/value.h"
#include "kiv-core/mount/box.h"
#include "kiv-layout/style/shared_record.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::classes {
struct ClassList;
}

namespace kiv_core::element::style {

using ::kiv_core::style::PropertyValue;
using ::kiv_core::style::StyleKey;

// Element states are the class engine's node states: one definition for both.
namespace state = ::kiv_core::classes::state;

// The condition of one entry; all zero is unconditional.
struct Variant {
    uint16_t states = 0;
    uint16_t group_states = 0;
    uint8_t group = 0;  // 1-based index into the refinement's names; 0: no group
    bool dark = false;
    bool operator==(const Variant&) const = default;
};

// The composite part a `PartColor` declaration colours.
enum class ColorPart : uint8_t { Shadow, InsetShadow, TextShadow, Ring, RingOffset, InsetRing, From, Via, To };

// The declarations a refinement holds, in their fixed numbering.
namespace decl {
struct Value { StyleKey key; PropertyValue value; bool operator==(const Value&) const = default; };
struct Default { StyleKey key; PropertyValue value; bool operator==(const Default&) const = default; };
struct Color { StyleKey key; AdaptiveColor color; bool operator==(const Color&) const = default; };
struct TextSize { std::string_view name; bool operator==(const TextSize&) const = default; };
struct Shadow { std::string_view name; bool operator==(const Shadow&) const = default; };
struct InsetShadow { std::string_view name; bool operator==(const InsetShadow&) const = default; };
struct TextShadow { std::string_view name; bool operator==(const TextShadow&) const = default; };
struct Shadows {
    std::shared_ptr<const std::vector<effects::BoxShadow>> layers;
    bool operator==(const Shadows& o) const;
};
struct PartColor { ColorPart part; AdaptiveColor color; bool operator==(const PartColor&) const = default; };
struct RingWidth { float width; bool operator==(const RingWidth&) const = default; };
struct RingOffsetWidth { float width; bool operator==(const RingOffsetWidth&) const = default; };
struct RingInset { bool operator==(const RingInset&) const = default; };
struct InsetRingWidth { float width; bool operator==(const InsetRingWidth&) const = default; };
struct TextShadows {
    std::shared_ptr<const std::vector<::kiv_core::style::TextShadow>> shadows;
    bool operator==(const TextShadows& o) const;
};
struct Transform { uint8_t op; float amount; bool operator==(const Transform&) const = default; };
struct TransformNone { bool operator==(const TransformNone&) const = default; };
struct TranslateNone { bool operator==(const TranslateNone&) const = default; };
struct ScaleNone { bool operator==(const ScaleNone&) const = default; };
struct RotateNone { bool operator==(const RotateNone&) const = default; };
struct Origin {
    uint8_t x_kind; float x; uint8_t y_kind; float y;
    bool operator==(const Origin&) const = default;
};
struct Gradient {
    uint8_t kind; std::array<uint8_t, 2> sides; float angle;
    bool operator==(const Gradient&) const = default;
};
struct BackgroundNone { bool operator==(const BackgroundNone&) const = default; };
struct StopPosition { uint8_t stop; float position; bool operator==(const StopPosition&) const = default; };
struct Filter { uint8_t function; uint8_t backdrop; float amount; bool operator==(const Filter&) const = default; };
struct FilterNone { uint8_t which; bool operator==(const FilterNone&) const = default; };
struct FontVariant { uint8_t set; uint8_t clear; bool operator==(const FontVariant&) const = default; };
struct DecorationLine { uint8_t lines; bool operator==(const DecorationLine&) const = default; };
struct Transition { uint8_t properties; bool operator==(const Transition&) const = default; };
struct TransitionNone { bool operator==(const TransitionNone&) const = default; };
struct Duration { float ms; bool operator==(const Duration&) const = default; };
struct Delay { float ms; bool operator==(const Delay&) const = default; };
struct Easing { std::array<float, 4> points; bool operator==(const Easing&) const = default; };
struct EasingName { std::string_view name; bool operator==(const EasingName&) const = default; };
struct Animate { std::optional<uint8_t> preset; bool operator==(const Animate&) const = default; };
struct AnimationRecord { effects::KeyframeAnimation animation; bool operator==(const AnimationRecord&) const = default; };
struct GridTracks { StyleKey key; uint16_t count; bool operator==(const GridTracks&) const = default; };
struct GridSpan { StyleKey key; uint16_t count; bool operator==(const GridSpan&) const = default; };
struct Group { std::string_view name; bool operator==(const Group&) const = default; };
}  // namespace decl

using Declaration =
    std::variant<decl::Value, decl::Default, decl::Color, decl::TextSize, decl::Shadow, decl::InsetShadow,
                 decl::TextShadow, decl::Shadows, decl::PartColor, decl::RingWidth, decl::RingOffsetWidth,
                 decl::RingInset, decl::InsetRingWidth, decl::TextShadows, decl::Transform, decl::TransformNone,
                 decl::TranslateNone, decl::ScaleNone, decl::RotateNone, decl::Origin, decl::Gradient,
                 decl::BackgroundNone, decl::StopPosition, decl::Filter, decl::FilterNone, decl::FontVariant,
                 decl::DecorationLine, decl::Transition, decl::TransitionNone, decl::Duration, decl::Delay,
                 decl::Easing, decl::EasingName, decl::Animate, decl::AnimationRecord, decl::GridTracks,
                 decl::GridSpan, decl::Group>;

using Entry = std::pair<Variant, Declaration>;

class StyleRefinement;
// A binder: pushes declarations into the refinement it is given, each time it is run. Shared, and
// compared by identity.
using Binder = std::shared_ptr<const std::function<void(StyleRefinement&)>>;

// The entry list: absent means empty; shared between copies until one of them writes.
class Entries {
public:
    Entries() = default;
    bool is_empty() const { return !m_list || m_list->empty(); }
    size_t size() const { return m_list ? m_list->size() : 0; }
    std::span<const Entry> items() const {
        if (!m_list) return {};
        return {m_list->data(), m_list->size()};
    }
    // The list for writing, copied first when it is shared; the first write makes room for two.
    std::vector<Entry>& vec();
    // A list of its own for writing, empty, with room for `room` entries.
    std::vector<Entry>& fresh(size_t room);
    bool shares_with(const Entries& o) const { return m_list && m_list == o.m_list; }
    // The shared list's address: two refinements with the same address hold equal entries while a
    // third holder keeps the list from being written in place.
    const void* identity() const { return m_list.get(); }
    // A holder of the shared list: while it lives, the list is neither freed nor written in place,
    // so its address keeps naming these entries.
    std::shared_ptr<const void> holder() const { return m_list; }
    bool operator==(const Entries& o) const;

private:
    std::shared_ptr<std::vector<Entry>> m_list;
};

// The binder list: absent means empty; shared between copies until one of them adds a binder. The
// rows of a long list copy one style each, binders and all, and every bound element keeps its copy
// for the binders' later runs, so copying shares one count instead of building a list per copy.
class Binders {
public:
    bool empty() const { return m_list.get().empty(); }
    size_t size() const { return m_list.get().size(); }
    const Binder* begin() const { return m_list.get().data(); }
    const Binder* end() const { return begin() + size(); }
    const Binder& operator[](size_t i) const { return m_list.get()[i]; }
    // Appends to a list of its own, copied first when it is shared.
    void push_back(Binder binder) { m_list.edit().push_back(std::move(binder)); }

private:
    kiv_layout::SharedRecord<std::vector<Binder>> m_list;
};

// Its own setters (`Styled`) fill it in place: `r.flex_row().px(Points(8))`.
class StyleRefinement : public Styled<StyleRefinement> {
public:
    // Group names and binders: few refinements have any, and every retained element keeps one.
    mount::RareVector<std::string_view> names;
    Binders binders;
    Entries entries;

    // Appends a declaration under the unconditional variant.
    void push(Declaration declaration);
    void push_as(Variant variant, Declaration declaration);
    void value(StyleKey key, PropertyValue value);
    void checked(StyleKey key, std::optional<PropertyValue> value);
    // The number read with the key's value grammar; nothing when the key refuses it.
    void number(StyleKey key, float number);
    // The text read with the key's CSS grammar; a refused text is logged and nothing is pushed.
    void css(StyleKey key, std::string_view text);
    void color(std::span<const StyleKey> keys, const AdaptiveColor& color);
    // The environment value of a variable (0–3 the safe-area insets top, right, bottom, left; 4 the
    // keyboard inset height) with nothing added.
    void env(StyleKey key, uint8_t variable);
    // The environment value of a variable named as in CSS ("safe-area-inset-top", …,
    // "keyboard-inset-height") plus `amount` points, or `amount` rems when `rem` is set; an unknown
    // name pushes nothing.
    void env_plus(StyleKey key, std::string_view variable, bool rem, float amount);
    // The index of a group name: 0 for the empty name, otherwise 1-based in order of first use; the
    // 256th distinct name is the fatal error "fewer than 255 group names".
    uint8_t name(std::string_view group);
    void bind(Binder binder);
    // A binder that, each time it runs, calls `produce` and hands the value to `setter`.
    template <typename T>
    void bind_value(std::function<void(StyleRefinement&, T)> setter, std::shared_ptr<std::function<T()>> produce) {
        bind(std::make_shared<const std::function<void(StyleRefinement&)>>(
            [setter = std::move(setter), produce = std::move(produce)](StyleRefinement& r) { setter(r, (*produce)()); }));
    }

    bool is_empty() const { return entries.is_empty() && binders.empty(); }
    bool has_binders() const { return !binders.empty(); }
    // The names and the shared entry list, without binders.
    StyleRefinement static_part() const;
    // A copy with every binder run, in order, after the copied entries; no binders remain.
    StyleRefinement resolved() const;
    // Appends `other`'s entries under `outer` combined with each entry's own variant, and wraps its
    // binders so that what they push is merged the same way.
    void extend_as(Variant outer, StyleRefinement other);

    // The utility-class rules of the entries (binders are ignored: lower `static_part()`): one
    // rule per distinct variant, holding its declarations in push order, and the group names the
    // element declares.
    classes::ClassList lower() const;

    // Entry lists (absent equals empty), names byte for byte, binders by identity.
    bool operator==(const StyleRefinement& o) const;
    // Agrees with equality: entries and names by content; binders are left out (they only ever
    // make refinements unequal).
    size_t hash() const;
};

struct RefinementHash {
    size_t operator()(const StyleRefinement& r) const { return r.hash(); }
};

// Fills a fresh refinement with `fill` and merges it into `into` under the condition that the named
// group ancestor has all of `states`.
void in_group(StyleRefinement& into, std::string_view group, uint16_t states,
              const std::function<void(StyleRefinement&)>& fill);
// Fully opaque while the named group ancestor has all of `states`.
void in_group(StyleRefinement& into, std::string_view group, uint16_t states);

}  // namespace kiv_core::element::style
