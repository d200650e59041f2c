#pragma once
// The prefix handlers: each reads the value after its prefix and answers declarations, or nothing
// when it does not understand the value (the walk then tries the next prefix). One function per
// family; the prefix table supplies each entry's keys and constants.

#include "kiv-core/classes/utilities/values.h"

#include <span>

namespace kiv_core::classes::utilities::handlers {

using Keys = std::span<const style::StyleKey>;
using Answer = std::optional<Decls>;

// Shared by the families that read angles and plain numbers.
inline constexpr float DEGREES_TO_RADIANS = float(3.14159265358979323846 / 180.0);
// The key set to a number as the key reads it, or to its initial value where it reads none.
Decl number_decl(style::StyleKey key, float number);

// Spacing, position and size.
Answer spacing(const Theme& t, std::string_view v, bool negative, style::StyleKey key, bool allow_auto);
Answer gap(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer space(const Theme& t, std::string_view v, bool negative, int axis);
Answer inset(const Theme& t, std::string_view v, bool negative, Keys keys);
Answer z_index(const Theme& t, std::string_view v, bool negative);
Answer size(const Theme& t, std::string_view v, bool negative, style::StyleKey key, bool is_width);
Answer size_both(const Theme& t, std::string_view v, bool negative);
Answer aspect(const Theme& t, std::string_view v, bool negative);

// Flex and grid.
Answer basis(const Theme& t, std::string_view v, bool negative);
Answer flex(const Theme& t, std::string_view v, bool negative);
Answer factor(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer grid_template(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer span(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer line(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer placement(const Theme& t, std::string_view v, bool negative, style::StyleKey key);
Answer implicit_tracks(const Theme& t, std::string_view v, bool negative, style::StyleKey key);

// Text, colour and background.
Answer font(const Theme& t, std::string_view v, bool negative);
Answer text_size_color(const Theme& t, std::string_view v, bool negative);
Answer tracking(const Theme& t, std::string_view v, bool negative);
Answer leading(const Theme& t, std::string_view v, bool negative);
Answer line_clamp(const Theme& t, std::string_view v, bool negative);
Answer decoration(const Theme& t, std::string_view v, bool negative);
Answer underline_offset(const Theme& t, std::string_view v, bool negative);
Answer fill(const Theme& t, std::string_view v, bool negative);
Answer stroke(const Theme& t, std::string_view v, bool negative);
Answer caret(const Theme& t, std::string_view v, bool negative);
Answer tint(const Theme& t, std::string_view v, bool negative);
Answer opacity(const Theme& t, std::string_view v, bool negative);
Answer mix_blend(const Theme& t, std::string_view v, bool negative);
Answer gradient_angle(const Theme& t, std::string_view v, bool negative, bool conic);
Answer background(const Theme& t, std::string_view v, bool negative);
Answer stop(const Theme& t, std::string_view v, bool negative, int which);

// Border, ring, shadow and filter.
Answer rounded(const Theme& t, std::string_view v, bool negative, Keys keys);
Answer border_side(const Theme& t, std::string_view v, bool negative, Keys width_keys, Keys color_keys);
Answer outline_offset(const Theme& t, std::string_view v, bool negative);
Answer outline(const Theme& t, std::string_view v, bool negative);
Answer ring(const Theme& t, std::string_view v, bool negative, int which);
Answer shadow(const Theme& t, std::string_view v, bool negative, bool inset);
Answer text_shadow(const Theme& t, std::string_view v, bool negative);
Answer drop_shadow(const Theme& t, std::string_view v, bool negative);
Answer blur_filter(const Theme& t, std::string_view v, bool negative, bool backdrop);
Answer amount_filter(const Theme& t, std::string_view v, bool negative, int kind, int slot, bool backdrop);
Answer hue_rotate(const Theme& t, std::string_view v, bool negative, bool backdrop);

// Transform, transition, cursor and object position.
Answer translate_axes(const Theme& t, std::string_view v, bool negative, bool x, bool y);
Answer angle_parts(const Theme& t, std::string_view v, bool negative, PartKind first, PartKind second);
Answer scale(const Theme& t, std::string_view v, bool negative, bool x, bool y);
Answer perspective(const Theme& t, std::string_view v, bool negative);
Answer origin(const Theme& t, std::string_view v, bool negative);
Answer timing(const Theme& t, std::string_view v, bool negative, PartKind kind);
Answer ease(const Theme& t, std::string_view v, bool negative);
Answer cursor(const Theme& t, std::string_view v, bool negative);
Answer object_position(const Theme& t, std::string_view v, bool negative);

}  // namespace kiv_core::classes::utilities::handlers
