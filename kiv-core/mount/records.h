#pragma once
// The mounted forms of a node's rarely used records that the engine itself reads: view props (for
// the hidden flag of spare cells and views hidden in text) and the native props of web views and
// videos. The property families add their settings to these records.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "kiv-core/element/shared_string.h"
#include "kiv-core/ops/values.h"
#include "kiv-core/props/accessibility.h"
#include "kiv-core/style/color.h"
#include "kiv-core/text/attributed.h"

namespace kiv_core::mount {

struct ViewProps {
    // Hidden without leaving the tree: spare list cells, views inside a text block, views left behind.
    bool hidden = false;
    // 0 both the view and its children take presses; 1 neither; 2 only the children; 3 only the view.
    uint8_t pointer_events = 0;
    std::optional<element::SharedString> test_id;

    // The rest of the record, as the view props of a node set them.
    props::Accessibility accessibility;
    std::optional<float> delay_long_press;
    std::optional<ops::PanActivation> pan_activation;
    ops::EdgeValues hit_slop;
    std::optional<std::vector<uint8_t>> native_id;
    std::optional<element::SharedString> link_href;
    std::optional<ops::Ripple> ripple;
    bool pan_scroll_handoff = false;
    bool selectable = false;
    bool view_flag = false;
    std::optional<bool> window_drag;
    std::optional<bool> focusable;
    std::optional<uint8_t> window_control;
    std::optional<uint8_t> window_resize;
    std::optional<uint8_t> element;
    // Two settings only overlays give their views: the overlay mode and the hint delay (seconds,
    // nanoseconds), copied from the overlay record when the props are mounted.
    std::optional<uint32_t> overlay_mode;
    std::optional<std::pair<uint64_t, uint32_t>> overlay_hint;
    // A list laid out in its parent's viewport passes its direction to the view.
    bool list_horizontal = false;
    bool operator==(const ViewProps&) const = default;
};

// What a web view shows: nothing, a page at a URL, or inline HTML with an optional base URL.
struct PageSource {
    enum class Kind : uint8_t { None = 0, Url = 1, Html = 2 };
    Kind kind = Kind::None;
    element::SharedString text;
    std::optional<element::SharedString> base;
    bool operator==(const PageSource&) const = default;
};

struct WebViewProps {
    PageSource source;
    std::optional<element::SharedString> last_url;
    std::optional<element::SharedString> base_url;
    std::optional<element::SharedString> injected_script;
    std::optional<element::SharedString> injected_script_before_load;
    std::optional<element::SharedString> user_agent;
    std::vector<element::SharedString> url_schemes;
    bool scrollable = true;
    bool script_enabled = true;
    bool back_forward_gestures = false;
    bool incognito = false;
    bool operator==(const WebViewProps&) const = default;
};

struct VideoProps {
    std::optional<element::SharedString> source;
    float volume = 1.0f;
    float rate = 1.0f;
    float progress_interval_ms = 250.0f;
    // 0 cover, 1 contain, 2 fill, 3 none, 4 scale-down.
    uint8_t fit = 1;
    bool paused = false;
    bool muted = false;
    bool repeat = false;
    bool controls = false;
    uint8_t audio_session = 0;
    bool operator==(const VideoProps&) const = default;
};

// The record of a web view or of a video player: `video` says which of the two is in use.
struct NativeProps {
    bool video = false;  // else a web view
    WebViewProps web;
    VideoProps player;
    bool operator==(const NativeProps&) const = default;
};

// Records the property families fill in; the engine carries them to the platform as they are.
struct InputConfig {
    std::string placeholder;
    uint64_t setting = 0;
    bool masked = false;
    uint8_t keyboard_type = 0;
    uint8_t keyboard_appearance = 0;
    uint8_t return_key = 0;
    // 0 none, 1 sentences, 2 words, 3 characters.
    uint8_t auto_capitalize = 1;
    bool auto_correct = true;
    bool multiline = false;
    std::optional<uint32_t> max_length;
    bool editable = true;
    std::optional<uint8_t> submit_behavior;
    uint8_t paste_behavior = 0;
    bool auto_focus = false;
    bool caret_hidden = false;
    std::optional<std::string> accessory_id;
    std::optional<uint32_t> selection_color;
    std::optional<uint32_t> caret_color;
    uint8_t auto_fill = 0;
    // --- input text style: what the native editor shows, assembled by the core when it sends the record ---
    text::ResolvedTextStyle style;
    std::optional<uint32_t> placeholder_color;
    // 0 auto, 1 left, 2 center, 3 right, 4 justify; left and right already follow the direction.
    uint8_t text_align = 0;
    bool right_to_left = false;
    // --- end input text style ---
    bool operator==(const InputConfig&) const = default;
};
struct ScreenConfig {
    // The navigation header's background, text and border colours.
    std::array<std::optional<style::Color>, 3> header_colors;
    // The ids of the header's left, right, title and search items.
    std::array<std::optional<uint32_t>, 4> header_items;
    std::optional<element::SharedString> title;
    std::optional<element::SharedString> back_title;
    std::optional<element::SharedString> right_symbol;
    std::optional<element::SharedString> left_symbol;
    float header_offset = 0.0f;
    bool header_visible = true;
    bool large_title = false;
    bool transparent = false;
    bool hides_bottom_bar = false;
    bool back_visible = true;
    bool pop_on_swipe = true;
    bool pop_on_back_blocked = false;
    uint8_t animation = 0;
    uint8_t right_system_item = 0xFF;
    uint8_t left_system_item = 0xFF;
    bool operator==(const ScreenConfig&) const = default;
};
struct ModalConfig {
    uint8_t animation = 0;
    uint8_t presentation = 0;
    uint8_t status_bar_translucent = 0;
    uint8_t orientations = 0;
    uint8_t close_on_escape = 1;
    uint8_t close_on_backdrop = 1;
    uint8_t close_on_swipe = 1;
    bool operator==(const ModalConfig&) const = default;
};
struct ScrollSettings {
    bool paging = false;
    float snap_interval = 0.0f;
    std::vector<float> snap_offsets;
    // 0 start, 1 center, 2 end.
    uint8_t snap_alignment = 0;
    float deceleration = 0.0f;
    bool bounces = true;
    ops::EdgeValues content_inset;
    uint8_t persist_taps = 0;
    float event_throttle = 0.0f;
    bool interval_momentum_off = false;
    float min_zoom = 1.0f;
    float max_zoom = 1.0f;
    bool bounces_zoom = true;
    bool zoomable = true;
    bool center_content = false;
    bool refresh_enabled = false;
    float refresh_height = 0.0f;
    bool scrollable = true;
    bool operator==(const ScrollSettings&) const = default;
};
// The animated values a view's gestures drive (ids of animated values); a pan turned off sends its
// settings as none.
struct Gestures {
    std::optional<uint32_t> pan_x;
    std::optional<uint32_t> pan_y;
    std::optional<uint32_t> pinch;
    std::optional<uint32_t> rotation;
    bool operator==(const Gestures&) const = default;
};
// One sticky header of a scroll view: between the scroll positions `start` and `end` (leading inset
// excluded) the header follows the scrolling, so it stays pinned while its section passes. The
// current value of the animated value `value`, when there is one, is added to the position.
struct StickyCell {
    std::optional<uint32_t> value;
    uint32_t id = 0;
    float start = 0.0f;
    float end = 0.0f;
    bool operator==(const StickyCell&) const = default;
};

}  // namespace kiv_core::mount
