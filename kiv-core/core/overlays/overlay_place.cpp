// Overlay placement: the anchor's rectangle, the side, alignment and clamping, pixel snapping, and
// the reports to the overlay and the platform.

#include "kiv-core/core/overlays/overlay_place.h"

#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/overlays/overlay_scope.h"
#include "kiv-core/core/overlays/overlays.h"
#include "kiv-core/id_table/id_table.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/core/windows/windows.h"
#include "kiv-core/ops/op.h"
#include "kiv-core/ops/payload.h"
#include "kiv-core/platform/environment.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core::overlay {

namespace {

bool vertical(uint8_t side) { return side <= 1; }

bool inline_span(const Node& n) {
    return (n.kind == NodeKind::Text || n.kind == NodeKind::RawText) && !n.layout_node;
}

// The overlay's record; none for nodes without one.
const OverlayState* overlay_state(const OverlayView& view, Key key) {
    const Node& n = view.node(key);
    return n.root_state() ? n.root_state()->overlay.get() : nullptr;
}

OverlayState* overlay_state(const OverlayScope& scope, Key key) {
    Node& n = scope.node(key);
    return n.root_state() ? n.root_state()->overlay.get() : nullptr;
}

std::optional<Rect> measure_id(const OverlayView& core, uint32_t id) {
    auto key = core.ids.get(id);
    if (!key) return std::nullopt;
    return page_rect(core, *key);
}

// The union of the measurable children's rectangles, kept inside the node on axes it sizes by
// its content.
std::optional<Rect> content_rect(const OverlayView& core, uint32_t id) {
    auto key = core.ids.get(id);
    if (!key) return std::nullopt;
    auto own = page_rect(core, *key);
    if (!own) return std::nullopt;
    const Node& n = core.node(*key);
    std::optional<Rect> content;
    for (Key c : n.children) {
        const Node& child = core.node(c);
        if (child.kind == NodeKind::Overlay || !child.layout_node || child.fixed) continue;
        auto r = page_rect(core, c);
        if (!r) continue;
        if (!content) {
            content = r;
            continue;
        }
        float x0 = std::min((*content)[0], (*r)[0]), y0 = std::min((*content)[1], (*r)[1]);
        float x1 = std::max((*content)[0] + (*content)[2], (*r)[0] + (*r)[2]);
        float y1 = std::max((*content)[1] + (*content)[3], (*r)[1] + (*r)[3]);
        content = Rect{x0, y0, x1 - x0, y1 - y0};
    }
    if (!content || !n.layout_node) return own;
    const kiv_layout::Style& style = core.layout.style(*n.layout_node);
    const kiv_layout::Layout& l = core.layout.layout(*n.layout_node);
    Rect out = *own;
    auto axis = [&](int i, bool automatic, float lead, float trail) {
        if (!automatic) return;
        float start = std::max((*content)[i] - lead, (*own)[i]);
        float end = std::min((*content)[i] + (*content)[i + 2] + trail, (*own)[i] + (*own)[i + 2]);
        out[i] = start;
        out[i + 2] = std::max(end - start, 0.0f);
    };
    axis(0, style.size.width.kind == kiv_layout::LengthKind::Auto, l.padding.left + l.border.left,
         l.padding.right + l.border.right);
    axis(1, style.size.height.kind == kiv_layout::LengthKind::Auto, l.padding.top + l.border.top,
         l.padding.bottom + l.border.bottom);
    return out;
}

std::optional<Rect> anchor_rect(const OverlayView& core, const ResolvedAnchor& a, uint8_t placement) {
    switch (a.kind) {
    case 1: return measure_id(core, a.node);
    case 2: return Rect{a.values[0], a.values[1], 0, 0};
    case 3: return a.values;
    case 4: return content_rect(core, a.node);
    case 5: {
        auto cross = measure_id(core, a.node);
        if (!cross) return std::nullopt;
        auto edge = measure_id(core, a.beside);
        if (!edge) return cross;
        if (vertical(placement)) return Rect{(*cross)[0], (*edge)[1], (*cross)[2], (*edge)[3]};
        return Rect{(*edge)[0], (*cross)[1], (*edge)[2], (*cross)[3]};
    }
    default: return std::nullopt;
    }
}

// Whether the node's style draws a border on some side.
bool bordered(const Node& n) {
    for (float w : n.view_style->borders.widths)
        if (w > 0.0f) return true;
    return false;
}

// Whether the node's computed layout already keeps room for a border (top or left).
bool reserves_border(const OverlayView& core, const Node& n) {
    if (!n.layout_node) return false;
    const kiv_layout::Layout& l = core.layout.layout(*n.layout_node);
    return l.border.top > 0.0f || l.border.left > 0.0f;
}

bool reserves_border_within(const OverlayView& core, Key key, int levels) {
    const Node& n = core.node(key);
    if (reserves_border(core, n)) return true;
    if (levels == 0) return false;
    for (Key c : n.children)
        if (reserves_border_within(core, c, levels - 1)) return true;
    return false;
}

uint8_t accessibility_role(const Node& n) {
    return n.view_props ? static_cast<uint8_t>(n.view_props->accessibility.role) : 0;
}

std::pair<float, float> laid_out_size(const OverlayView& core, const Node& n) {
    const kiv_layout::Layout& l = core.layout.layout(*n.layout_node);
    return {l.size.width, l.size.height};
}

// The overlay's extent along one axis were that axis left to its content, at most `cap`. The
// overlay's layout node is the root of its own layout and is sized to its host there, so it is
// measured once with its own style instead, the axis unset; every layout result stays as it was.
std::optional<float> content_extent(const OverlayScope& scope, Key key, bool vertical, float cap) {
    const Node& n = scope.node(key);
    uint32_t ln = *n.layout_node;
    const kiv_layout::Style* kept = n.extras().kept_layout_style.get();
    kiv_layout::Style own = kept ? *kept : scope.layout.style(ln);
    (vertical ? own.size.height : own.size.width) = kiv_layout::Length::automatic();
    kiv_layout::Style saved = std::exchange(scope.layout.get_mut(ln).style, std::move(own));
    std::optional<float> out = scope.layout.extent_capped(ln, vertical, scope.layout_records.leaves, cap);
    scope.layout.get_mut(ln).style = std::move(saved);
    if (out && !std::isfinite(*out)) return std::nullopt;
    return out;
}

// The fixed length the overlay's own style gives along one axis.
std::optional<float> styled_length(const OverlayView& core, const Node& n, bool vertical) {
    const kiv_layout::Style* kept = n.extras().kept_layout_style.get();
    const kiv_layout::Style& style = kept ? *kept : core.layout.style(*n.layout_node);
    const kiv_layout::Length& l = vertical ? style.size.height : style.size.width;
    if (l.kind != kiv_layout::LengthKind::Points) return std::nullopt;
    return l.value;
}

void set_native(const OverlayScope& scope, Key key, NativeOverlayAnchor::Kind kind, uint32_t node, const Rect& rect,
                uint8_t placement) {
    NativeOverlayAnchor a;
    a.kind = kind;
    a.node = node;
    a.rect = rect;
    a.placement = placement;
    set_native_anchor(scope, key, a);
}

}  // namespace

float snap_to_pixels(float v, float scale) {
    double s = scale;
    double grid = std::round(static_cast<double>(v) * s * 64.0) / 64.0;
    return static_cast<float>(std::floor(grid + 0.5) / s);
}

ResolvedAnchor resolved_anchor(const OverlayView& core, Key key) {
    ResolvedAnchor out;
    const OverlayState* s = overlay_state(core, key);
    if (!s) return out;
    out.kind = s->anchor_kind;
    out.node = s->anchor_node;
    out.values = s->anchor_values;
    out.beside = s->anchor_beside;
    if (s->anchor_kind != 0 || !s->hint) return out;
    auto subject = hint_anchor(core, key);
    if (!subject) return ResolvedAnchor{};
    const Node& n = core.node(*subject);
    if (inline_span(n)) {
        if (s->hint_point && !s->focused) {
            out.kind = 2;
            out.values = {s->hint_point->first, s->hint_point->second, 0, 0};
            return out;
        }
        auto f = framed(core, *subject);
        if (!f) return ResolvedAnchor{};
        out.kind = 1;
        out.node = core.node(*f).id;
        return out;
    }
    out.kind = 1;
    out.node = n.id;
    return out;
}

std::optional<Key> hint_anchor(const OverlayView& core, Key key) {
    const OverlayState* s = overlay_state(core, key);
    if (!s) return std::nullopt;
    switch (s->anchor_kind) {
    case 1:
    case 4:
    case 5: return core.ids.get(s->anchor_node);
    case 2:
    case 3: return std::nullopt;
    default: break;
    }
    const Node& n = core.node(key);
    if (n.parent == NO_KEY) return std::nullopt;
    if (inline_span(core.node(n.parent))) return n.parent;
    for (Key k = n.parent; k != NO_KEY; k = core.node(k).parent) {
        if (k == core.root) return std::nullopt;
        if (core.node(k).layout_node) return k;
    }
    return std::nullopt;
}

void set_native_anchor(const OverlayScope& scope, Key key, const NativeOverlayAnchor& anchor) {
    OverlayState* s = overlay_state(scope, key);
    if (!s || native_anchor(*s) == anchor) return;
    s->native_kind = static_cast<uint8_t>(anchor.kind);
    s->native_node = anchor.node;
    s->native_rect = anchor.rect;
    s->native_placement = anchor.placement;
    Node& n = scope.node(key);
    if (n.created) scope.mount.push_back(mount::item::ViewProps{n.mounted_props(), n.id});
}

std::optional<Rect> page_rect(const OverlayView& core, Key key) {
    // The least form of a node's page rectangle until the measurement answers give one: frames
    // summed up the tree; an overlay or a lifted view is framed in page coordinates already.
    const Node& n = core.node(key);
    if (!n.has_last_frame() || !n.layout_node) return std::nullopt;
    Rect r = n.last_frame;
    if (n.kind == NodeKind::Overlay || n.fixed) return r;
    for (Key a = n.parent; a != NO_KEY && a != core.root; a = core.node(a).parent) {
        const Node& p = core.node(a);
        if (p.in_text_block || !p.has_last_frame()) continue;
        r[0] += p.last_frame[0];
        r[1] += p.last_frame[1];
        if (p.kind == NodeKind::Overlay || p.fixed) break;
    }
    return r;
}

std::optional<HostBounds> host_bounds(const OverlayView& core, uint32_t host) {
    HostBounds b;
    if (host == ops::ROOT_NODE) {
        auto [w, h] = core.viewport;
        b.width = w;
        b.height = h;
        // The window's safe area: overlays are kept clear of what covers its edges.
        if (const platform::Environment* env = core.environment) {
            const auto& a = env->safe_area;
            b.insets = {a.top.value, a.right.value, a.bottom.value, a.left.value};
        }
        return b;
    }
    auto key = core.ids.get(host);
    if (!key) return std::nullopt;
    const Node& n = core.node(*key);
    if (!n.root_state()) return std::nullopt;
    if (auto size = root_view_size(core.windows, n, core.viewport)) {
        b.width = size->first;
        b.height = size->second;
    } else {
        b.width = n.last_frame[2];
        b.height = n.last_frame[3];
    }
    b.insets = n.root_state()->inset;
    return b;
}

std::optional<std::pair<float, float>> anchored_room(const OverlayView& core, Key key, uint32_t host,
                                                     const HostBounds& bounds) {
    const OverlayState* s = overlay_state(core, key);
    if (!s) return std::nullopt;
    ResolvedAnchor anchor = resolved_anchor(core, key);
    if (anchor.kind == 0) return std::nullopt;
    auto rect = anchor_rect(core, anchor, std::min<uint8_t>(s->placement, 3));
    if (!rect) return std::nullopt;
    std::pair<float, float> corner{0, 0};
    if (host != ops::ROOT_NODE) {
        auto host_key = core.ids.get(host);
        auto host_rect = host_key ? page_rect(core, *host_key) : std::nullopt;
        if (host_rect) corner = {(*host_rect)[0], (*host_rect)[1]};
    }
    const float left = (*rect)[0] - corner.first, top = (*rect)[1] - corner.second;
    return std::pair(std::max(bounds.width - left - (*rect)[2], 0.0f),
                     std::max(bounds.height - top - (*rect)[3], 0.0f));
}

kiv_layout::Style sized(kiv_layout::Style style, float width, float height) {
    style.max_size_mut() = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    return style;
}

std::optional<Key> framed(const OverlayView& core, Key key) {
    for (Key k = key; k != NO_KEY; k = core.node(k).parent)
        if (core.node(k).layout_node) return k;
    return std::nullopt;
}

std::optional<FramedBox> framed_box(const OverlayView& core, Key key) {
    const auto& grid = core.layout.grid();
    if (!grid || !core.node(key).layout_node) return std::nullopt;
    const std::pair<float, float> cell{grid->cell_width, grid->cell_height};
    const RoleOf role = [](const Node& n) { return accessibility_role(n); };
    FramedBox box;
    Key k = key;
    for (;;) {
        const Node& n = core.node(k);
        if (bordered(n)) {
            box.thickness = reserves_border(core, n) ? std::pair<float, float>{0, 0} : cell;
            box.size = laid_out_size(core, n);
            return box;
        }
        const bool list = holds_list(core.nodes, k, role);
        if (!list) {
            auto next = std::find_if(n.children.begin(), n.children.end(), [&](Key c) {
                const Node& child = core.node(c);
                return child.kind != NodeKind::Overlay && child.layout_node && !child.fixed;
            });
            if (next != n.children.end()) {
                const kiv_layout::Layout& l = core.layout.layout(*core.node(*next).layout_node);
                box.offset.first += l.location.x;
                box.offset.second += l.location.y;
                k = *next;
                continue;
            }
            return std::nullopt;
        }
        // A list draws its own frame around its rows unless something inside it already does.
        box.thickness = reserves_border_within(core, k, 3) ? std::pair<float, float>{0, 0} : cell;
        box.offset = {0, 0};
        box.size = laid_out_size(core, n);
        return box;
    }
}

namespace {

// Keeps an unanchored overlay's framed box inside its host, axis by axis, unless it cannot fit or
// already spans the host the other way while touching this axis's edge.
std::pair<float, float> kept_in_host(std::pair<float, float> origin, const FramedBox& box, float host_width,
                                     float host_height) {
    auto [fw, fh] = box.thickness;
    const float outer_width = 2 * fw + box.size.first, outer_height = 2 * fh + box.size.second;
    auto axis = [](float& coordinate, float start, float extent, float frame, float room, float outer,
                   bool spans_other) {
        const float end = start + extent;
        if (outer > room) return;
        if (spans_other && (std::abs(start) <= 0.5f || std::abs(room - end) <= 0.5f)) return;
        if (start - frame < 0)
            coordinate += frame - start;
        else if (end + frame > room)
            coordinate -= end + frame - room;
    };
    std::pair<float, float> out = origin;
    axis(out.first, origin.first + box.offset.first, box.size.first, fw, host_width, outer_width,
         outer_height > host_height);
    axis(out.second, origin.second + box.offset.second, box.size.second, fh, host_height, outer_height,
         outer_width > host_width);
    return out;
}

// The main-axis extent an overlay sized to its room would have on its own, when it has been
// sized to that room: the application gave the axis the length it was offered.
std::optional<float> fitted_extent(const OverlayScope& scope, Key key, OverlayState& s, bool vertical, float own,
                                   float cap) {
    Node& n = scope.node(key);
    if (!s.reported_available || !n.layout_node) return std::nullopt;
    auto length = styled_length(scope.view, n, vertical);
    if (!length) return std::nullopt;
    const float offered = vertical ? s.reported_available->second : s.reported_available->first;
    const bool fitted = std::abs(*length - offered) <= 0.5f ||
                        (s.fitted_length && std::abs(*length - *s.fitted_length) <= 0.5f);
    if (!fitted) return std::nullopt;
    s.fitted_length = *length;
    if (own < *length - 0.5f) return own;
    if (s.natural_extent) return *s.natural_extent;
    auto measured = content_extent(scope, key, vertical, std::max(cap, 0.0f));
    if (!measured) return std::nullopt;
    s.natural_extent = std::max(*measured, own);
    return *s.natural_extent;
}

}  // namespace

std::pair<float, float> overlay_origin(const OverlayScope& scope, Key key, const Rect& box) {
    std::pair<float, float> laid_out{box[0], box[1]};
    OverlayState* s = overlay_state(scope, key);
    Node& n = scope.node(key);
    if (!s || !n.root_state()->anchor_host) return laid_out;
    // A root laid out again since its last placement may have content of another extent.
    if (!n.root_state()->placed) {
        n.root_state()->placed = true;
        s->natural_extent.reset();
    }
    const bool cells = scope.layout.grid().has_value();
    uint8_t configured = std::min<uint8_t>(s->placement, 3);
    ResolvedAnchor anchor = resolved_anchor(scope.view, key);
    std::optional<Rect> rect = anchor_rect(scope.view, anchor, configured);
    auto host = host_bounds(scope.view, *n.root_state()->anchor_host);
    std::optional<FramedBox> frame = cells ? framed_box(scope.view, key) : std::nullopt;
    float width = box[2], height = box[3];
    if (!rect) {
        // Unanchored: the overlay keeps its laid-out place. Drawn in cells, its frame is kept on
        // screen and the platform anchors the box where it is.
        if (!cells) {
            set_native_anchor(scope, key, NativeOverlayAnchor{});
            return laid_out;
        }
        std::pair<float, float> origin = laid_out;
        if (frame && host) origin = kept_in_host(laid_out, *frame, host->width, host->height);
        set_native(scope, key, NativeOverlayAnchor::Kind::Rect, 0, Rect{origin.first, origin.second, width, height},
                   configured);
        return origin;
    }
    if (!host) return laid_out;
    // A changed setting asks for a new report even when the placement comes out the same.
    if (s->placed == 255) s->last_report.reset();
    float m = s->margin;
    std::pair<float, float> area_origin{host->insets[3] + m, host->insets[0] + m};
    std::pair<float, float> area_size{std::max(host->width - host->insets[3] - host->insets[1] - 2 * m, 0.0f),
                                      std::max(host->height - host->insets[0] - host->insets[2] - 2 * m, 0.0f)};
    const auto [fw, fh] = frame ? frame->thickness : std::pair<float, float>{0, 0};
    const float content_width = width + 2 * fw, content_height = height + 2 * fh;

    kiv_core::overlay::Placed placed;
    std::optional<Rect> cover;
    if (s->cover) {
        auto cover_key = scope.view.ids.get(*s->cover);
        auto overlay_rect = page_rect(scope.view, key);
        if (cover_key) cover = page_rect(scope.view, *cover_key);
        if (cover && overlay_rect) {
            std::array<float, 6> made_for{content_width, content_height, (*cover)[0], (*cover)[1], (*cover)[2],
                                          (*cover)[3]};
            if (!s->cover_valid || s->cover_for != made_for) {
                s->cover_box = {(*cover)[0] - (*overlay_rect)[0], (*cover)[1] - (*overlay_rect)[1], (*cover)[2],
                                (*cover)[3]};
                s->cover_for = made_for;
                s->cover_valid = true;
            }
        } else {
            cover.reset();
        }
    }
    if (cover) {
        placed.x = (*rect)[0];
        placed.y = (*rect)[1] + ((*rect)[3] - s->cover_box[3]) * 0.5f - s->cover_box[1] - fh;
        placed.x =
            std::max(std::min(placed.x, area_origin.first + area_size.first - content_width), area_origin.first);
        placed.y =
            std::max(std::min(placed.y, area_origin.second + area_size.second - content_height), area_origin.second);
        placed.side = ops::Placement(configured);
        placed.available_width = area_size.first;
        placed.available_height = area_size.second;
    } else {
        Rect widened = *rect;
        if (!cells && anchor.kind == 5 && n.layout_node) {
            // The overlay's content lines up with the item it opens beside.
            const kiv_layout::Layout& l = scope.layout.layout(*n.layout_node);
            if (vertical(configured)) {
                widened[0] -= l.border.left + l.padding.left;
                widened[2] += l.border.left + l.padding.left + l.border.right + l.padding.right;
            } else {
                widened[1] -= l.border.top + l.padding.top;
                widened[3] += l.border.top + l.padding.top + l.border.bottom + l.padding.bottom;
            }
        }
        if (!vertical(configured) && frame) {
            // A framed box beside its anchor may rise or drop by the line its frame takes.
            widened[1] -= scope.layout.grid()->cell_height;
            widened[3] += 2 * scope.layout.grid()->cell_height;
        }
        // Whole cells leave no room for an offset between anchor and overlay.
        const kiv_core::overlay::Settings options{ops::Placement(configured), ops::Align(std::min<uint8_t>(s->align, 2)),
                                                  cells ? 0.0f : s->offset};
        const Rect bounds{area_origin.first, area_origin.second, area_size.first, area_size.second};
        const bool main_vertical = vertical(configured);
        const float cap = main_vertical ? area_size.second - 2 * fh : area_size.first - 2 * fw;
        if (auto natural = fitted_extent(scope, key, *s, main_vertical, main_vertical ? height : width, cap)) {
            const float w = main_vertical ? content_width : *natural + 2 * fw;
            const float h = main_vertical ? *natural + 2 * fh : content_height;
            placed = kiv_core::overlay::place_fitted(widened, bounds, options, n.rtl, w, h);
        } else {
            placed = kiv_core::overlay::place(widened, bounds, options, n.rtl, content_width, content_height);
        }
    }

    float scale = scope.view.scale;
    std::pair<float, float> origin{snap_to_pixels(placed.x + fw, scale), snap_to_pixels(placed.y + fh, scale)};
    std::pair<float, float> available{std::max(placed.available_width - 2 * fw, 0.0f),
                                      std::max(placed.available_height - 2 * fh, 0.0f)};
    s->placed = uint8_t(placed.side);
    OverlayState::Report report{uint8_t(placed.side), {origin.first, origin.second, available.first, available.second, width, height}};
    if (s->last_report != report) {
        s->last_report = report;
        if (n.listeners.has(ops::EventKind::Position)) {
            static constexpr std::string_view NAMES[] = {"top", "bottom", "left", "right"};
            s->reported_available = available;
            ops::PayloadFields fields;
            fields.push_back({"placement", ops::PayloadValue::text(std::string(NAMES[uint8_t(placed.side)]))});
            fields.push_back({"bounds", ops::PayloadValue::bounds(
                                            {{geometry::Points(origin.first), geometry::Points(origin.second)},
                                             {geometry::Points(width), geometry::Points(height)}})});
            fields.push_back({"available", ops::PayloadValue::size({geometry::Points(available.first),
                                                                    geometry::Points(available.second)})});
            scope.events.push_back(JsEvent{n.id, ops::EventKind::Position, std::move(fields)});
        }
    }
    set_native(scope, key, anchor.kind == 1 ? NativeOverlayAnchor::Kind::Node : NativeOverlayAnchor::Kind::Rect,
               anchor.kind == 1 ? anchor.node : 0, *rect, uint8_t(placed.side));
    return origin;
}

}  // namespace kiv_core::core::overlay
