// Where things are: measurements, list scroll positions, transition times, press targets and tree
// paths; and the round's phases that publish status-bar and window changes and answer the requests
// components made while the frame was built, resolving `Reveal` into scroll commands.

#include "kiv-core/core/actions/actions.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/windows/window_command.h"
#include "kiv-core/core/lists/list_state.h"

#include "kiv-core/element/measuring.h"
#include "kiv-core/element/status_bar.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/payload.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>

namespace kiv_core::core {

namespace {

bool all_numbers(const std::array<float, 4>& f) {
    return !std::isnan(f[0]) && !std::isnan(f[1]) && !std::isnan(f[2]) && !std::isnan(f[3]);
}

bool placed_in_window(const Node& n) {
    return n.kind == NodeKind::Overlay || n.fixed;
}

bool layer_above(const Node& n) {
    return n.kind == NodeKind::Modal || n.kind == NodeKind::HeaderItem || n.kind == NodeKind::InputAccessory;
}

std::string json_number(float v) {
    if (!std::isfinite(v)) return "null";
    if (v == std::trunc(v) && std::fabs(v) < 1e15f) return fmt::format("{}", static_cast<int64_t>(v));
    return fmt::format("{}", v);
}

// Seconds as a duration: below a nanosecond is zero, beyond the largest duration is the largest.
time::Duration duration_of_seconds(float seconds) {
    if (!(seconds > 0.0f)) return {};
    constexpr double max_secs = 18446744073709551616.0;  // 2^64
    const double s = seconds;
    if (!std::isfinite(s) || s >= max_secs) return time::Duration{UINT64_MAX, 999'999'999};
    const double whole = std::floor(s);
    const double nanos = std::floor((s - whole) * 1e9);
    return time::Duration{static_cast<uint64_t>(whole), static_cast<uint32_t>(std::min(nanos, 999'999'999.0))};
}

}  // namespace

namespace measure {

std::string to_json(const std::optional<Measurement>& m) {
    if (!m) return "null";
    return fmt::format(R"({{"bounds":{{"origin":{{"x":{},"y":{}}},"size":{{"width":{},"height":{}}}}},)"
                       R"("pagePosition":{{"x":{},"y":{}}}}})",
                       json_number(m->x), json_number(m->y), json_number(m->width), json_number(m->height),
                       json_number(m->page_x), json_number(m->page_y));
}

std::string to_json(const std::optional<ListScrollPosition>& p) {
    if (!p) return "null";
    return fmt::format(R"({{"index":{},"offset":{}}})", p->index, json_number(p->offset));
}

}  // namespace measure

namespace {

// Where the last measurement stopped adding offsets (its overlay, its layer or the root) and whether
// that node hangs from the root. A round answers measurements by the thousand (a menu's page step
// measures every item of its level), mostly of nodes under one overlay: the walk from there up to
// the root is made once.
struct MeasuredReach {
    Key stop = NO_KEY;
    bool connected = false;
};

std::optional<measure::Measurement> measure_node(const Core& core, uint32_t id, MeasuredReach* reach) {
    auto k = core.key(id);
    if (!k) return std::nullopt;
    const Node& n = core.node(*k);
    if (!n.layout_node || !(n.created || n.creation_pending)) return std::nullopt;
    if (!all_numbers(n.last_frame)) return std::nullopt;
    // One walk up the node's ancestors: it adds up the offsets to the window while they count and
    // goes on to tell whether the node hangs from the root at all.
    float px = 0, py = 0;
    bool adding = true;
    bool connected = false;
    bool known = false;
    // The node where adding stopped, and whether the root had been passed on the way to it.
    Key stop = NO_KEY;
    bool root_below_stop = false;
    const Node* a = &n;
    for (Key at = *k;;) {
        if (at == core.root) connected = true;
        if (adding) {
            if (layer_above(*a)) {
                adding = false;
            } else {
                if (a->layout_node && all_numbers(a->last_frame)) {
                    px += a->last_frame[0];
                    py += a->last_frame[1];
                }
                if (placed_in_window(*a) || a->parent == NO_KEY) adding = false;
            }
            if (!adding) {
                stop = at;
                root_below_stop = connected;
                if (!connected && reach && reach->stop == at) {
                    connected = reach->connected;
                    known = true;
                    break;
                }
            }
        }
        if (a->parent == NO_KEY || (connected && !adding)) break;
        const Node& p = core.node(a->parent);
        if (adding && p.scroll()) {
            px = px * p.scroll()->zoom_scale - p.scroll()->offset_x;
            py = py * p.scroll()->zoom_scale - p.scroll()->offset_y;
        }
        at = a->parent;
        a = &p;
    }
    // Without the root on the way to the stop, the answer is the stop's own, and holds for the next
    // node that stops there.
    if (reach && !known && stop != NO_KEY && !root_below_stop) *reach = MeasuredReach{stop, connected};
    if (!connected) return std::nullopt;
    return measure::Measurement{n.last_frame[0], n.last_frame[1], n.last_frame[2], n.last_frame[3], px, py};
}

}  // namespace

std::optional<measure::Measurement> Core::measure(uint32_t id) const { return measure_node(*this, id, nullptr); }

std::optional<measure::ListScrollPosition> Core::list_scroll_position(uint32_t id) const {
    auto k = key(id);
    if (!k) return std::nullopt;
    const Node& n = node(*k);
    if (!n.created || !n.list() || !connected_to_root(*k)) return std::nullopt;
    if (!n.list()->model) return std::nullopt;
    auto position = n.list()->model->scroll_position();
    if (!position) return std::nullopt;
    return measure::ListScrollPosition{position->row, position->inside};
}

namespace {

// Settles the script's call with a JSON value the engine wrote itself.
void settle_with_json(Core& core, uint32_t call, const std::string& json) {
    core.apply_action(element::task::Action::of(actions::Settle{call, element::Json::parse(json)}));
}

}  // namespace

void Core::answer_measure(uint32_t id, uint32_t call) {
    settle_with_json(*this, call, measure::to_json(measure(id)));
}

void Core::answer_scroll_position(uint32_t id, uint32_t call) {
    settle_with_json(*this, call, measure::to_json(list_scroll_position(id)));
}

time::Duration Core::transition_time(uint32_t id) const {
    auto k = key(id);
    if (!k) return {};
    const Node& n = node(*k);
    if (!n.view_style->transition || n.view_style->transition->properties == 0) return {};
    const effects::Transition& t = *n.view_style->transition;
    return duration_of_seconds((std::max(t.duration, 0.0f) + std::max(t.delay, 0.0f)) / 1000.0f);
}

std::optional<std::tuple<uint32_t, float, float>> Core::press_target_in(Key key, bool ignore_own, float x,
                                                                       float y) const {
    const Node& n = node(key);
    if (!n.layout_node || !all_numbers(n.last_frame) || n.hidden_in_text) return std::nullopt;
    if (n.view_style->visibility != 0) return std::nullopt;
    uint8_t mode = n.class_pointer_events;
    if (n.view_props && n.view_props->pointer_events != 0) mode = n.view_props->pointer_events;
    if (ignore_own) mode = 0;
    if (mode == 1) return std::nullopt;  // none
    const float w = n.last_frame[2], h = n.last_frame[3];
    const bool inside = x >= 0 && x < w && y >= 0 && y < h;
    const bool clips = n.view_style->overflow != 0 || n.kind == NodeKind::Scroll || n.kind == NodeKind::List ||
                       n.kind == NodeKind::Stack;
    const bool look = clips ? inside : (mode != 3 || inside);
    if (look && mode != 3) {
        float cx = x, cy = y;
        if (n.scroll()) {
            cx = (x + n.scroll()->offset_x) / n.scroll()->zoom_scale;
            cy = (y + n.scroll()->offset_y) / n.scroll()->zoom_scale;
        }
        std::vector<Key> children;
        for (Key c : n.children) {
            const Node& child = node(c);
            if (child.in_text_block || child.kind == NodeKind::Overlay || child.fixed) continue;
            children.push_back(c);
        }
        std::stable_sort(children.begin(), children.end(),
                         [&](Key a, Key b) { return node(a).z_index < node(b).z_index; });
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const Node& child = node(*it);
            if (!all_numbers(child.last_frame)) continue;
            if (auto hit = press_target_in(*it, false, cx - child.last_frame[0], cy - child.last_frame[1]))
                return hit;
        }
    }
    if (mode != 2 && inside && n.mounted_events().has(ops::EventKind::Press)) return std::tuple{n.id, x, y};
    return std::nullopt;
}

std::optional<std::vector<uint32_t>> Core::tree_path(uint32_t id) const {
    auto k = key(id);
    if (!k) return std::nullopt;
    std::vector<uint32_t> path;
    for (Key at = *k; at != root;) {
        const Key parent = node(at).parent;
        if (parent == NO_KEY) return std::nullopt;
        const auto& siblings = node(parent).children;
        auto it = std::find(siblings.begin(), siblings.end(), at);
        if (it == siblings.end()) return std::nullopt;
        path.push_back(static_cast<uint32_t>(it - siblings.begin()));
        at = parent;
    }
    std::reverse(path.begin(), path.end());
    return path;
}

void Core::publish_status_and_windows() {
    element::status_bar::StatusBars& bars = cycle.status_bars;
    if (std::exchange(components.status_bar_changed, false)) {
        // The application's own setting, under what mounted nodes register.
        bars.base.style = components.status_bar.style;
        bars.base.hidden = components.status_bar.hidden;
        bars.base.animated = components.status_bar.animated;
        bars.changed = true;
    }
    if (std::exchange(windows.status_bars_changed, false)) {
        auto& listed = windows.status_bar_nodes;
        listed.erase(std::remove_if(listed.begin(), listed.end(),
                                    [&](Key k) {
                                        if (!contains(k) || !node(k).root_state()) {
                                            return true;
                                        }
                                        return false;
                                    }),
                     listed.end());
        for (auto& [id, handle] : std::exchange(cycle.status_bar_handles, {})) {
            auto k = key(id);
            const bool keep = k && connected_to_root(*k) && node(*k).root_state() &&
                              (node(*k).root_state()->status_bar & 0xFF) != 0xFF;
            if (keep)
                cycle.status_bar_handles.emplace_back(id, handle);
            else
                bars.remove(handle);
        }
        for (Key k : listed) {
            const Node& n = node(k);
            if (!connected_to_root(k)) continue;
            const uint16_t setting = n.root_state()->status_bar;
            if ((setting & 0xFF) == 0xFF) continue;
            ops::StatusBarSetting s;
            s.style = static_cast<ops::StatusBarStyle>(setting & 0xFF);
            s.hidden = (setting >> 8) & 1;
            auto registered = std::find_if(cycle.status_bar_handles.begin(), cycle.status_bar_handles.end(),
                                           [&](const auto& h) { return h.first == n.id; });
            if (registered == cycle.status_bar_handles.end())
                cycle.status_bar_handles.emplace_back(n.id, bars.add(s));
            else
                bars.set(registered->second, s);
        }
    }
    if (auto config = bars.take_changed())
        commands.emplace_back(ops::ROOT_NODE, ops::Command(ops::command::StatusBar{*config}));

    flush_windows(*this);
}

void Core::resolve_reveals() {
    const bool any = std::any_of(commands.begin(), commands.end(), [](const auto& c) {
        return std::holds_alternative<ops::command::Reveal>(c.second);
    });
    if (!any) return;
    // Offsets chosen by earlier reveals of this frame, per scroll view.
    std::map<Key, std::pair<float, float>> chosen;
    std::vector<std::pair<uint32_t, ops::Command>> rebuilt;
    for (auto& [id, command] : std::exchange(commands, {})) {
        auto* reveal = std::get_if<ops::command::Reveal>(&command);
        if (!reveal) {
            rebuilt.emplace_back(id, std::move(command));
            continue;
        }
        auto m = measure(id);
        if (!m) {
            log::warn("kiv_core::core::measure", "reveal: view {} is not laid out", id);
            continue;
        }
        const ops::RevealOptions options = reveal->options;
        float px = 0, py = 0, w = m->width, h = m->height;
        for (Key at = *key(id);;) {
            const Node& a = node(at);
            if (layer_above(a)) break;
            if (a.scroll()) {
                px *= a.scroll()->zoom_scale;
                py *= a.scroll()->zoom_scale;
                w *= a.scroll()->zoom_scale;
                h *= a.scroll()->zoom_scale;
            }
            if (at != *key(id) && a.kind == NodeKind::Scroll && a.scroll() && all_numbers(a.last_frame)) {
                const ScrollState& s = *a.scroll();
                std::pair<float, float> current{s.offset_x, s.offset_y};
                if (s.pending_scroll) current = *s.pending_scroll;
                if (auto c = chosen.find(at); c != chosen.end()) current = c->second;
                const bool horizontal = s.horizontal;
                const float p = horizontal ? px : py, l = horizontal ? w : h;
                const float f = horizontal ? a.last_frame[2] : a.last_frame[3];
                const float c = horizontal ? current.first : current.second;
                const ops::ScrollAlignment align = horizontal ? options.horizontal : options.vertical;
                float target = c;
                switch (align) {
                case ops::ScrollAlignment::Start: target = p; break;
                case ops::ScrollAlignment::Center: target = p + (l - f) * 0.5f; break;
                case ops::ScrollAlignment::End: target = p + l - f; break;
                default: {
                    const bool inside = p >= c && p + l <= c + f;
                    const bool covers = p < c && p + l > c + f;
                    if (inside || covers) break;
                    if (p < c)
                        target = l <= f ? p : p + l - f;
                    else
                        target = l <= f ? p + l - f : p;
                }
                }
                float upper = std::numeric_limits<float>::infinity();
                if (s.content_size) upper = (horizontal ? s.content_size->first : s.content_size->second) - f;
                target = std::max(std::min(target, upper), 0.0f);
                std::pair<float, float> next = current;
                (horizontal ? next.first : next.second) = target;
                if (next != current) {
                    rebuilt.emplace_back(a.id, ops::Command(ops::command::ScrollTo{next.first, next.second,
                                                                                   options.animated}));
                    chosen[at] = next;
                }
            }
            if (a.layout_node && all_numbers(a.last_frame)) {
                px += a.last_frame[0];
                py += a.last_frame[1];
            }
            if (placed_in_window(a) || at == root || a.parent == NO_KEY) break;
            at = a.parent;
        }
    }
    commands = std::move(rebuilt);
}

void Core::answer_requests() {
    for (auto& [id, answer] : std::exchange(cycle.measure_requests, {}))
        if (answer) answer(measure(id));
    for (auto& [id, answer] : std::exchange(cycle.scroll_position_requests, {}))
        if (answer) answer(list_scroll_position(id));
    for (auto& [id, answer] : std::exchange(cycle.duration_requests, {}))
        if (answer) answer(transition_time(id));
    // What components asked through their element references, answered now that layout is done.
    events::EventState& ev = event_state();
    MeasuredReach reach;
    for (auto& [id, cell] : std::exchange(ev.measures, {}))
        if (cell) cell->deliver(measure_node(*this, id, &reach));
    // Batches of measurements (`Measuring`), which the engine's executor keeps for the round.
    if (component_store) {
        const auto batches = component_store->executor->registry<element::element_ref::action::MeasureBatches>();
        for (auto& batch : std::exchange(batches->waiting, {})) {
            if (!batch.places) continue;
            auto& values = batch.places->values;
            for (const auto& [place, id] : batch.nodes)
                if (place < values.size()) values[place] = measure_node(*this, id, &reach);
            batch.places->part_done();
        }
    }
    for (auto& [id, cell] : std::exchange(ev.transition_times, {}))
        if (cell) cell->deliver(transition_time(id));
    resolve_reveals();
    // Presses components asked for at a window point through their element references join the
    // synthetic presses; each answers whether a target under the point took it.
    std::vector<PressRequest> presses = std::exchange(cycle.press_requests, {});
    for (auto& asked : std::exchange(ev.presses, {})) {
        PressRequest request;
        request.node = asked.node;
        request.x = asked.point.x.value;
        request.y = asked.point.y.value;
        if (auto cell = std::move(asked.answer)) request.answer = [cell](bool taken) { cell->deliver(taken); };
        presses.push_back(std::move(request));
    }
    for (PressRequest& request : presses) {
        bool taken = false;
        auto m = measure(request.node);
        auto k = key(request.node);
        if (m && k) {
            if (auto hit = press_target_in(*k, true, request.x - m->page_x, request.y - m->page_y)) {
                auto [target, tx, ty] = *hit;
                ops::PayloadFields fields;
                fields.push_back({element::SharedString("locationX"), ops::PayloadValue::number(tx)});
                fields.push_back({element::SharedString("locationY"), ops::PayloadValue::number(ty)});
                events.push_back(JsEvent{target, request.kind, std::move(fields)});
                taken = true;
            }
        }
        if (request.answer) request.answer(taken);
    }
}

}  // namespace kiv_core::core

namespace kiv_core::core {

namespace {

// A built-in scroll bar: the node its scroll view keeps as its bar.
bool builtin_bar_of(const Core& core, Key key) {
    const Node& n = core.node(key);
    if (n.parent == NO_KEY) return false;
    const Node& p = core.node(n.parent);
    return p.scroll() && p.scroll()->scrollbar && *p.scroll()->scrollbar == key;
}

bool layer_kind(NodeKind kind) {
    return kind == NodeKind::Screen || kind == NodeKind::Modal || kind == NodeKind::HeaderItem ||
           kind == NodeKind::InputAccessory || kind == NodeKind::Overlay;
}

ops::PageBounds page_bounds(float x, float y, float w, float h) {
    using geometry::Points;
    return ops::PageBounds{{Points(x), Points(y)}, {Points(w), Points(h)}};
}

// "pageBounds": the rectangle moved by the node's page position when it can be measured.
void add_page_bounds(const Core& core, uint32_t id, ops::EventPayload& payload, ops::PageBounds bounds) {
    if (auto m = core.measure(id)) {
        bounds.origin.x = geometry::Points(bounds.origin.x.value + m->page_x);
        bounds.origin.y = geometry::Points(bounds.origin.y.value + m->page_y);
    }
    payload.add_field(element::SharedString("pageBounds"), ops::PayloadValue::bounds(bounds));
}

}  // namespace

void Core::locate_caret(uint32_t id, ops::EventPayload& payload) const {
    if (payload.kind() == ops::EventPayload::Kind::Empty) payload = ops::EventPayload::fields({});
    auto* form = payload.get_if<ops::payload::Fields>();
    if (!form || payload.field("pageBounds")) return;
    std::optional<ops::PageBounds> bounds;
    if (const ops::PayloadValue* b = payload.field("bounds")) bounds = b->as_bounds();
    if (!bounds) {
        // A caret without a rectangle is reported at the node's origin with no size.
        std::erase_if(form->fields, [](const ops::PayloadField& f) { return f.name.view() == "bounds"; });
        bounds = page_bounds(0, 0, 0, 0);
        payload.add_field(element::SharedString("bounds"), ops::PayloadValue::bounds(*bounds));
    }
    add_page_bounds(*this, id, payload, *bounds);
}

void Core::locate_selection(uint32_t id, ops::EventPayload& payload) const {
    if (!payload.get_if<ops::payload::Fields>() || payload.field("pageBounds")) return;
    const ops::PayloadValue* b = payload.field("bounds");
    std::optional<ops::PageBounds> bounds = b ? b->as_bounds() : std::nullopt;
    if (!bounds) return;
    add_page_bounds(*this, id, payload, *bounds);
}

bool Core::update_overflow(Key key) {
    Node& n = node(key);
    std::optional<std::array<float, 4>> result;
    const bool contains_itself = n.view_style->overflow != 0 || n.kind == NodeKind::Scroll ||
                                 n.kind == NodeKind::List || n.kind == NodeKind::Stack;
    if (!contains_itself && all_numbers(n.last_frame)) {
        const float w = n.last_frame[2], h = n.last_frame[3];
        float left = 0, top = 0, right = w, bottom = h;
        bool any = false;
        for (Key c : n.children) {
            const Node& child = node(c);
            if (layer_kind(child.kind) || child.fixed || builtin_bar_of(*this, c) || !child.layout_node ||
                !child.created || !all_numbers(child.last_frame))
                continue;
            any = true;
            const auto& f = child.last_frame;
            // Presses reach a child over its hit slop, so the slop counts as its content.
            float l = f[0], t = f[1], r = f[0] + f[2], b = f[1] + f[3];
            if (child.view_props) {
                const ops::EdgeValues& slop = child.view_props->hit_slop;
                l -= slop.left;
                t -= slop.top;
                r += slop.right;
                b += slop.bottom;
            }
            if (t < b && l < r) {
                left = std::min(left, l);
                top = std::min(top, t);
                right = std::max(right, r);
                bottom = std::max(bottom, b);
            }
            if (child.overflow) {
                const auto& o = *child.overflow;
                left = std::min(left, f[0] + o[0]);
                top = std::min(top, f[1] + o[1]);
                right = std::max(right, f[0] + o[0] + o[2]);
                bottom = std::max(bottom, f[1] + o[1] + o[3]);
            }
        }
        // Half a point of slack keeps rounding from reporting overflow that is not there.
        if (any && (left < -0.5f || top < -0.5f || right > w + 0.5f || bottom > h + 0.5f))
            result = std::array<float, 4>{left, top, right - left, bottom - top};
    }
    if (result == n.overflow.as_optional()) return false;
    n.overflow = result;
    std::optional<mount::FrameRect> area;
    if (result) area = mount::FrameRect{(*result)[0], (*result)[1], (*result)[2], (*result)[3]};
    mount.push_back(mount::item::Overflow{area, n.id});
    return true;
}

namespace {

// Depths and marks by slot for the overflow climb, kept by the thread between calls: a frame that
// moves one view of a large tree touches a few slots, and only those are set and put back.
struct OverflowMarks {
    static constexpr uint32_t UNKNOWN = std::numeric_limits<uint32_t>::max();
    std::vector<uint32_t> depths;
    std::vector<bool> queued;
    std::vector<Key> touched;  // every slot whose depth or mark was set

    void cover(size_t slots) {
        if (depths.size() < slots) depths.resize(slots, UNKNOWN);
        if (queued.size() < slots) queued.resize(slots, false);
    }
    void reset() {
        for (Key k : touched) {
            depths[k] = UNKNOWN;
            queued[k] = false;
        }
        touched.clear();
    }
};

}  // namespace

void Core::propagate_overflow_from(std::vector<Key> queue) {
    // Deepest first and each node once: a node is checked after every child of it that changed, so
    // many changed rows under one column read that column's children once, not once a row. Nodes
    // of one depth go in descending key order. Depths and marks are kept by slot: a resize moves
    // most of a large tree, and the climb reads each node's depth once.
    constexpr uint32_t UNKNOWN = OverflowMarks::UNKNOWN;
    thread_local OverflowMarks marks;
    marks.cover(slot_end());
    struct Reset {
        OverflowMarks& m;
        ~Reset() { m.reset(); }
    } reset{marks};
    std::vector<uint32_t>& depths = marks.depths;
    std::vector<bool>& queued = marks.queued;
    std::vector<Key>& touched = marks.touched;
    std::vector<Key> path;
    const auto depth_of = [&](Key k) {
        // Up to the first node whose depth is known (or the top), then down again filling them in.
        path.clear();
        uint32_t d = 0;
        for (Key at = k;;) {
            if (depths[at] != UNKNOWN) {
                d = depths[at];
                break;
            }
            path.push_back(at);
            if (node(at).parent == NO_KEY) {
                depths[at] = 0;
                touched.push_back(at);
                path.pop_back();
                break;
            }
            at = node(at).parent;
        }
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            depths[*it] = ++d;
            touched.push_back(*it);
        }
        return depths[k];
    };
    // The nodes due at each depth; a depth's list is complete once every deeper one has run.
    std::vector<std::vector<Key>> due;
    const auto enqueue = [&](Key k, uint32_t depth) {
        if (k == NO_KEY || k == root || !contains(k) || queued[k]) return;
        queued[k] = true;
        touched.push_back(k);
        if (due.size() <= depth) due.resize(size_t(depth) + 1);
        due[depth].push_back(k);
    };
    for (Key k : queue) {
        if (!contains(k) || !node(k).created) continue;
        const Key parent = node(k).parent;
        if (parent != NO_KEY && parent != root && contains(parent)) enqueue(parent, depth_of(parent));
    }
    for (size_t depth = due.size(); depth-- > 0;) {
        std::vector<Key> at_depth = std::move(due[depth]);
        std::sort(at_depth.begin(), at_depth.end(), std::greater<Key>());
        for (Key at : at_depth) {
            // A node without a view stops the climb, as does one whose overflow stayed the same.
            if (!contains(at) || !node(at).created || !update_overflow(at)) continue;
            if (depth > 0) enqueue(node(at).parent, uint32_t(depth - 1));
        }
    }
}

}  // namespace kiv_core::core
