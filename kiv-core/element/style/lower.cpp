#include "kiv-core/element/style/lower.h"

#include "kiv-core/classes/style_types.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::element::style {

namespace cls = ::kiv_core::classes;
namespace u = ::kiv_core::classes::utilities;
using ::kiv_core::style::StyleKey;
using Packed = ::kiv_core::style::Color;

namespace {

Packed packed(const color::Hsla& c) { return Packed::from(c); }

bool is_border_width(StyleKey key) {
    switch (key) {
    case StyleKey::BorderWidth:
    case StyleKey::BorderTopWidth:
    case StyleKey::BorderRightWidth:
    case StyleKey::BorderBottomWidth:
    case StyleKey::BorderLeftWidth:
    case StyleKey::BorderStartWidth:
    case StyleKey::BorderEndWidth: return true;
    default: return false;
    }
}

// Fill and stroke take paints; every other colour key a plain colour.
PropertyValue colour_value(StyleKey key, Packed c) {
    if (key == StyleKey::Fill || key == StyleKey::Stroke) return cls::paint_value(2, c);
    return cls::color_value(c);
}

u::Part part(u::PartKind kind, u::PartPayload payload) { return u::Part{kind, std::move(payload)}; }

template <typename T>
u::Shared<T> preset_layers(const cls::NameMap<std::vector<T>>& table, std::string_view name) {
    // An unknown name gives an empty layer list, so it removes the shadows rather than keeping them.
    if (const auto* layers = cls::find_name(table, name)) return u::Shared<T>(*layers);
    return u::Shared<T>();
}

void lower_transform(const decl::Transform& t, u::Decls& out) {
    using K = u::PartKind;
    switch (t.op) {
    case 0: out.push_back(u::part(part(K::TranslateX, u::TranslateLength{t.amount, false}))); break;
    case 1: out.push_back(u::part(part(K::TranslateY, u::TranslateLength{t.amount, false}))); break;
    case 2:
        out.push_back(u::part(u::Part::of(K::ScaleX, t.amount)));
        out.push_back(u::part(u::Part::of(K::ScaleY, t.amount)));
        break;
    case 3: out.push_back(u::part(u::Part::of(K::ScaleX, t.amount))); break;
    case 4: out.push_back(u::part(u::Part::of(K::ScaleY, t.amount))); break;
    case 5: out.push_back(u::part(u::Part::of(K::Rotate, t.amount))); break;
    case 6: out.push_back(u::part(u::Part::of(K::RotateX, t.amount))); break;
    case 7: out.push_back(u::part(u::Part::of(K::RotateY, t.amount))); break;
    case 8: out.push_back(u::part(u::Part::of(K::SkewX, t.amount))); break;
    case 9: out.push_back(u::part(u::Part::of(K::SkewY, t.amount))); break;
    case 10: out.push_back(u::part(part(K::Perspective, std::optional<float>(t.amount)))); break;
    case 11: out.push_back(u::part(part(K::TranslateX, u::TranslateLength{t.amount, true}))); break;
    case 12: out.push_back(u::part(part(K::TranslateY, u::TranslateLength{t.amount, true}))); break;
    default: break;  // no such transform: nothing to draw
    }
}

effects::GradientKind gradient_geometry(const decl::Gradient& g) {
    switch (g.kind) {
    case 1: return effects::GradientKind::corner(g.sides[0] != 0, g.sides[1] != 0);
    case 2: return effects::GradientKind::radial(effects::RadialSize::FarthestCorner, false, 0.5f, 0.5f);
    case 3: return effects::GradientKind::conic(g.angle, 0.5f, 0.5f);
    default: return effects::GradientKind::linear(g.angle);
    }
}

u::Part filter_part(const decl::Filter& f) {
    constexpr float DEGREES_TO_RADIANS = 0.017453292f;
    const bool backdrop = f.backdrop != 0;
    const float amount = f.function == 4 ? f.amount * DEGREES_TO_RADIANS : f.amount;
    uint8_t slot = f.function;
    if (f.function == 7) slot = backdrop ? 7 : 6;
    if (f.function == 8) slot = backdrop ? 8 : 7;
    return part(u::PartKind::FilterEntry, u::FilterSlot{cls::filter_of(f.function, amount), backdrop, slot});
}

void lower_one(const Declaration& declaration, uint8_t decoration, u::Decls& out) {
    using K = u::PartKind;
    std::visit(
        [&](const auto& d) {
            using T = std::decay_t<decltype(d)>;
            if constexpr (std::is_same_v<T, decl::Value>) {
                out.push_back(u::decl::Value{d.key, d.value});
                // A border or outline width alone draws in the text colour; an explicit colour wins.
                if (is_border_width(d.key)) out.push_back(u::decl::CurrentDefault{StyleKey::BorderColor});
                if (d.key == StyleKey::OutlineWidth)
                    out.push_back(u::decl::CurrentDefault{StyleKey::OutlineColor});
            } else if constexpr (std::is_same_v<T, decl::Default>) {
                out.push_back(u::decl::Default{d.key, d.value});
                if (d.key == StyleKey::OutlineWidth)
                    out.push_back(u::decl::CurrentDefault{StyleKey::OutlineColor});
            } else if constexpr (std::is_same_v<T, decl::Color>) {
                if (d.color.is_fixed()) {
                    out.push_back(u::decl::Value{d.key, colour_value(d.key, packed(d.color.light))});
                } else {
                    out.push_back(u::decl::Adaptive{colour_value(d.key, packed(d.color.light)),
                                                    colour_value(d.key, packed(d.color.dark)), d.key});
                }
            } else if constexpr (std::is_same_v<T, decl::TextSize>) {
                const cls::FontSize* size = cls::find_name(presets().font_sizes, d.name);
                if (!size) return;
                if (auto v = cls::length_value(StyleKey::FontSize, cls::Length::px(size->size)))
                    out.push_back(u::decl::Value{StyleKey::FontSize, std::move(*v)});
                if (size->line_height)
                    out.push_back(u::decl::Default{StyleKey::LineHeight,
                                                   cls::line_height_multiple(*size->line_height)});
            } else if constexpr (std::is_same_v<T, decl::Shadow>) {
                out.push_back(u::part(part(K::ShadowLayers, preset_layers(presets().shadows, d.name))));
            } else if constexpr (std::is_same_v<T, decl::InsetShadow>) {
                out.push_back(
                    u::part(part(K::InsetShadowLayers, preset_layers(presets().inset_shadows, d.name))));
            } else if constexpr (std::is_same_v<T, decl::TextShadow>) {
                out.push_back(
                    u::part(part(K::TextShadowLayers, preset_layers(presets().text_shadows, d.name))));
            } else if constexpr (std::is_same_v<T, decl::Shadows>) {
                out.push_back(u::part(part(K::ShadowLayers, u::Shared<effects::BoxShadow>(d.layers))));
            } else if constexpr (std::is_same_v<T, decl::PartColor>) {
                if (d.color.is_fixed()) {
                    out.push_back(u::part(color_part(d.part, d.color.light)));
                } else {
                    out.push_back(u::decl::AdaptivePart{std::make_shared<const std::pair<u::Part, u::Part>>(
                        color_part(d.part, d.color.light), color_part(d.part, d.color.dark))});
                }
            } else if constexpr (std::is_same_v<T, decl::RingWidth>) {
                out.push_back(u::part(u::Part::of(K::RingWidth, d.width)));
            } else if constexpr (std::is_same_v<T, decl::RingOffsetWidth>) {
                out.push_back(u::part(u::Part::of(K::RingOffsetWidth, d.width)));
            } else if constexpr (std::is_same_v<T, decl::RingInset>) {
                out.push_back(u::part(u::Part::of(K::RingInset)));
            } else if constexpr (std::is_same_v<T, decl::InsetRingWidth>) {
                out.push_back(u::part(u::Part::of(K::InsetRingWidth, d.width)));
            } else if constexpr (std::is_same_v<T, decl::TextShadows>) {
                out.push_back(u::part(part(K::TextShadowLayers, u::Shared<cls::TextShadow>(d.shadows))));
            } else if constexpr (std::is_same_v<T, decl::Transform>) {
                lower_transform(d, out);
            } else if constexpr (std::is_same_v<T, decl::TransformNone>) {
                out.push_back(u::part(u::Part::of(K::TransformNone)));
            } else if constexpr (std::is_same_v<T, decl::TranslateNone>) {
                out.push_back(u::part(u::Part::of(K::TranslateNone)));
            } else if constexpr (std::is_same_v<T, decl::ScaleNone>) {
                out.push_back(u::part(u::Part::of(K::ScaleNone)));
            } else if constexpr (std::is_same_v<T, decl::RotateNone>) {
                out.push_back(u::part(u::Part::of(K::RotateNone)));
            } else if constexpr (std::is_same_v<T, decl::Origin>) {
                auto coordinate = [](uint8_t kind, float v) {
                    return kind == 1 ? geometry::DefiniteLength::fraction(v)
                                     : geometry::DefiniteLength::points(v);
                };
                ::kiv_core::style::TransformOrigin origin{coordinate(d.x_kind, d.x),
                                                          coordinate(d.y_kind, d.y), 0.0f};
                out.push_back(u::decl::Value{StyleKey::TransformOrigin,
                                             PropertyValue(PropertyValue::Tag::TransformOrigin, origin)});
            } else if constexpr (std::is_same_v<T, decl::Gradient>) {
                out.push_back(u::part(part(K::GradientAngle, gradient_geometry(d))));
            } else if constexpr (std::is_same_v<T, decl::BackgroundNone>) {
                out.push_back(u::part(u::Part::of(K::NoGradient)));
            } else if constexpr (std::is_same_v<T, decl::StopPosition>) {
                static constexpr K KINDS[] = {K::FromPosition, K::ViaPosition, K::ToPosition};
                if (d.stop < 3) out.push_back(u::part(u::Part::of(KINDS[d.stop], d.position)));
            } else if constexpr (std::is_same_v<T, decl::Filter>) {
                // Nine filter functions exist; another number names none.
                if (d.function <= 8) out.push_back(u::part(filter_part(d)));
            } else if constexpr (std::is_same_v<T, decl::FilterNone>) {
                out.push_back(u::part(part(K::FilterNone, u::Backdrop{d.which != 0})));
            } else if constexpr (std::is_same_v<T, decl::FontVariant>) {
                out.push_back(u::part(part(K::NumericVariant, u::NumericBits{d.set, d.clear})));
            } else if constexpr (std::is_same_v<T, decl::DecorationLine>) {
                std::array<uint8_t, 2> flags{uint8_t(decoration & 1), uint8_t((decoration >> 1) & 1)};
                out.push_back(u::decl::Value{StyleKey::TextDecorationLine,
                                             PropertyValue(PropertyValue::Tag::TextDecorationLine,
                                                           std::optional<std::array<uint8_t, 2>>(flags))});
            } else if constexpr (std::is_same_v<T, decl::Transition>) {
                out.push_back(u::part(part(K::TransitionProperty, u::Byte{d.properties})));
            } else if constexpr (std::is_same_v<T, decl::TransitionNone>) {
                out.push_back(u::part(u::Part::of(K::TransitionNone)));
            } else if constexpr (std::is_same_v<T, decl::Duration>) {
                out.push_back(u::part(u::Part::of(K::TransitionDuration, d.ms)));
            } else if constexpr (std::is_same_v<T, decl::Delay>) {
                out.push_back(u::part(u::Part::of(K::TransitionDelay, d.ms)));
            } else if constexpr (std::is_same_v<T, decl::Easing>) {
                out.push_back(u::part(part(K::TransitionEase, u::Ease(d.points))));
            } else if constexpr (std::is_same_v<T, decl::EasingName>) {
                if (const cls::Ease* e = cls::find_name(presets().ease, d.name))
                    out.push_back(u::part(part(K::TransitionEase, u::Ease(*e))));
            } else if constexpr (std::is_same_v<T, decl::Animate>) {
                out.push_back(
                    u::part(part(K::BuiltinAnimation, u::Byte{d.preset ? *d.preset : uint8_t(255)})));
            } else if constexpr (std::is_same_v<T, decl::AnimationRecord>) {
                out.push_back(u::part(part(K::Animation, d.animation)));
            } else if constexpr (std::is_same_v<T, decl::GridTracks>) {
                out.push_back(u::decl::Value{d.key, cls::grid_equal_tracks(d.count)});
            } else if constexpr (std::is_same_v<T, decl::GridSpan>) {
                const auto span = cls::Placement::span(d.count);
                out.push_back(u::decl::Value{d.key, cls::placement_pair_value(span, span)});
            } else {
                static_assert(std::is_same_v<T, decl::Group>);  // collected by the list, lowers to nothing
            }
        },
        declaration);
}

// The ranking code of each state a refinement can require, in the order their keys are added.
struct StateCode {
    uint16_t bit;
    uint16_t code;
};
constexpr StateCode STATE_CODES[] = {
    {state::HOVERED, 34},       {state::FOCUSED, 35},  {state::FOCUS_VISIBLE, 36}, {state::FOCUS_WITHIN, 33},
    {state::ACTIVE, 37},        {state::DISABLED, 39}, {state::SELECTED, 32},      {state::CHECKED, 30},
    {state::INDETERMINATE, 31}, {state::EXPANDED, 42}, {state::PRESSED, 44},       {state::BUSY, 40},
};
constexpr uint16_t GROUP_CODE = 1;
constexpr uint16_t DARK_CODE = 64;

cls::Rank rank_of(const Variant& v, const std::string* group) {
    cls::Rank rank;
    for (const StateCode& s : STATE_CODES) {
        if (group && (v.group_states & s.bit)) rank.add(cls::Key{GROUP_CODE, 0, s.code, *group});
        if (v.states & s.bit) rank.add(cls::Key{s.code, 0, 0, std::nullopt});
    }
    if (v.dark) rank.add(cls::Key{DARK_CODE, 0, 0, std::nullopt});
    return rank;
}

}  // namespace

const cls::Theme& presets() {
    static const cls::Theme theme = cls::Theme::default_theme();
    return theme;
}

u::Part color_part(ColorPart which, const color::Hsla& colour) {
    using K = u::PartKind;
    const Packed c = packed(colour);
    switch (which) {
    case ColorPart::Shadow: return u::Part::color(K::ShadowColor, c);
    case ColorPart::InsetShadow: return u::Part::color(K::InsetShadowColor, c);
    case ColorPart::TextShadow: return u::Part::color(K::TextShadowColor, c);
    case ColorPart::Ring: return u::Part::color(K::RingColor, c);
    case ColorPart::RingOffset: return u::Part::color(K::RingOffsetColor, c);
    case ColorPart::InsetRing: return u::Part::color(K::InsetRingColor, c);
    case ColorPart::From: return part(K::FromColor, u::StopColor{c, false});
    case ColorPart::Via: return part(K::ViaColor, u::StopColor{c, false});
    case ColorPart::To: return part(K::ToColor, u::StopColor{c, false});
    }
    return u::Part::color(K::ShadowColor, c);
}

void lower_declaration(const Declaration& declaration, u::Decls& out) {
    const auto* line = std::get_if<decl::DecorationLine>(&declaration);
    lower_one(declaration, line ? line->lines : 0, out);
}

cls::ClassList StyleRefinement::lower() const {
    std::span<const Entry> items = entries.items();
    std::vector<std::string> groups;
    std::vector<Variant> variants;
    for (const Entry& e : items) {
        if (const auto* g = std::get_if<decl::Group>(&e.second)) {
            if (std::find(groups.begin(), groups.end(), g->name) == groups.end())
                groups.emplace_back(g->name);
        } else if (std::find(variants.begin(), variants.end(), e.first) == variants.end()) {
            variants.push_back(e.first);
        }
    }
    std::vector<cls::Rule> rules;
    rules.reserve(variants.size());
    for (const Variant& v : variants) {
        u::Decls decls;
        uint8_t decoration = 0;
        for (const Entry& e : items) {
            if (!(e.first == v)) continue;
            if (const auto* line = std::get_if<decl::DecorationLine>(&e.second))
                decoration = line->lines == 0 ? 0 : uint8_t(decoration | line->lines);
            lower_one(e.second, decoration, decls);
        }
        if (decls.empty()) continue;
        std::optional<std::pair<std::string, uint16_t>> group;
        // A variant never holds an index outside the names when built through the refinement's
        // operations; one that does is treated as naming no group rather than reading past the list.
        if (v.group != 0 && v.group_states != 0 && v.group <= names.size())
            group.emplace(std::string(names[v.group - 1]), v.group_states);
        cls::Rank rank = rank_of(v, group ? &group->first : nullptr);
        rules.push_back(
            cls::Rule::with(v.states, std::move(group), v.dark, std::move(rank), std::move(decls)));
    }
    return cls::ClassList::from_rules(std::move(rules), std::move(groups));
}

size_t LoweredCache::recent_slot(const void* address) {
    // Lists are allocated apart, so the bits above the allocation's alignment tell them apart.
    const auto bits = reinterpret_cast<uintptr_t>(address);
    return ((bits >> 4) ^ (bits >> 10)) % RECENT;
}

const LoweredCache::Lists::value_type* LoweredCache::found_by_address(
    const StyleRefinement& refinement) const {
    const void* address = refinement.entries.identity();
    if (!address || !refinement.names.empty()) return nullptr;
    const Recent& slot = m_recent[recent_slot(address)];
    return slot.list.get() == address ? slot.kept : nullptr;
}

void LoweredCache::remember(const StyleRefinement& seen, const Lists::value_type& kept) {
    if (!seen.names.empty() || !kept.first.names.empty()) return;
    std::shared_ptr<const void> list = seen.entries.holder();
    if (!list) return;
    // A list nothing else holds (one a refinement's binders made afresh) is not looked up again: it
    // would only take the slot of one that is.
    if (list.get() != kept.first.entries.identity() && list.use_count() <= 2) return;
    Recent& slot = m_recent[recent_slot(list.get())];
    slot.list = std::move(list);
    slot.kept = &kept;
}

const LoweredCache::Lists::value_type* LoweredCache::found_fresh(const StyleRefinement& refinement) const {
    if (refinement.has_binders() || !refinement.names.empty()) return nullptr;
    // Keys hold no binders, so equal entries and names make an equal key: at most one slot matches,
    // and the order they are tried in changes only how soon it is found. The elements of a list's
    // rows come in the same order row after row, so the slot after the last one found is most
    // likely the one asked for next.
    for (size_t tried = 0; tried < FRESH; ++tried) {
        const size_t at = (m_fresh_found + tried) % FRESH;
        const Lists::value_type* kept = m_fresh[at];
        if (kept && kept->first.names.empty() && kept->first.entries == refinement.entries) {
            m_fresh_found = (at + 1) % FRESH;
            return kept;
        }
    }
    return nullptr;
}

void LoweredCache::remember_fresh(const Lists::value_type& kept) {
    if (std::find(m_fresh.begin(), m_fresh.end(), &kept) != m_fresh.end()) return;
    m_fresh[m_fresh_next] = &kept;
    m_fresh_next = (m_fresh_next + 1) % FRESH;
}

void LoweredCache::clear() {
    m_recent.fill(Recent{});
    m_fresh.fill(nullptr);
    m_fresh_found = 0;
    m_lists.clear();
}

std::shared_ptr<const cls::ClassList> LoweredCache::lowered(const StyleRefinement& refinement) {
    if (const Lists::value_type* kept = found_by_address(refinement)) return kept->second;
    if (refinement.has_binders()) return lowered(refinement.static_part());
    if (auto it = m_lists.find(refinement); it != m_lists.end()) {
        remember(refinement, *it);
        return it->second;
    }
    if (m_lists.size() > LIMIT) clear();
    auto list = std::make_shared<const cls::ClassList>(refinement.lower());
    remember(refinement, *m_lists.emplace(refinement, list).first);
    return list;
}

void LoweredCache::share_entries(StyleRefinement& refinement) {
    if (refinement.entries.is_empty()) return;
    const Lists::value_type* kept = found_by_address(refinement);
    // A list only this refinement holds was made afresh: one made alike before is likely kept.
    const bool fresh = !kept && refinement.entries.holder().use_count() <= 2;
    if (!kept && fresh) kept = found_fresh(refinement);
    if (!kept) {
        // Without binders the refinement is its own static part: looked up as it is, not copied.
        std::optional<StyleRefinement> copy;
        if (refinement.has_binders()) copy = refinement.static_part();
        const StyleRefinement& key = copy ? *copy : refinement;
        auto it = m_lists.find(key);
        if (it == m_lists.end()) {
            lowered(key);
            it = m_lists.find(key);
        }
        if (it == m_lists.end()) return;
        kept = &*it;
        // The list looked up and the kept one both answer later look-ups by address.
        remember(key, *kept);
        remember(kept->first, *kept);
        if (fresh) remember_fresh(*kept);
    }
    if (!kept->first.entries.shares_with(refinement.entries)) refinement.entries = kept->first.entries;
}

}  // namespace kiv_core::element::style
