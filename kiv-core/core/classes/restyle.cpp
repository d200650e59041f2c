// Restyling: recomputing a node's style from its classes, inline style and sibling spacing, the
// selections that decide who is restyled when something classes read changes, the entry points
// that change the states classes read, and what the class-derived properties change beyond the
// node's own style (sibling spacing, text marks, input colours, pointer-event marks).

#include "kiv-core/core/core.h"
#include "kiv-core/core/events/events.h"
#include "kiv-core/core/classes/resolutions.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/canvas/drawing.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/text/attributed.h"

#include <algorithm>

namespace kiv_core::core {

namespace kc = kiv_core::classes;
using classes::FontKey;

namespace {

// A font whose size depends on `ch` can make the measurement alternate between two values; the
// resolution stops after this many rounds and keeps the last one.
constexpr int CH_ROUNDS = 4;
constexpr float DEFAULT_CH = 8.0f;

constexpr uint16_t LOW_STATES = kc::state::ACTIVE | kc::state::HOVERED | kc::state::FOCUSED;

bool uses(const Node& n, uint16_t dep) { return n.cls.classes && (n.cls.classes->deps & dep); }
bool declares_group(const Node& n) { return n.cls.classes && n.cls.classes->has_groups(); }

bool live(const Core& core, Key slot, uint32_t id) { return core.contains(slot) && core.node(slot).id == id; }

void merge_font(FontKey& font, const style::TextStyle& t) {
    if (t.font_family) font.family = t.font_family;
    if (t.font_size) font.size = *t.font_size;
    if (t.font_weight) font.weight = *t.font_weight;
    if (t.font_style) font.style = *t.font_style ? 1 : 0;
}

// The font of the text style the node inherits, or none when no ancestor hands a text style down
// (then `ch` has its fixed default). The style is the one the node's own text is measured in.
std::optional<FontKey> inherited_font(const Core& core, Key key) {
    static const style::TextStyle unstyled{};
    bool handed = false;
    for (Key k = core.node(key).parent; k != NO_KEY && !handed; k = core.node(k).parent) {
        const Node& a = core.node(k);
        // A text above hands only its colour to what it holds.
        handed = a.kind == NodeKind::Text ? a.text_style->color.has_value() : !(a.text_style == unstyled);
    }
    if (!handed) return std::nullopt;
    text::ResolvedTextStyle inherited = core.inherited_text_style(key);
    return FontKey{inherited.family, inherited.font_size, inherited.font_weight, uint8_t(inherited.italic ? 1 : 0)};
}

uint8_t pointer_byte(const Node& n) {
    const kc::ClassProps* props = n.cls.class_props.get();
    return props && props->extra_u8 ? *props->extra_u8 : 0xFF;
}

}  // namespace

// --- restyle ---

namespace {

// Whether a node's classes resolve right to left: its own direction, else its parent's (the root
// goes left to right unless it says otherwise).
bool resolves_rtl(Core& core, Key key) {
    const Node& n = core.node(key);
    return n.direction ? *n.direction
           : n.parent != NO_KEY ? core.node(n.parent).rtl
           : key == core.root   ? false
                                : core.node(core.root).rtl;
}

// The class-derived text and pointer properties, as the resolved style holds them.
void keep_class_text_props(const style::Style& resolved, kc::ClassProps& props) {
    if (resolved.number_of_lines) props.extra_u32 = *resolved.number_of_lines;
    if (resolved.user_select) props.extra_bool = *resolved.user_select;
    if (resolved.text_overflow != 0xFF) props.extra_i8 = static_cast<int8_t>(resolved.text_overflow);
    if (resolved.pointer_events != 0xFF) props.extra_u8 = resolved.pointer_events;
}

// The states a node shows to class rules (as `resolve_classes` reads them).
uint16_t shown_states(const Core& core, const Node& n) {
    uint16_t states = n.cls.states | n.cls.projected_states;
    if (core.class_core.focus_visible.set && (n.cls.projected_states & kc::state::FOCUSED))
        states |= kc::state::FOCUS_VISIBLE;
    return states;
}

// The inputs every node's resolution shares, as `resolve_classes` reads them now.
classes::ResolutionGlobals resolution_globals(const Core& core) {
    auto [width, height] = core.viewport_size();
    return {width, height, core.class_core.environment, core.class_core.engine->generation()};
}

void forget_recolourable(Core& core, Key key) { core.class_core.resolutions->forget_recolourable(key); }

// After a restyle that took `found`: a plain view whose inline style is one background colour, with
// no sibling spacing, whose box only its style places and whose rules cannot override the inline
// style, keeps what it now shows for a later change of that colour alone.
void note_recolourable(Core& core, Key key, const classes::Resolution& found,
                       const classes::ResolutionGlobals& globals) {
    Node& n = core.node(key);
    const bool plain = n.kind == NodeKind::View && key != core.root && n.layout_node && !n.cullable &&
                       !n.held_back && !n.fixed && !n.in_text_block && !n.sticky_insets() && !found.space &&
                       n.rtl == found.rtl && n.patch == found.patch && sole_background(n.patch) &&
                       found.resolved.env_edges.is_empty() && !found.resolved.sticky && !found.resolved.fixed &&
                       classes::Resolutions::reusable(found.list) && !found.important;
    if (!plain) {
        forget_recolourable(core, key);
        return;
    }
    core.class_core.resolutions->keep_recolourable(
        key, classes::Recolourable{true, n.id, found.list, n.patch, n.view_style, n.text_style.shared(),
                                   found.current_color, globals, found.states, found.rtl});
}

// Restyles a node whose rules read nothing beyond the inputs a kept resolution compares, as
// `Core::restyle` would: a node whose inputs match a kept resolution takes that one.
void restyle_kept(Core& core, Key key) {
    classes::Resolutions& kept = *core.class_core.resolutions;
    kept.settle(resolution_globals(core));
    const Node& n = core.node(key);
    std::optional<kc::Space> space = core.space_of(key);
    const bool rtl = resolves_rtl(core, key);
    const uint16_t states = shown_states(core, n);
    classes::BoundInputs bound = classes::bound_inputs(core, key, n.cls.classes->deps);
    if (n.cls.classes->deps & kc::dep::POSITION) classes::position_shown(core, key, bound.position);
    std::shared_ptr<classes::Resolution> found =
        kept.find(n.cls.classes, n.patch, n.current_color, space, states, rtl, bound);
    if (!found) {
        found = std::make_shared<classes::Resolution>();
        found->list = n.cls.classes;
        found->patch = n.patch;
        found->current_color = n.current_color;
        found->space = space;
        found->states = states;
        found->rtl = rtl;
        found->bound = std::move(bound);
        // Important rules apply after the inline style and could hide its background.
        found->important = kept.important(*found->list);
        if (space) space->apply(found->resolved, false, rtl);
        core.resolve_classes(key, DEFAULT_CH, found->resolved, found->props);
        keep_class_text_props(found->resolved, found->props);
        if (!(found->props == kc::ClassProps{}))
            found->shared_props = classes::SharedProps::make(found->props);
        kept.keep(found);
    }
    Node& m = core.node(key);
    // As resolving marks it: the parent restyles these children when their places change.
    if ((found->list->deps & kc::dep::POSITION) && m.parent != NO_KEY)
        core.node(m.parent).cls.position_dependent_children = true;
    m.cls.has_space = space.has_value();
    m.cls.set_resolved_color(m.current_color);
    // An inline style equal to the resolution's is held once: the node drops its own copy.
    if (m.patch != found->patch) m.patch = found->patch;
    // Applied in place: the resolution is held here while applying restyles other nodes, which may
    // start the record over.
    core.set_class_props(key, found->props, &found->shared_props);
    (void)core.set_style(key, found->resolved, &found->applied);
    if (core.contains(key)) note_recolourable(core, key, *found, resolution_globals(core));
}

}  // namespace

void Core::restyle(Key key) {
    // A node that measured in `ch` before goes the whole way, which settles the count of such nodes.
    if (classes::Resolutions::shareable(node(key).cls.classes) && !node(key).cls.uses_ch) {
        restyle_kept(*this, key);
        return;
    }
    forget_recolourable(*this, key);
    style::Style base{};
    std::optional<kc::Space> space = space_of(key);
    if (space) space->apply(base, false, resolves_rtl(*this, key));
    Node& n = node(key);
    n.cls.has_space = space.has_value();
    n.cls.set_resolved_color(n.current_color);
    bool uses_ch = uses(n, kc::dep::FONT_SIZE);
    if (uses_ch != n.cls.uses_ch) {
        if (uses_ch)
            ++class_core.ch_users;
        else if (class_core.ch_users > 0)
            --class_core.ch_users;
        n.cls.uses_ch = uses_ch;
    }

    style::Style resolved;
    kc::ClassProps props;
    float used_ch = DEFAULT_CH;
    std::optional<FontKey> inherited = uses_ch ? inherited_font(*this, key) : std::nullopt;
    if (!inherited) {
        resolved = base;
        resolve_classes(key, DEFAULT_CH, resolved, props);
    } else {
        float ch = zero_advance(*inherited);
        for (int round = 1;; ++round) {
            resolved = base;
            props = kc::ClassProps{};
            resolve_classes(key, ch, resolved, props);
            used_ch = ch;
            FontKey own = *inherited;
            merge_font(own, resolved.text);
            float measured = zero_advance(own);
            if (measured == ch || round == CH_ROUNDS) break;
            ch = measured;
        }
    }
    Node& after = node(key);
    if (uses_ch) {
        after.cls.ch = used_ch;
        class_core.ch_queue.emplace_back(key, after.id);
    }
    if (after.cls.classes) keep_class_text_props(resolved, props);
    set_class_props(key, props);
    (void)set_style(key, resolved);
}

std::optional<style::Color> sole_background(const classes::SharedPatch& patch) {
    if (!patch || patch->decls().size() != 1) return std::nullopt;
    const style::StyleDecl& d = patch->decls().front();
    if (d.tag != style::StyleDecl::Tag::Value || d.key != style::StyleKey::BackgroundColor ||
        d.value.tag != style::PropertyValue::Tag::Color)
        return std::nullopt;
    return d.value.as<std::optional<style::Color>>().value_or(style::Color::transparent());
}

bool recolour_background(Core& core, Key key, const classes::SharedPatch& patch) {
    classes::Recolourable* record = core.class_core.resolutions->recolourable_at(key);
    if (!record) return false;
    const std::optional<style::Color> color = sole_background(patch);
    if (!color) return false;
    Node& n = core.node(key);
    classes::Recolourable& was = *record;
    // What the node shows is what its last restyle made, and every input that restyle read is as
    // it was: a restyle now would make the same style with the new background.
    const bool same = was.id == n.id && was.patch == n.patch && was.view == n.view_style &&
                      was.text == n.text_style.shared() && was.list == n.cls.classes &&
                      classes::Resolutions::reusable(n.cls.classes) && !n.cls.uses_ch &&
                      was.current_color == n.current_color && n.cls.resolved_color() == n.current_color &&
                      was.rtl == n.rtl && was.rtl == resolves_rtl(core, key) && n.layout_node && !n.cullable &&
                      !n.held_back && !n.fixed && !n.in_text_block && !n.sticky_insets() &&
                      was.states == shown_states(core, n) && !core.space_of(key) &&
                      was.globals == resolution_globals(core);
    if (!same) return false;
    n.patch = patch;
    was.patch = patch;
    if (n.view_style->background_color == *color) return true;
    style::ViewStyle view = *n.view_style;
    view.background_color = *color;
    // A view unlike the default one in its background alone is told apart without comparing it whole.
    const bool plain = *color == default_view_style()->background_color && view == *default_view_style();
    n.view_style = plain ? default_view_style() : core.shared_styles.views.share(std::move(view));
    was.view = n.view_style;
    uint32_t bits = dirty::VIEW_STYLE;
    if (n.extras().drawing && n.extras().drawing->paints_background()) bits |= dirty::DRAWING;
    core.mark(key, bits);
    core.sync_grid_role(key);
    return true;
}

float Core::zero_advance(const FontKey& font) {
    auto& cache = class_core.zero_advances;
    if (auto it = cache.find(font); it != cache.end()) return it->second;
    float width = font.size * 0.5f;
    if (text_engine) {
        auto text = std::make_shared<text::AttributedText>();
        text::ResolvedTextStyle style;
        style.family = font.family;
        style.font_size = font.size;
        style.font_weight = font.weight;
        style.italic = font.style != 0;
        text->push("0", style);
        std::unique_ptr<text::Prepared> prepared = text_engine->prepare_aligned(std::move(text), {});
        if (prepared) width = text_engine->measure(*prepared, false, 0.0f).width;
    }
    if (cache.size() > 63) cache.clear();
    cache.emplace(font, width);
    return width;
}

// --- who is restyled ---

void Core::restyle_where(uint16_t mask) {
    if (mask == 0) return;
    std::vector<Key> keys;
    for (Key k = 0, end = slot_end(); k < end; ++k)
        if (contains(k) && uses(node(k), mask)) keys.push_back(k);
    for (Key k : keys)
        if (contains(k)) restyle(k);
}

void Core::restyle_subtree(Key key) {
    std::vector<Key> stack(node(key).children);
    while (!stack.empty()) {
        Key k = stack.back();
        stack.pop_back();
        if (!contains(k)) continue;
        const Node& n = node(k);
        stack.insert(stack.end(), n.children.begin(), n.children.end());
        if (uses(n, kc::dep::GROUP)) restyle(k);
    }
}

void Core::states_changed(Key key) {
    if (!node(key).cls.classes) return;
    if (uses(node(key), kc::dep::STATES)) restyle(key);
    if (declares_group(node(key))) restyle_subtree(key);
}

void Core::groups_changed(Key key, std::optional<Key> new_parent) {
    const Node& n = node(key);
    if (!uses(n, kc::dep::GROUP) && n.children.empty()) return;
    for (std::optional<Key> k = new_parent; k && *k != NO_KEY;) {
        const Node& a = node(*k);
        bool active =
            a.cls.states != 0 || a.cls.projected_states != 0 || (a.cls.data() && !a.cls.data()->empty());
        if (active && declares_group(a)) {
            if (uses(node(key), kc::dep::GROUP)) restyle(key);
            restyle_subtree(key);
            return;
        }
        k = a.parent;
    }
}

void Core::spacing_changed(Key parent, std::optional<Key> changed) {
    const Node& p = node(parent);
    bool has_record = p.cls.class_props && p.cls.class_props->space;
    if (!has_record && !(changed && contains(*changed) && node(*changed).cls.has_space)) return;
    std::optional<Key> last, before_last;
    for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
        if (!is_element_child(*it)) continue;
        if (!last)
            last = *it;
        else {
            before_last = *it;
            break;
        }
    }
    if (changed && contains(*changed) && (space_of(*changed) || node(*changed).cls.has_space)) restyle(*changed);
    auto settle = [&](std::optional<Key> k) {
        if (!k || k == changed || !contains(*k)) return;
        if (space_of(*k).has_value() != node(*k).cls.has_space) restyle(*k);
    };
    settle(last);
    if (before_last != last) settle(before_last);
}

void Core::ch_changed(Key key) {
    if (class_core.ch_users == 0) return;
    std::vector<Key> stack{key};
    while (!stack.empty()) {
        Key k = stack.back();
        stack.pop_back();
        const Node& n = node(k);
        if (uses(n, kc::dep::FONT_SIZE)) class_core.ch_queue.emplace_back(k, n.id);
        stack.insert(stack.end(), n.children.begin(), n.children.end());
    }
}

void Core::classes_inserted(Key parent, Key child) {
    groups_changed(child, parent);
    // A child resolved before it came (as every element a component builds is) takes its place in
    // the round, as do the siblings it moves.
    if (uses(node(child), kc::dep::POSITION)) node(parent).cls.position_dependent_children = true;
    if (node(parent).cls.position_dependent_children) positions_changed(parent);
    spacing_changed(parent, child);
    const Node& p = node(parent);
    std::optional<style::Color> handed = p.text_style->color ? p.text_style->color : p.current_color;
    if (handed != node(child).current_color) inherit_color_from(child, handed);
    pointer_events_moved(child);
    ch_changed(child);
}

void Core::classes_unlinked(Key parent, Key child) {
    groups_changed(child, std::nullopt);
    if (node(parent).cls.position_dependent_children) positions_changed(parent);
    spacing_changed(parent, child);
}

namespace {

// A queue of (slot, id) taken whole, each node once.
std::vector<std::pair<Key, uint32_t>> take_restyle_queue(std::vector<std::pair<Key, uint32_t>>& queue) {
    std::vector<std::pair<Key, uint32_t>> taken;
    taken.swap(queue);
    std::sort(taken.begin(), taken.end());
    taken.erase(std::unique(taken.begin(), taken.end()), taken.end());
    return taken;
}

}  // namespace

void Core::restyle_color_queue() {
    for (auto [k, id] : take_restyle_queue(class_core.color_queue)) {
        if (!live(*this, k, id)) continue;
        Node& n = node(k);
        n.cls.color_queued = false;
        if (n.cls.resolved_color() != n.current_color) restyle(k);
    }
}

void Core::restyle_ch_queue() {
    for (auto [k, id] : take_restyle_queue(class_core.ch_queue)) {
        if (!live(*this, k, id) || !node(k).cls.uses_ch) continue;
        std::optional<FontKey> inherited = inherited_font(*this, k);
        if (!inherited) continue;
        FontKey own = *inherited;
        merge_font(own, node(k).text_style);
        if (zero_advance(own) != node(k).cls.ch) restyle(k);
    }
}

// --- states ---

void Core::set_node_states(Key key, uint16_t reported) {
    Node& n = node(key);
    uint16_t old = n.cls.states;
    uint16_t states = uint16_t((old & ~LOW_STATES) | (reported & LOW_STATES));
    if (class_core.held && class_core.held_id == n.id) {
        states |= kc::state::ACTIVE;
    } else {
        // Event handling keeps the press cancellation; the class record names one set directly.
        std::optional<uint32_t> cancelled;
        if (class_core.cancelled)
            cancelled = class_core.cancelled_id;
        else if (event_store && event_store->touch.cancelled)
            cancelled = event_store->touch.cancelled_node;
        if (cancelled)
            for (Key k = key; k != NO_KEY; k = node(k).parent)
                if (node(k).id == *cancelled) {
                    states &= uint16_t(~kc::state::ACTIVE);
                    break;
                }
    }
    if (states == old) return;
    n.cls.states = states;
    uint32_t id = n.id;
    bool focus_now = states & kc::state::FOCUSED;
    bool focus_changed = (old ^ states) & kc::state::FOCUSED;
    states_changed(key);
    if (focus_changed && focus_now) {
        class_core.focus_record = {key != root, key, id};
        // A field one types into shows its focus however it got it: the keyboard goes there next.
        const Node& focused = node(key);
        bool asks = focused.kind == NodeKind::Input && focused.input() && focused.input()->config.editable;
        class_core.focus_visible_wanted = asks || !class_core.pointer_focus;
        class_core.focus_changed = true;
        class_core.focus_blurred = false;
    } else if (focus_changed && class_core.focus_record.set && class_core.focus_record.slot == key &&
               class_core.focus_record.id == id) {
        class_core.focus_record.set = false;
        class_core.focus_changed = true;
        class_core.focus_blurred = true;
    }
}

void Core::hold_pressed(bool held, uint32_t id) {
    if (class_core.held) {
        if (auto k = ids.get(class_core.held_id); k && contains(*k)) {
            Node& n = node(*k);
            if (n.cls.states & kc::state::ACTIVE) {
                n.cls.states &= uint16_t(~kc::state::ACTIVE);
                states_changed(*k);
            }
        }
    }
    class_core.held = held;
    class_core.held_id = id;
    if (!held) return;
    if (auto k = ids.get(id); k && contains(*k)) {
        Node& n = node(*k);
        if (!(n.cls.states & kc::state::ACTIVE)) {
            n.cls.states |= kc::state::ACTIVE;
            states_changed(*k);
        }
    }
}

void Core::set_disabled(Key key, bool disabled) {
    Node& n = node(key);
    uint16_t states = disabled ? uint16_t(n.cls.states | kc::state::DISABLED)
                               : uint16_t(n.cls.states & ~kc::state::DISABLED);
    if (states == n.cls.states) return;
    n.cls.states = states;
    // Disabling withholds the press, drag-and-drop and context-menu events, so a node that listens
    // to one of them sends its listeners again.
    if (disabling_changes(n.listeners)) mark(key, dirty::LISTENERS);
    mark(key, dirty::VIEW_PROPS);
    states_changed(key);
}

void Core::set_accessibility_states(Key key, uint16_t bits) {
    Node& n = node(key);
    // Only the accessibility bits come from here: a disabled bit a caller folds in would stay set
    // when the state clears, since the other bits are kept.
    uint16_t states = uint16_t((bits & ~0xE81F) | (n.cls.states & 0xE81F));
    if (states == n.cls.states) return;
    n.cls.states = states;
    states_changed(key);
}

void Core::set_projected_states(Key key, uint16_t states) {
    Node& n = node(key);
    uint16_t old = n.cls.projected_states;
    if (states == old) return;
    n.cls.projected_states = states;
    // A platform that asked for projected states hears them; a view made later hears them when it
    // is created.
    if (class_core.projected_report) {
        n.tracked_group_states = states;
        if (n.created) mount.push_back(mount::item::TrackGroupStates{n.id, states});
    }
    if ((old ^ states) & kc::state::FOCUSED) {
        uint32_t id = n.id;
        std::erase_if(class_core.projected_focus, [&](const std::pair<Key, uint32_t>& e) {
            return e.first == key || !live(*this, e.first, e.second);
        });
        if (states & kc::state::FOCUSED) class_core.projected_focus.emplace_back(key, id);
    }
    states_changed(key);
}

void Core::set_projected_data(Key key, std::vector<std::string> tokens) {
    Node& n = node(key);
    if (n.cls.data() ? tokens == *n.cls.data() : tokens.empty()) return;
    n.cls.set_data(std::move(tokens));
    if (!n.cls.classes) return;
    if (uses(n, kc::dep::DATA)) restyle(key);
    if (declares_group(node(key))) restyle_subtree(key);
}

void Core::update_focus_visible() {
    classes::CoreClasses& cc = class_core;
    std::optional<Key> wanted;
    if (cc.focus_record.set && cc.focus_visible_wanted && live(*this, cc.focus_record.slot, cc.focus_record.id))
        wanted = cc.focus_record.slot;
    if (cc.focus_visible.set && wanted && cc.focus_visible.slot == *wanted &&
        cc.focus_visible.id == node(*wanted).id)
        return;
    bool was = cc.focus_visible.set;
    cc.focus_visible.set = false;
    if (was && live(*this, cc.focus_visible.slot, cc.focus_visible.id)) {
        Node& old = node(cc.focus_visible.slot);
        if (old.cls.states & kc::state::FOCUS_VISIBLE) {
            old.cls.states &= uint16_t(~kc::state::FOCUS_VISIBLE);
            states_changed(cc.focus_visible.slot);
        }
    }
    if (wanted) {
        Node& n = node(*wanted);
        if (!(n.cls.states & kc::state::FOCUS_VISIBLE)) {
            n.cls.states |= kc::state::FOCUS_VISIBLE;
            states_changed(*wanted);
        }
        cc.focus_visible = {true, *wanted, node(*wanted).id};
    }
    if (was != cc.focus_visible.set) {
        std::vector<std::pair<Key, uint32_t>> kept;
        for (auto [k, id] : cc.projected_focus)
            if (live(*this, k, id) && (node(k).cls.projected_states & kc::state::FOCUSED)) kept.emplace_back(k, id);
        for (auto [k, id] : kept)
            if (live(*this, k, id)) states_changed(k);
        cc.projected_focus = std::move(kept);
    }
}

// --- class-derived properties ---

// `shared`, when given, is a record of `props` made only when they are not empty: the node takes it
// rather than a copy of its own.
void Core::set_class_props(Key key, const kc::ClassProps& props, const classes::SharedProps* shared) {
    Node& n = node(key);
    static const kc::ClassProps none{};
    // A shared record is made only for properties that are not empty.
    const bool empty = shared ? !*shared : props == none;
    // The very record held, or none held and none wanted: nothing changes.
    if (shared && n.cls.class_props == *shared) return;
    if (!n.cls.class_props && empty) return;
    // The node's own record is read in place: everything below that reads it runs before it is
    // replaced.
    const kc::ClassProps& old = n.cls.class_props ? *n.cls.class_props : none;
    // Without a record the old properties are empty, and these are not.
    if (n.cls.class_props && old == props) {
        // A node without a record holds none only while the properties are empty; one holding a
        // copy of the shared record takes the shared one.
        if (empty)
            n.cls.class_props.reset();
        else if (shared && *shared && !(n.cls.class_props == *shared))
            n.cls.class_props = *shared;
        return;
    }
    bool text_changed = old.extra_u32 != props.extra_u32 || old.wrap != props.wrap ||
                        old.extra_bool != props.extra_bool || old.extra_i8 != props.extra_i8;
    uint8_t old_pointer = old.extra_u8.value_or(0xFF), new_pointer = props.extra_u8.value_or(0xFF);
    bool pointer_changed = old_pointer != new_pointer;
    if (new_pointer == 1 && old_pointer != 1) ++class_core.pointer_none_count;
    if (old_pointer == 1 && new_pointer != 1 && class_core.pointer_none_count > 0) --class_core.pointer_none_count;
    bool spacing_changed = old.space != props.space;
    bool selection_changed = old.selection_color != props.selection_color;
    bool input_colors_changed = old.placeholder_color != props.placeholder_color || selection_changed ||
                                old.caret_color != props.caret_color;
    bool first_flag_changed = old.wrap != props.wrap;
    bool second_flag_changed = old.extra_bool != props.extra_bool;
    // The old record is read below through `old`: it is kept until then.
    classes::SharedProps before = std::move(n.cls.class_props);
    if (!empty) n.cls.class_props = shared && *shared ? *shared : classes::SharedProps::make(props);

    // The Text node whose text this node's runs belong to.
    auto owning_text = [this](Key k) -> std::optional<Key> {
        while (node(k).in_text_block && node(k).parent != NO_KEY) k = node(k).parent;
        if (node(k).kind == NodeKind::Text) return k;
        return std::nullopt;
    };
    NodeKind kind = n.kind;
    if (kind == NodeKind::Text && text_changed)
        if (auto t = owning_text(key)) mark(*t, dirty::TEXT_LAYOUT);
    if (kind != NodeKind::Text && (first_flag_changed || second_flag_changed || selection_changed))
        mark_inheriting_text(key);
    if (pointer_changed) {
        std::optional<Key> candidate;
        for (Key k = key; k != NO_KEY; k = node(k).parent) {
            uint8_t v = pointer_byte(node(k));
            if (v == 1)
                candidate = k;
            else if (v != 0xFF && candidate)
                break;
        }
        class_core.pointer_queue.push_back(candidate.value_or(key));
    }
    if (kind == NodeKind::Text && selection_changed)
        if (auto t = owning_text(key)) mark(*t, dirty::TEXT_LAYOUT);
    if (input_colors_changed && kind == NodeKind::Input) mark(key, dirty::INPUT);
    if (spacing_changed) {
        std::vector<Key> children = node(key).children.to_vector();
        for (Key child : children)
            if (contains(child) && is_element_child(child) && !node(child).in_text_block) restyle(child);
    }
}

void Core::inherit_color_from(Key key, std::optional<style::Color> color) { pass_color(key, color); }

void Core::queue_color_reader(Key key) {
    Node& n = node(key);
    if (n.cls.color_queued) return;
    bool reads = (n.patch && n.patch->reads_current_color()) || uses(n, kc::dep::CURRENT_COLOR);
    if (!reads) return;
    n.cls.color_queued = true;
    class_core.color_queue.emplace_back(key, n.id);
}

void Core::pointer_events_moved(Key key) {
    // Only a node whose pointer events are none is a candidate; the count never falls below the
    // number of such nodes, so without one there is nothing to look for.
    if (class_core.pointer_none_count == 0) return;
    std::optional<Key> candidate;
    for (Key k = key; k != NO_KEY; k = node(k).parent) {
        uint8_t v = pointer_byte(node(k));
        if (v == 1)
            candidate = k;
        else if (v != 0xFF && candidate)
            break;
    }
    if (candidate) class_core.pointer_queue.push_back(*candidate);
}

bool Core::mark_pointer_auto(Key key, uint8_t inherited) {
    uint8_t own = pointer_byte(node(key));
    uint8_t value = own != 0xFF ? own : inherited;
    uint8_t handed = value == 2 || value == 3 ? 0 : value;
    bool any = false;
    std::vector<Key> children = node(key).children.to_vector();
    for (Key child : children)
        if (contains(child) && mark_pointer_auto(child, handed)) any = true;
    node(key).cls.pointer_auto = any;
    return any || (inherited == 1 && own != 0xFF && own != 1);
}

style::ViewStyle Core::mounted_view_style(Key key) const {
    const Node& n = node(key);
    style::ViewStyle view = *n.view_style;
    if (n.parent == NO_KEY || n.in_text_block) return view;
    const Node& p = node(n.parent);
    const std::optional<float>& perspective = p.extras().perspective;
    if (!perspective || view.transform.count == 0) return view;
    bool tilted = std::any_of(view.transform.begin(), view.transform.end(), [](const transform::TransformOp& op) {
        return op.kind == transform::TransformKind::RotateX || op.kind == transform::TransformKind::RotateY;
    });
    if (!tilted) return view;
    // The perspective is the parent's, so the vanishing point is the parent's centre: shift the view's
    // origin there, apply the perspective and shift back.
    auto frame = [](const Node& f) {
        return f.has_last_frame() ? f.last_frame : std::array<float, 4>{0, 0, 0, 0};
    };
    std::array<float, 4> own = frame(n), parent = frame(p);
    float dx = own[0] + view.transform_origin.x.resolve(own[2]) - parent[2] / 2;
    float dy = own[1] + view.transform_origin.y.resolve(own[3]) - parent[3] / 2;
    using transform::TransformKind;
    transform::Transform out;
    out.push({-dx, TransformKind::TranslateX});
    out.push({-dy, TransformKind::TranslateY});
    out.push({*perspective, TransformKind::Perspective});
    out.push({dx, TransformKind::TranslateX});
    out.push({dy, TransformKind::TranslateY});
    for (const transform::TransformOp& op : view.transform)
        if (!out.push(op)) break;
    view.transform = out;
    return view;
}

}  // namespace kiv_core::core
