#pragma once
// What both shells share: the palette, the style pieces the builder's setters do not spell, the
// texts derived from an item, and opening an item's link.

#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/style/keys.h"
#include "tidings/rss.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>

namespace tidings::look {

using kiv_core::element::style::AdaptiveColor;
using kiv_core::element::style::StyleRefinement;
using kiv_core::style::StyleKey;

// One opaque colour, the same in light and dark appearance, from 0xRRGGBB.
AdaptiveColor hex(uint32_t rgb);

inline constexpr uint32_t RAIL = 0x2E3238;
inline constexpr uint32_t BLUE = 0x2E7BE6;   // the first feed's accent, action texts, link buttons
inline constexpr uint32_t GREEN = 0x07C160;  // the second feed's accent, the logo tile
inline constexpr uint32_t RAIL_IDLE = 0x3D434B;
inline constexpr uint32_t RAIL_GLYPH = 0xB7BDC6;
inline constexpr uint32_t PAGE = 0xF5F6F7;
inline constexpr uint32_t WHITE = 0xFFFFFF;
inline constexpr uint32_t HAIRLINE = 0xE5E6EB;
inline constexpr uint32_t HOVER = 0xF2F3F5;
inline constexpr uint32_t CURRENT = 0xE8F3FF;
inline constexpr uint32_t SECONDARY = 0x8A9099;
inline constexpr uint32_t PRIMARY = 0x1F2329;
inline constexpr uint32_t BADGE_IDLE = 0xC8CDD3;

// The accent colour of a feed.
uint32_t accent(rss::Source source);

// The letter the application shows on the rail's logo tile.
inline constexpr std::string_view APP_MARK = "T";

// Texts of the shells.
inline constexpr std::string_view SYNCING = "同步中…";
inline constexpr std::string_view REFRESH = "刷新";
inline constexpr std::string_view REFRESH_GLYPH = "↻";
inline constexpr std::string_view OPEN_ORIGINAL = "打开原文";
inline constexpr std::string_view BACK = "‹ 返回";
inline constexpr std::string_view BACK_GLYPH = "‹";
inline constexpr std::string_view PICK_HINT = "选择左侧的一条消息，查看正文详情";
inline constexpr std::string_view NO_BODY = "这条动态暂无正文，点击“打开原文”查看详情。";
// "Last synced · {}".
std::string last_synced(std::string_view updated);

// The first character of a text (its first Unicode scalar value, as written), "?" for none.
std::string first_character(std::string_view text);
// The meta line of an item's detail: label · author · date, or label · date without an author.
std::string meta_line(const rss::FeedItem& item, std::string_view label);
// The body of an item's detail: its content, else its summary, else the fixed no-body text.
std::string body_text(const rss::FeedItem& item);

// Whether a link from a feed may be opened: an http or https address without control characters or
// spaces. Feed documents come from outside, so any other scheme is never handed to the host.
bool web_link(std::string_view link);
// Asks the host to open the link when it is a web link; the outcome is not awaited.
void open_link(const std::string& link);

// Style pieces. Lengths are points.
void fills(StyleRefinement& r);
void length(StyleRefinement& r, StyleKey key, float points);
// A length that follows what `points` reads; every node given the same function shares one binding
// of it (a long list's rows take the same few).
void length(StyleRefinement& r, StyleKey key, float (*points)());
void number(StyleRefinement& r, StyleKey key, float value);
void keyword(StyleRefinement& r, StyleKey key, std::string_view word);

// Applies `fill` to the builder's own style now and hands the same builder back, as its own setters
// do, for use within one expression: the builder (a large description) is not moved once more.
template <class B>
B&& styled(B&& builder, const std::function<void(StyleRefinement&)>& fill) {
    fill(builder.node().style);
    return std::forward<B>(builder);
}

}  // namespace tidings::look
