#pragma once
// The parsed value of one style property (`PropertyValue`), the raw input it is read from
// (`StyleValue`), the parse errors, and the declarations a style patch records.

#include "kiv-core/css/shadow.h"
#include "kiv-core/effects/effects.h"
#include "kiv-core/grid/grid.h"
#include "kiv-core/style/color.h"
#include "kiv-core/style/font.h"
#include "kiv-core/style/keys.h"
#include "kiv-core/style/object_position.h"
#include "kiv-core/transform/transform.h"

#include "kiv-layout/style/length.h"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::style {

// The raw input of a style value.
struct StyleValue {
    enum class Kind : uint8_t { Number, Str, Null };
    Kind kind = Kind::Null;
    float number = 0.0f;
    std::string_view text;

    static StyleValue num(float n) { return {Kind::Number, n, {}}; }
    static StyleValue str(std::string_view s) { return {Kind::Str, 0.0f, s}; }
    static StyleValue null() { return {}; }
};
// "Number(1.0)", "Str(\"a\")", "Null".
std::string debug_text(const StyleValue& v);

enum class StyleError : uint8_t { UnknownProperty = 0, InvalidValue = 1 };
std::string_view debug_text(StyleError e);

template <typename T>
using StyleResult = tl::expected<T, StyleError>;

// Where a transform segment comes from, and the environment variables a length may add.
enum class EnvVar : uint8_t {
    SafeAreaInsetTop = 0,
    SafeAreaInsetRight = 1,
    SafeAreaInsetBottom = 2,
    SafeAreaInsetLeft = 3,
    KeyboardInsetHeight = 4,
};
std::optional<EnvVar> parse_env_var(std::string_view name);

// An immutable list shared by handle; two compare by content.
template <typename T>
struct Shared {
    std::shared_ptr<const T> ptr;
    const T& operator*() const { return *ptr; }
    const T* operator->() const { return ptr.get(); }
    explicit operator bool() const { return ptr != nullptr; }
    friend bool operator==(const Shared& a, const Shared& b) {
        if (a.ptr == b.ptr) return true;
        if (!a.ptr || !b.ptr) return false;
        return *a.ptr == *b.ptr;
    }
};
template <typename T>
Shared<T> make_shared_value(T value) {
    return Shared<T>{std::make_shared<const T>(std::move(value))};
}

using LayoutLength = kiv_layout::Length;

struct TransformOrigin {
    geometry::DefiniteLength x = geometry::DefiniteLength::fraction(0.5f);
    geometry::DefiniteLength y = geometry::DefiniteLength::fraction(0.5f);
    float z = 0.0f;
    bool operator==(const TransformOrigin&) const = default;
    static std::optional<TransformOrigin> parse(std::string_view text);
};

enum class VerticalAlign : uint8_t { Baseline = 0, TextTop = 1, TextBottom = 2, Middle = 3 };
std::optional<VerticalAlign> parse_vertical_align(std::string_view text);
// The set of font-variant feature bits of the words, none for an unknown word.
std::optional<uint8_t> parse_font_variant(std::string_view text);

// Fill or stroke of vector paint.
struct SvgPaint {
    enum Tag : int32_t { Unset = -1, None = 0, CurrentColor = 1, Given = 2 };
    int32_t tag = Unset;
    Color color;
    bool operator==(const SvgPaint& o) const { return tag == o.tag && (tag != Given || color == o.color); }
};

struct LineHeight {
    enum Kind : uint32_t { Normal = 0, Points = 1, Multiple = 2, Percent = 3 };
    uint32_t kind = Normal;
    float value = 0.0f;
    bool operator==(const LineHeight&) const = default;
};

// One operation of a transform value, with its optional animated-value id.
struct TransformEntry {
    transform::TransformKind kind = transform::TransformKind::TranslateX;
    float amount = 0.0f;
    std::optional<uint32_t> live;
    bool operator==(const TransformEntry&) const = default;
};

struct PositionValue {
    bool fixed = false;
    bool sticky = false;
    uint8_t position = 1;
    bool operator==(const PositionValue&) const = default;
};
struct FlexValue {
    LayoutLength basis = LayoutLength::automatic();
    float grow = 0.0f;
    float shrink = 0.0f;
    bool operator==(const FlexValue&) const = default;
};
struct LineStyleValue {
    bool none = false;
    uint8_t style = 0;
    bool operator==(const LineStyleValue&) const = default;
};
struct LetterSpacingValue {
    std::optional<float> points;
    std::optional<float> em;
    bool operator==(const LetterSpacingValue&) const = default;
};
struct TextAlignValue {
    bool physical = false;
    uint8_t align = 0xFF;
    bool operator==(const TextAlignValue&) const = default;
};
struct EnvLengthValue {
    float points = 0.0f;
    EnvVar var = EnvVar::SafeAreaInsetTop;
    bool operator==(const EnvLengthValue&) const = default;
};
struct GridLinesValue {
    kiv_layout::GridPlacement start;
    kiv_layout::GridPlacement end;
    bool operator==(const GridLinesValue&) const = default;
};

struct PropertyValue;
struct WithCurrentColorValue {
    std::string text;
    std::shared_ptr<const PropertyValue> inner;
    bool operator==(const WithCurrentColorValue& o) const;
};

// The parsed value of one property: a tag (the variant number) and its payload.
struct PropertyValue {
    enum class Tag : uint8_t {
        Null = 0, Display, BoxSizing, Position, FlexDirection, FlexWrap, Flex, Number, OptionalNumber, Size,
        LengthOrAuto, Length, OptionalLengthOrAuto, OptionalLength, Points, OptionalPoints, ContentAlignment,
        ItemAlignment, VerticalAlign, Choice, Keyword, Color, CurrentColor, WithCurrentColor, LineStyle, ObjectFit,
        ObjectPosition, Transform, TransformOrigin, FontWeight, LineHeight, FontFamily, LetterSpacing,
        TextDecorationLine, FontVariant, TextShadow, TextTransform, TextAlign, BoxShadows, Images, Filters,
        GlassEffect, BlendMode, Cursor, TransitionProperties, Duration, TimingFunction, AnimationName,
        IterationCount, SvgPaint, DashArray, EnvLength, AlignVertical, LineCount, TextOverflow, PointerEvents,
        DecorationStyle, GridTemplate, GridTracks, GridAutoFlow, GridLines, GridPlacement,
    };
    using Payload = std::variant<std::monostate, uint8_t, PositionValue, FlexValue, float, std::optional<float>,
                                 LayoutLength, std::optional<LayoutLength>, std::array<uint8_t, 2>,
                                 std::optional<bool>, std::optional<Color>, WithCurrentColorValue, LineStyleValue,
                                 ObjectPosition, std::vector<TransformEntry>, TransformOrigin,
                                 std::optional<uint16_t>, LineHeight, std::optional<FontFamily>, LetterSpacingValue,
                                 std::optional<std::array<uint8_t, 2>>, std::optional<uint8_t>,
                                 std::optional<TextShadow>, TextAlignValue, Shared<std::vector<css::ShadowLayer>>,
                                 Shared<std::vector<effects::Gradient>>, Shared<std::vector<css::FilterItem>>,
                                 std::array<float, 4>, std::optional<uint32_t>, SvgPaint,
                                 std::optional<Shared<std::vector<float>>>, EnvLengthValue,
                                 Shared<GridTemplateValue>, Shared<std::vector<kiv_layout::TrackSize>>,
                                 GridLinesValue, kiv_layout::GridPlacement>;

    Tag tag = Tag::Null;
    Payload payload;

    PropertyValue() = default;
    // Copying, moving and destroying are out of line: each visits every kind of payload, which
    // inline was built again in every file that passes a value on.
    PropertyValue(const PropertyValue& other);
    PropertyValue(PropertyValue&& other) noexcept;
    PropertyValue& operator=(const PropertyValue& other);
    PropertyValue& operator=(PropertyValue&& other) noexcept;
    ~PropertyValue();
    template <typename T>
    PropertyValue(Tag t, T value) : tag(t), payload(std::move(value)) {}
    explicit PropertyValue(Tag t) : tag(t) {}

    template <typename T>
    const T& as() const { return std::get<T>(payload); }

    bool operator==(const PropertyValue& o) const;
    // Coarser than equality and consistent with it.
    uint64_t hash() const;
};

// Declarations of a style patch.
struct StyleDecl {
    enum class Tag : uint8_t { Value = 0, Transform = 1, TransformOp = 2, Bind = 3, Default = 4, CurrentColor = 5 };
    Tag tag = Tag::Value;
    StyleKey key = StyleKey::Display;       // Value, Default, CurrentColor
    PropertyValue value;                    // Value, Default
    uint8_t segment = 0;                    // Transform: 0 translate, 1 rotate, 2 scale, 3 transform
    std::vector<TransformEntry> ops;        // Transform; TransformOp uses ops[0]
    uint32_t live_id = 0;                   // Bind
    uint32_t slot = 0;                      // Bind

    static StyleDecl value_of(StyleKey key, PropertyValue v);
    static StyleDecl default_of(StyleKey key, PropertyValue v);
    static StyleDecl current_color(StyleKey key);
    static StyleDecl transform(uint8_t segment, std::vector<TransformEntry> ops);
    static StyleDecl transform_op(TransformEntry op);
    static StyleDecl bind(uint32_t live_id, uint32_t slot);

    bool operator==(const StyleDecl& o) const;
};

// The sides (0 top, 1 right, 2 bottom, 3 left) the margin and padding keys cover; side 3 for others.
std::span<const uint8_t> edges(StyleKey key);

}  // namespace kiv_core::style
