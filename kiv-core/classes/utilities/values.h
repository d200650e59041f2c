#pragma once
// The value grammars that the keyword utilities and prefix handlers share. Every parser is a pure
// function of its text and the theme; a failure is an empty optional, after which the caller tries
// its next alternative.

#include "kiv-core/classes/theme.h"
#include "kiv-core/classes/utilities/decl.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace kiv_core::classes::utilities {

// The unescaped content of "[…]": "_" is a space, "\_" a literal "_".
std::optional<std::string> arbitrary(std::string_view text);
// Removes a leading "hint:" when it is exactly `hint` followed by ':'.
std::string_view strip_hint(std::string_view content, std::string_view hint);
// Removes a leading run of lower-case letters and '-' before the first ':' (not at the start).
std::string_view strip_any_hint(std::string_view content);
std::string_view trim(std::string_view text);

// A canonical non-negative decimal ("4", "0.5"; not "04", ".5", "+1", "1.50", "1e3").
std::optional<float> num(std::string_view text);
std::optional<float> whole_num(std::string_view text);
// Arbitrary plain number: trimmed, finite, not negative.
std::optional<float> plain_number(std::string_view text);

std::optional<float> fraction(std::string_view text);
std::optional<float> percent_factor(std::string_view text);
std::optional<float> alpha_modifier(std::string_view text);
std::optional<float> degrees(std::string_view text);
std::optional<float> millis(std::string_view text);
std::optional<uint16_t> count(std::string_view text, bool negative);
std::optional<Placement> line_index(std::string_view text, bool negative);
std::optional<float> stop_position(std::string_view text);

std::optional<Length> length_value(std::string_view text, bool negative, bool allow_auto, float unit, float rem);
// The length grammar of bracketed contents shared by blur, radius, border, text, ring, outline and
// perspective: a bare non-zero number is not a length, "rem" scales by the theme, the rest is CSS.
std::optional<float> arbitrary_length(std::string_view content, float rem);
// The number of character widths a bracketed `ch` length gives ("[10ch]", "[length:1.5ch]"); the
// width of one is the node's `ch`, known only when its style is resolved.
std::optional<float> arbitrary_ch(std::string_view text);

std::optional<Decl> spacing(style::StyleKey key, std::string_view text, bool negative, bool allow_auto, float unit,
                            float rem);
std::optional<Decls> size(const Theme& theme, std::string_view text, style::StyleKey key, bool is_width);
std::optional<TranslateLength> translate(std::string_view text, bool negative, float unit, float rem);

std::optional<Decls> radius(const Theme& theme, std::string_view text, std::span<const style::StyleKey> keys);
Decls border_widths(std::span<const style::StyleKey> keys, float width);
std::optional<Decls> border(const Theme& theme, std::string_view text, std::span<const style::StyleKey> width_keys,
                            std::span<const style::StyleKey> color_keys);
Decls outline_width(float width);
Decls outline_style(std::string_view style_text);
std::optional<Decls> blur(const Theme& theme, std::string_view text, bool backdrop);
std::optional<Decl> line_height(const Theme& theme, std::string_view text);
std::optional<Decls> text(const Theme& theme, std::string_view text);

std::optional<Color> color(const Theme& theme, std::string_view text);
std::optional<float> current(std::string_view text);
std::optional<std::string> mixes_current(std::string_view text);
bool legacy_color(std::string_view text);

struct ShadowRead {
    ShadowList layers;
    std::optional<float> alpha;
};
std::optional<ShadowRead> shadow_layers(const NameMap<ShadowList>& scale, std::string_view text, bool force_inset);

std::optional<std::string_view> track_list(std::string_view text);
std::optional<Decls> auto_tracks(style::StyleKey key, std::string_view text, bool negative);
std::optional<style::PropertyValue> grid_template_value(std::string_view text, bool negative);

Decls one(Decl decl);
Decls one_part(Part part);
Decl sets(style::StyleKey key, std::string_view text);

// The colour forms of a key: current colour, an expression that mixes it, a plain colour.
std::optional<Decls> color_forms(const Theme& theme, std::string_view text, style::StyleKey key);

}  // namespace kiv_core::classes::utilities
