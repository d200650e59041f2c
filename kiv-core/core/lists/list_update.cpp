// The per-commit update of one list node: measure the cells that show rows, keep what the user
// sees still while estimates become measurements, follow the end or a scroll target, turn scroll
// commands into offsets, update the window, place every cell, and tell the platform the new
// content size and offset in an order its scroll view cannot clamp away.

#include "kiv-core/core/lists/list_update.h"

#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/lists/list_round_scope.h"
#include "kiv-core/core/lists/list_services.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/core/lists/list_viewport.h"
#include "kiv-core/core/round/mounting.h"
#include "kiv-core/ops/command.h"
#include "kiv-core/fatal.h"
#include "kiv-core/mount/records.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <utility>

namespace kiv_core::core {

namespace parent_viewport {

float scroll_offset(const ScrollState& scroll) {
    float offset = scroll.horizontal ? scroll.offset_x : scroll.offset_y;
    for (const auto& [seq, kind, value] : scroll.issued_scrolls) offset = kind == 1 ? value : offset + value;
    if (scroll.request_mode == 255) return offset;
    if (scroll.request_mode != 2) offset = scroll.request_offset;
    return offset + scroll.request_delta;
}

void issue(ScrollState& scroll, uint32_t kind, float value) {
    uint32_t seq = ++scroll.scroll_seq;
    if (scroll.awaited) {
        scroll.awaited = seq;
        if (kind == 0) scroll.pending_delta[scroll.horizontal ? 0 : 1] += value;
    }
    if (!scroll.dependents.empty()) scroll.issued_scrolls.emplace_back(seq, kind, value);
}

}  // namespace parent_viewport

namespace {

// The node's laid-out size, snapped to the device-pixel grid.
std::pair<float, float> list_rounded_size(const ListScope& scope, uint32_t layout_node) {
    auto [ox, oy] = layout_origin(scope.layout, layout_node);
    kiv_layout::Layout r = rounded(scope.layout.layout(layout_node), ox, oy, scope.scale, scope.scale);
    return {r.size.width, r.size.height};
}

// Brings the settings the list's properties recorded into its model.
void sync_list_settings(Node& n) {
    ListState& props = *n.list();
    list::ListState& m = *props.model;
    m.set_parent(props.parent_viewport);
    if (!m.parent_viewport) {
        bool align_end = props.alignment == 1;
        if (m.inverted != props.inverted || m.align_end != align_end) {
            m.inverted = props.inverted;
            m.align_end = align_end;
            m.dirty = true;
        }
    }
    std::optional<uint32_t> tag;
    if (props.sticky_offset_value) tag = props.sticky_offset_value->id;
    if (m.sticky_offset != props.sticky_offset || m.sticky_tag != tag) {
        m.sticky_offset = props.sticky_offset;
        m.sticky_tag = tag;
        m.dirty = true;
    }
    const auto& v = props.viewability;
    if (m.view_area_threshold != v.view_area_coverage_threshold ||
        m.item_visible_threshold != v.item_visible_threshold) {
        m.view_area_threshold = v.view_area_coverage_threshold;
        m.item_visible_threshold = v.item_visible_threshold;
        m.dirty = true;
    }
    m.set_kept(props.kept);
    if (props.dirty) {
        m.dirty = true;
        props.dirty = false;
    }
}

bool is_list_scroll_command(const ops::Command& c) {
    return std::holds_alternative<ops::command::ScrollTo>(c) || std::holds_alternative<ops::command::ScrollToIndex>(c) ||
           std::holds_alternative<ops::command::ScrollToEnd>(c);
}

}  // namespace

void update_list(const ListRoundScope& scope, Key key, bool force, const OuterViewport* outer) {
    if (!scope.contains(key)) fatal("invalid key");
    if (!scope.node(key).list()) fatal("list");
    Node& n = scope.node(key);
    list::ListState& l = *n.list()->model;
    sync_list_settings(n);
    ListRound& round = scope.round();

    // 1. A list in a parent's viewport sees that viewport first.
    if (outer && l.set_outer(outer->from_platform, outer->list_start, outer->outer_offset, outer->visible,
                             outer->outer_extent))
        force = true;

    // 2. Nothing to do for a list without a view, or one that is clean and not addressed.
    if (!n.created) return;
    uint32_t id = n.id;
    if (!force && !l.dirty &&
        std::none_of(scope.commands.begin(), scope.commands.end(),
                     [id](const auto& c) { return c.first == id; }))
        return;

    // 3. Size.
    if (!n.layout_node) fatal("list layout");
    auto [width, height] = list_rounded_size(scope, *n.layout_node);
    float main = l.horizontal ? width : height;
    float cross = l.horizontal ? height : width;
    if (outer) {
        main = outer->visible;
        cross = outer->cross_extent;
    }
    auto main_of = [&](Key cell) -> std::optional<float> {
        if (!scope.contains(cell) || !scope.node(cell).layout_node) return std::nullopt;
        // A cell not laid out since it last changed has no size yet: counting it as measured would
        // take its empty box for the row's height.
        if (scope.layout.dirty(*scope.node(cell).layout_node)) return std::nullopt;
        auto [w, h] = list_rounded_size(scope, *scope.node(cell).layout_node);
        return l.horizontal ? w : h;
    };
    auto collect_showing = [&] {
        round.showing.clear();
        for (const list::Slot& s : l.slots)
            if (s.wanted && s.rendered && *s.wanted == *s.rendered && s.node != list::NO_NODE)
                round.showing.emplace_back(*s.wanted, s.node);
    };
    auto excluded = [&](Key cell) {
        return std::binary_search(round.excluded.begin(), round.excluded.end(), cell);
    };

    // 4. The cells that show their rows.
    collect_showing();
    l.loads_at_start = n.listeners.has(ops::EventKind::LoadMoreAtStart);

    // 5. Measurement: each changed extent may move the offset to keep the view still.
    float sum = 0;
    for (auto [row, cell] : round.showing) {
        if (excluded(cell)) continue;
        if (auto extent = main_of(cell)) sum += l.measured(row, *extent);
    }
    for (auto [kind, cell] : {std::pair{list::CellKind::Header, &l.header}, std::pair{list::CellKind::Footer, &l.footer},
                              std::pair{list::CellKind::Empty, &l.empty}}) {
        if (!cell->present() || excluded(cell->node)) continue;
        if (auto extent = main_of(cell->node)) sum += l.measured_extra(kind, *extent);
    }

    // 6. Offsets.
    bool grew = !outer && l.viewport > 0 && l.viewport < main;
    l.viewport = main;
    l.offset += sum;
    float shift = sum + l.unsent_shift;
    l.unsent_shift = 0;
    shift += l.anchor_end(shift);
    list::PinStep pin = l.follow_pin(shift);
    if (pin.kind == list::PinStep::Kind::Jumped) shift += pin.value;

    // 7. Scroll commands for the list become plain offsets.
    std::optional<std::pair<float, bool>> container_to;
    bool processed = false;
    for (auto& [target_id, command] : scope.commands) {
        if (target_id != id || !is_list_scroll_command(command)) continue;
        float o = 0;
        bool animated = false;
        if (auto* to = std::get_if<ops::command::ScrollTo>(&command)) {
            o = l.horizontal ? to->x : to->y;
            if (l.parent_viewport) o = l.clamped(o);
            animated = to->animated;
            l.target.reset();
            l.target_offset = o;
        } else if (auto* index = std::get_if<ops::command::ScrollToIndex>(&command)) {
            l.target = list::ScrollTarget{list::ScrollTarget::Kind::Row, index->index, index->view_position,
                                          index->view_offset};
            o = l.target_offset_of(*l.target);
            l.target_offset = o;
            animated = index->animated;
        } else if (auto* end = std::get_if<ops::command::ScrollToEnd>(&command)) {
            l.target = list::ScrollTarget{};
            o = l.target_offset_of(*l.target);
            l.target_offset = o;
            animated = end->animated;
        }
        l.target_waiting = animated;
        l.moved = true;
        if (!animated) l.jump(o);
        processed = true;
        if (!outer) {
            l.issue_scroll_to(o);
            command = ops::command::ScrollTo{l.horizontal ? o : 0.0f, l.horizontal ? 0.0f : o, animated};
        } else {
            container_to = std::pair{o + outer->list_start, animated};
        }
    }
    if (outer && processed)
        std::erase_if(scope.commands,
                      [id](const auto& c) { return c.first == id && is_list_scroll_command(c.second); });

    // 8. A target that moved while an animated scroll was on its way is aimed at again.
    if (pin.kind == list::PinStep::Kind::Animate && !processed) {
        if (!outer) {
            l.issue_scroll_to(pin.value);
            scope.commands.emplace_back(id, ops::command::ScrollTo{l.horizontal ? pin.value : 0.0f,
                                                            l.horizontal ? 0.0f : pin.value, true});
        } else {
            container_to = std::pair{pin.value + outer->list_start, true};
        }
    }

    // 9, 10. The window; lists of native components bind all rows at once, others pace far binds.
    l.paced = !round.virtual_lists.count(id);
    std::vector<std::pair<uint32_t, uint32_t>> binds;
    auto [end_reached, start_reached] = l.update_window(binds);
    if (end_reached) scope.events.push_back(JsEvent{id, ops::EventKind::LoadMore, ops::PayloadFields{}});
    if (start_reached && n.listeners.has(ops::EventKind::LoadMoreAtStart))
        scope.events.push_back(JsEvent{id, ops::EventKind::LoadMoreAtStart, ops::PayloadFields{}});
    // Binds of lists whose rows components render are served by the commit between rounds.
    if (!binds.empty()) {
        if (round.virtual_lists.count(id))
            scope.cycle.list_binds.push_back(ListBind{id, std::move(binds)});
        else
            round.binds.push_back(ListBind{id, std::move(binds)});
    }
    if (l.paced && l.has_paced() &&
        std::find(round.paced_lists.begin(), round.paced_lists.end(), id) == round.paced_lists.end())
        round.paced_lists.push_back(id);

    // 11. Viewable rows, reported when the first or the last changes.
    if (n.listeners.has(ops::EventKind::ViewableItemsChange)) {
        auto v = l.viewable_items();
        if (v != l.last_viewable) {
            l.last_viewable = v;
            double first = v ? double(v->first) : -1.0, last = v ? double(v->second) : -1.0;
            scope.events.push_back(JsEvent{id, ops::EventKind::ViewableItemsChange,
                                     ops::PayloadFields{{"first", ops::PayloadValue::number(first)},
                                                        {"last", ops::PayloadValue::number(last)}}});
        }
    }

    // 12. Free cells near the view are hidden by moving them out of sight; far ones keep their
    // frame (costing the platform nothing until reused) unless the rows changed under them.
    bool count_changed = l.count_changed;
    l.count_changed = false;
    for (const list::Slot& s : l.slots) {
        if (s.wanted || s.node == list::NO_NODE || !scope.contains(s.node)) continue;
        Key cell = s.node;
        std::array<float, 4> frame = scope.node(cell).last_frame;
        if (std::isnan(frame[2])) {
            scope.services.set_spare(cell, true);
            continue;
        }
        size_t main_index = l.horizontal ? 0 : 1;
        float start = frame[main_index] - (outer ? outer->main_origin : 0.0f);
        float end = start + frame[main_index + 2];
        if (start < l.offset + 2 * l.viewport && end > l.offset - l.viewport) {
            scope.services.set_spare(cell, true);
            if (frame[main_index] != -1000000.0f) {
                frame[main_index] = -1000000.0f;
                scope.mounting.set_frame(cell, frame);
            }
        } else if (count_changed) {
            scope.services.set_spare(cell, true);
        } else {
            scope.services.set_left_behind(cell, true);
        }
    }

    // 13. Column geometry: character cells snap the columns to whole cells.
    bool snap = false;
    float step = 0;
    if (scope.layout.cell_mode()) {
        snap = true;
        step = l.horizontal ? scope.layout.grid()->cell_height : scope.layout.grid()->cell_width;
        if (std::isfinite(l.cross_extent)) cross = l.cross_extent;
    }
    l.cross_extent = cross;

    // 14. Every showing cell goes to its row's place.
    float main_origin = outer ? outer->main_origin : 0.0f;
    float cross_origin = outer ? outer->cross_origin : 0.0f;
    auto place = [&](Key cell, float main_pos, float own_main, float cross_pos, float cross_width) {
        std::array<float, 4> frame = l.horizontal ? std::array<float, 4>{main_pos, cross_pos, own_main, cross_width}
                                                  : std::array<float, 4>{cross_pos, main_pos, cross_width, own_main};
        scope.mounting.set_frame(cell, frame);
        scope.services.set_left_behind(cell, false);
        scope.services.set_spare(cell, false);
        // A row laid out again (across a new column width, or because its content changed) sends
        // the frames of what it holds; its own frame is the one just set.
        if (auto& relaid = scope.node(cell); relaid.row_relaid) {
            relaid.row_relaid = false;
            scope.mounting.emit_frames(cell);
        }
    };
    bool sticky_rows = !l.sticky.empty() && l.columns() == 1 && !l.inverted;
    std::vector<StickyRange> ranges;
    collect_showing();
    for (auto [row, cell] : round.showing) {
        auto own_main = main_of(cell);
        if (!own_main) continue;
        float p = l.item_at(row);
        float e = l.row_extent(row);
        auto [cross_start, cross_width] = l.column(row % l.columns(), snap, cross, step);
        float main_pos = l.to_content(p, std::max(e, *own_main)) + main_origin;
        place(cell, main_pos, *own_main, cross_start + cross_origin, cross_width);
        if (sticky_rows && std::binary_search(l.sticky.begin(), l.sticky.end(), row))
            ranges.push_back(l.sticky_range(row, scope.node(cell).id, *own_main));
    }

    // 15. Header, footer and the empty cell (only while there are no rows) at their blocks.
    list::Blocks blocks = l.blocks();
    float slot_cross = std::max(cross - l.cross_start_padding() - l.cross_end_padding(), 0.0f);
    for (auto [cell, at] : {std::pair{&l.header, blocks.header_start}, std::pair{&l.footer, blocks.footer_start},
                            std::pair{&l.empty, blocks.rows_start}}) {
        if (!cell->present() || (cell == &l.empty && l.count() > 0)) continue;
        auto own_main = main_of(cell->node);
        if (!own_main) continue;
        place(cell->node, l.to_content(float(at), *own_main) + main_origin, *own_main,
              l.cross_start_padding() + cross_origin, slot_cross);
    }

    // 16. Sticky ranges.
    std::stable_sort(ranges.begin(), ranges.end(), [](const StickyRange& a, const StickyRange& b) { return a.node < b.node; });
    if (ranges != l.sticky_ranges) {
        if (!outer) {
            round.sticky_changed.push_back(key);
        } else {
            for (const StickyRange& r : ranges) {
                bool known = std::any_of(l.sticky_ranges.begin(), l.sticky_ranges.end(),
                                         [&](const StickyRange& old) { return old.node == r.node; });
                if (!known)
                    scope.mount.push_back(mount::item::Sticky{
                        std::make_shared<const std::vector<mount::StickyCell>>(std::vector{mount::StickyCell{r.value, r.node, r.start, r.end}}), id});
            }
            round.sticky_changed.push_back(outer->scroll_node);
        }
        l.sticky_ranges = std::move(ranges);
    }

    if (outer) {
        // 17. The container scrolls for the list.
        if (!scope.contains(outer->scroll_node)) fatal("invalid key");
        Node& container = scope.node(outer->scroll_node);
        if (container.scroll()) {
            if (shift != 0) {
                scope.services.request_scroll_by(outer->scroll_node, shift);
                if (container.list()) {
                    container.list()->model->offset += shift;
                    container.list()->model->dirty = true;
                }
            }
            if (container_to) {
                scope.services.request_scroll_to(outer->scroll_node, container_to->first,
                                                 container_to->second);
                if (container.list()) {
                    if (!container_to->second) container.list()->model->jump(container_to->first);
                    container.list()->model->dirty = true;
                }
            }
            if (shift != 0 || container_to) scope.services.dependents_dirty(outer->scroll_node);
        }
        // The spacer keeps the list as long as its content inside the container.
        viewport::sync_spacer(scope, key, false);
        return;
    }

    // 18. Own scroll view: content size and offset correction, ordered so that the native view
    // never clamps the offset against a content size it is about to lose or gain.
    float len = l.content_len();
    float content_w = l.horizontal ? len : cross;
    float content_h = l.horizontal ? cross : len;
    float old_extent = 0;
    if (n.scroll() && n.scroll()->content_size)
        old_extent = l.horizontal ? n.scroll()->content_size->first : n.scroll()->content_size->second;
    if (shift == 0) {
        scope.services.set_scroll_content(key, content_w, content_h);
        return;
    }
    l.issue_scroll_by(shift);
    mount::item::ScrollBy by{id, l.horizontal ? shift : 0.0f, l.horizontal ? 0.0f : shift};
    auto queued = std::find_if(scope.mount.begin(), scope.mount.end(), [id](const mount::MountItem& item) {
        auto* content = std::get_if<mount::item::ScrollContent>(&item);
        return content && content->id == id;
    });
    if (grew && queued != scope.mount.end()) {
        scope.mount.insert(queued, by);
        scope.services.set_scroll_content(key, content_w, content_h);
    } else if (len < old_extent) {
        scope.mount.push_back(by);
        scope.services.set_scroll_content(key, content_w, content_h);
    } else {
        scope.services.set_scroll_content(key, content_w, content_h);
        scope.mount.push_back(by);
    }
}

size_t take_paced_list_binds(const ListScope& scope, size_t budget, std::vector<ListBind>& out) {
    ListRound& round = scope.round();
    std::unordered_map<uint32_t, size_t> slot_in_out;
    size_t taken = 0;
    // One bind per list per pass, so that no list starves the others.
    while (taken < budget && !round.paced_lists.empty()) {
        std::vector<uint32_t> still;
        for (uint32_t id : round.paced_lists) {
            auto k = scope.ids.get(id);
            if (!k || !scope.contains(*k) || !scope.node(*k).list()) continue;
            list::ListState& l = *scope.node(*k).list()->model;
            if (taken < budget) {
                std::vector<std::pair<uint32_t, uint32_t>> one;
                size_t got = l.take_paced(1, one);
                taken += got;
                if (got > 0) {
                    auto [at, fresh] = slot_in_out.try_emplace(id, out.size());
                    if (fresh) out.push_back(ListBind{id, {}});
                    out[at->second].cells.insert(out[at->second].cells.end(), one.begin(), one.end());
                }
            }
            if (l.has_paced()) still.push_back(id);
        }
        round.paced_lists = std::move(still);
    }
    return taken;
}

}  // namespace kiv_core::core
