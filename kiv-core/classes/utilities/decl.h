#pragma once
// Utility declarations: what one utility class stands for. Most set one style key; composite
// properties (transforms, shadows and rings, gradients, filters, transitions, animations, text
// shadows, numeric font variants) are assembled from parts that several classes contribute.

#include "kiv-core/classes/style_types.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace kiv_core::classes::utilities {

// A translation amount: pixels, or a fraction of the node's own size (1.0 = 100 %).
struct TranslateLength {
    float amount = 0;
    bool percent = false;
    friend bool operator==(const TranslateLength&, const TranslateLength&) = default;
};

// An immutable, shared list (shadow and filter layers). Copies share the list; equality compares
// the layers.
template <typename T>
class Shared {
public:
    Shared() : m_items(std::make_shared<const std::vector<T>>()) {}
    explicit Shared(std::vector<T> items) : m_items(std::make_shared<const std::vector<T>>(std::move(items))) {}
    // Shares a list that already lives elsewhere (a style refinement's layers); null is the empty list.
    explicit Shared(std::shared_ptr<const std::vector<T>> items)
        : m_items(items ? std::move(items) : std::make_shared<const std::vector<T>>()) {}
    const std::vector<T>& operator*() const { return *m_items; }
    const std::vector<T>* operator->() const { return m_items.get(); }
    bool shares(const Shared& other) const { return m_items == other.m_items; }
    friend bool operator==(const Shared& a, const Shared& b) { return a.shares(b) || *a.m_items == *b.m_items; }

private:
    std::shared_ptr<const std::vector<T>> m_items;
};

enum class PartKind : uint8_t {
    Animation,
    TranslateX,
    TranslateY,
    Rotate,
    RotateX,
    RotateY,
    RotateZ,
    SkewX,
    SkewY,
    ScaleX,
    ScaleY,
    Perspective,
    TransformNone,
    TranslateNone,
    ScaleNone,
    RotateNone,
    ShadowLayers,
    InsetShadowLayers,
    ShadowColor,
    InsetShadowColor,
    ShadowAlpha,
    InsetShadowAlpha,
    RingWidth,
    RingOffsetWidth,
    InsetRingWidth,
    RingColor,
    RingOffsetColor,
    InsetRingColor,
    RingInset,
    GradientAngle,
    ArbitraryGradientAngle,
    NoGradient,
    FromColor,
    ViaColor,
    ToColor,
    FromPosition,
    ViaPosition,
    ToPosition,
    FilterEntry,
    FilterNone,
    DropShadowLayers,
    DropShadowColor,
    DropShadowAlpha,
    NumericVariant,
    TransitionProperty,
    TransitionDuration,
    TransitionDelay,
    TransitionEase,
    TransitionNone,
    BuiltinAnimation,
    TextShadowLayers,
    TextShadowColor,
    TextShadowAlpha,
};

// A gradient stop colour; `from_current` when it came from the current text colour.
struct StopColor {
    Color color;
    bool from_current = false;
    friend bool operator==(const StopColor&, const StopColor&) = default;
};

// One filter function in its fixed slot of the element or backdrop list.
struct FilterSlot {
    effects::Filter filter;
    bool backdrop = false;
    uint8_t slot = 0;
    friend bool operator==(const FilterSlot&, const FilterSlot&) = default;
};

struct NumericBits {
    uint8_t set = 0;
    uint8_t clear = 0;
    friend bool operator==(const NumericBits&, const NumericBits&) = default;
};

struct Backdrop {
    bool backdrop = false;
    friend bool operator==(const Backdrop&, const Backdrop&) = default;
};

// The built-in animation numbers (255: explicitly none), and the transition property mask.
struct Byte {
    uint8_t value = 0;
    friend bool operator==(const Byte&, const Byte&) = default;
};

using Ease = std::array<float, 4>;

using PartPayload = std::variant<std::monostate, float, TranslateLength, std::optional<float>, Color, StopColor,
                                 Shared<effects::BoxShadow>, Shared<effects::Filter>, Shared<TextShadow>,
                                 effects::GradientKind, FilterSlot, Backdrop, NumericBits, Byte, Ease,
                                 effects::KeyframeAnimation>;

// One contribution to a composite property.
struct Part {
    PartKind kind{};
    PartPayload payload;

    static Part of(PartKind kind) { return Part{kind, std::monostate{}}; }
    static Part of(PartKind kind, float value) { return Part{kind, value}; }
    static Part color(PartKind kind, Color c) { return Part{kind, c}; }

    // Defaulted in decl.cpp: comparing the payloads instantiates every alternative's comparison.
    friend bool operator==(const Part&, const Part&);
};

size_t hash_value(const Part& part);

// Node properties besides the style record.
namespace extra {
struct Wrap {
    bool nowrap = false;
    friend bool operator==(const Wrap&, const Wrap&) = default;
};
struct Caret {
    Color color;
    friend bool operator==(const Caret&, const Caret&) = default;
};
struct Space {
    style::PropertyValue value;
    uint8_t axis = 0;  // 0 x, 1 y
    friend bool operator==(const Space&, const Space&) = default;
};
struct SpaceReverse {
    uint8_t axis = 0;
    friend bool operator==(const SpaceReverse&, const SpaceReverse&) = default;
};
}  // namespace extra
using Extra = std::variant<extra::Wrap, extra::Caret, extra::Space, extra::SpaceReverse>;

// The declaration variants, in their fixed order.
namespace decl {
struct Value {
    style::StyleKey key;
    style::PropertyValue value;
    friend bool operator==(const Value&, const Value&) = default;
};
// Set before every rule of the list, so that any class overrides it.
struct Default {
    style::StyleKey key;
    style::PropertyValue value;
    friend bool operator==(const Default&, const Default&) = default;
};
struct Style {
    style::StyleDecl decl;
    friend bool operator==(const Style&, const Style&) = default;
};
struct PartDecl {
    utilities::Part part;
    friend bool operator==(const PartDecl&, const PartDecl&) = default;
};
struct ExtraDecl {
    utilities::Extra extra;
    friend bool operator==(const ExtraDecl&, const ExtraDecl&) = default;
};
// vw × viewport width + vh × viewport height, resolved when the parts are finished.
struct Viewport {
    float vw = 0;
    float vh = 0;
    style::StyleKey key;
    friend bool operator==(const Viewport&, const Viewport&) = default;
};
struct Adaptive {
    style::PropertyValue light;
    style::PropertyValue dark;
    style::StyleKey key;
    friend bool operator==(const Adaptive&, const Adaptive&) = default;
};
struct AdaptivePart {
    std::shared_ptr<const std::pair<utilities::Part, utilities::Part>> parts;  // light, dark
    friend bool operator==(const AdaptivePart& a, const AdaptivePart& b) {
        return a.parts == b.parts || (a.parts && b.parts && *a.parts == *b.parts);
    }
};
struct CurrentDefault {
    style::StyleKey key;
    friend bool operator==(const CurrentDefault&, const CurrentDefault&) = default;
};
struct CurrentColor {
    float alpha = 1;
    style::StyleKey key;
    friend bool operator==(const CurrentColor&, const CurrentColor&) = default;
};
// Slots 0–9: shadow, inset shadow, text shadow, drop shadow, ring, inset ring, ring offset, and the
// from, via, to gradient stops; 10: the caret colour.
struct CurrentColorPart {
    float alpha = 1;
    uint8_t slot = 0;
    friend bool operator==(const CurrentColorPart&, const CurrentColorPart&) = default;
};
// factor × the node's font size.
struct Em {
    float factor = 0;
    style::StyleKey key;
    friend bool operator==(const Em&, const Em&) = default;
};
}  // namespace decl

using Decl = std::variant<decl::Value, decl::Default, decl::Style, decl::PartDecl, decl::ExtraDecl, decl::Viewport,
                          decl::Adaptive, decl::AdaptivePart, decl::CurrentDefault, decl::CurrentColor,
                          decl::CurrentColorPart, decl::Em>;
using Decls = std::vector<Decl>;

size_t hash_value(const Decl& decl);
size_t hash_value(const Decls& decls);

// The dependency bits (see ClassList) a declaration gives its list.
uint16_t decl_deps(const Decl& decl);

// Convenience constructors.
Decl value(style::StyleKey key, style::PropertyValue value);
Decl part(Part part);
// A style declaration of the style module: its default forms become `Default` and `CurrentDefault`.
Decl from_style_decl(const style::StyleDecl& decl);

// The plain colour a list sets for `key` when it is exactly one `Value` of a plain colour.
std::optional<Color> single_plain_color(const Decls& decls, style::StyleKey key);

}  // namespace kiv_core::classes::utilities
