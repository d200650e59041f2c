// Classes on nodes: storing class texts, lists, state styles and part classes, and resolving a node's
// rule list with its inline style and sibling spacing into the node's style.

#include "kiv-core/core/core.h"
#include "kiv-core/core/classes/resolutions.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/classes/utilities/parts.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace kiv_core::core {

namespace kc = kiv_core::classes;

namespace classes {

namespace {
constexpr std::string_view TARGET = "kiv_core::core::classes";

struct PartInfo {
    uint16_t state;
    uint16_t rank;
};
constexpr PartInfo PART_INFO[STATE_PARTS] = {
    {kc::state::ACTIVE, 37},        {kc::state::HOVERED, 34},      {kc::state::FOCUSED, 35},
    {kc::state::DISABLED, 39},      {kc::state::SELECTED, 32},     {kc::state::CHECKED, 30},
    {kc::state::INDETERMINATE, 31}, {kc::state::EXPANDED, 42},     {kc::state::PRESSED, 44},
    {kc::state::FOCUS_WITHIN, 33},  {kc::state::FOCUS_VISIBLE, 36},
};

bool all_white(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
    });
}

bool same_patch(const SharedPatch& a, const SharedPatch& b) {
    if (!a || !b) return !a && !b;
    return a == b || a->decls() == b->decls();
}

}  // namespace

uint16_t part_state(Part part) {
    auto i = static_cast<uint8_t>(part);
    return i < STATE_PARTS ? PART_INFO[i].state : 0;
}

uint16_t part_rank_code(Part part) {
    auto i = static_cast<uint8_t>(part);
    return i < STATE_PARTS ? PART_INFO[i].rank : 0;
}

std::optional<style::Color> inline_color(const style::StylePatch& patch) {
    static const style::StyleKey COLOR = kc::key_of("color");
    std::optional<style::Color> color;
    for (const style::StyleDecl& decl : patch.decls())
        if (const style::PropertyValue* value = kc::plain_decl_value(decl, COLOR))
            if (auto c = kc::plain_color(*value)) color = c;
    return color;
}

uint16_t accessibility_states(const ops::AccessibilityState& s) {
    uint16_t bits = 0;
    if (s.selected) bits |= kc::state::SELECTED;
    if (s.checked == 1) bits |= kc::state::CHECKED;
    if (s.checked == 2) bits |= kc::state::INDETERMINATE;
    if (s.expanded == true) bits |= kc::state::EXPANDED;
    if (s.pressed == 1) bits |= kc::state::PRESSED;
    if (s.busy) bits |= kc::state::BUSY;
    if (s.invalid) bits |= kc::state::INVALID;
    return bits;
}

struct SharedProps::Record {
    kc::ClassProps props;
    uint32_t holders = 1;
};

SharedProps::SharedProps(const SharedProps& other) noexcept : m_record(other.m_record) {
    if (m_record) ++m_record->holders;
}

SharedProps& SharedProps::operator=(const SharedProps& other) noexcept {
    if (other.m_record) ++other.m_record->holders;
    reset();
    m_record = other.m_record;
    return *this;
}

SharedProps& SharedProps::operator=(SharedProps&& other) noexcept {
    if (this != &other) {
        reset();
        m_record = std::exchange(other.m_record, nullptr);
    }
    return *this;
}

SharedProps SharedProps::make(const kc::ClassProps& props) {
    SharedProps out;
    out.m_record = new Record{props};
    return out;
}

const kc::ClassProps* SharedProps::get() const { return m_record ? &m_record->props : nullptr; }

void SharedProps::reset() noexcept {
    if (m_record && --m_record->holders == 0) delete m_record;
    m_record = nullptr;
}

NodeClasses::NodeClasses() = default;
NodeClasses::NodeClasses(NodeClasses&&) noexcept = default;
NodeClasses& NodeClasses::operator=(NodeClasses&&) noexcept = default;
NodeClasses::~NodeClasses() = default;

ClassNames& NodeClasses::class_names_mut() {
    if (!texts) texts = std::make_unique<Texts>();
    if (!texts->names) texts->names.emplace();
    return *texts->names;
}

void NodeClasses::set_data(std::vector<std::string> tokens) {
    if (tokens.empty()) {
        if (!texts) return;
        if (!texts->names) {
            texts.reset();
            return;
        }
        texts->data = {};
        return;
    }
    if (!texts) texts = std::make_unique<Texts>();
    texts->data = std::move(tokens);
}

size_t FontKeyHash::operator()(const FontKey& key) const noexcept {
    size_t h = key.family ? key.family->id : 0x5bd1e995u;
    h = kc::hash_mix(h, kc::hash_float(key.size));
    h = kc::hash_mix(h, key.weight);
    return kc::hash_mix(h, key.style);
}

CoreClasses::CoreClasses()
    : engine(std::make_unique<kc::ClassEngine>()), resolutions(std::make_unique<Resolutions>()) {}
CoreClasses::~CoreClasses() = default;

}  // namespace classes

using classes::Part;

// --- storing classes ---

void Core::set_classes(Key key, std::optional<std::string> app_class, std::optional<std::vector<std::string>> names) {
    classes::NodeClasses& c = node(key).cls;
    classes::ClassNames& set = c.class_names_mut();
    if (app_class) set.app_class = std::move(*app_class);
    if (names) set.names = std::move(*names);
    std::string text = set.app_class;
    for (const std::string& name : set.names) {
        text += ' ';
        text += name;
    }
    classes::SharedList list;
    if (!classes::all_white(text)) {
        kc::ClassEngine::Lookup found = class_core.engine->get(text);
        if (found.fresh && !found.list->unknown.empty() && log::enabled(log::Level::Warn)) {
            std::string unknown;
            for (const std::string& u : found.list->unknown) {
                if (!unknown.empty()) unknown += ' ';
                unknown += u;
            }
            log::warn(classes::TARGET, "unknown classes: {}", unknown);
        }
        list = std::move(found.list);
    }
    set_class_list(key, std::move(list));
}

void Core::set_class_list(Key key, classes::SharedList list) {
    Node& n = node(key);
    classes::NodeClasses& c = n.cls;
    classes::SharedList resolved;
    if (c.parts) {
        c.parts->own_list = std::move(list);
        const classes::SharedList& own = c.parts->own_list;
        const classes::SharedList& state = c.parts->state_list;
        if (own && state)
            resolved = std::make_shared<const kc::ClassList>(own->merged(*state));
        else
            resolved = own ? own : state;
    } else {
        resolved = std::move(list);
    }
    bool groups = (c.classes && c.classes->has_groups()) || (resolved && resolved->has_groups());
    c.classes = resolved;

    constexpr uint16_t TRACKABLE = kc::state::ACTIVE | kc::state::HOVERED | kc::state::FOCUSED;
    uint16_t tracked = resolved ? uint16_t(resolved->states & TRACKABLE) : 0;
    if (tracked != n.tracked_states) {
        n.tracked_states = tracked;
        if (n.created) mount.push_back(mount::item::TrackStates{n.id, tracked});
        // A span's tracked states decide the events its link in the text reports.
        if (n.kind == NodeKind::Text && n.in_text_block) mark_text_block(key);
        uint16_t stale = c.states & (kc::state::ACTIVE | kc::state::HOVERED) & ~tracked;
        if (stale) set_node_states(key, c.states & (tracked | kc::state::FOCUSED));
    }
    restyle(key);
    if (groups) restyle_subtree(key);
}

void Core::set_part_style(Key key, Part part, classes::SharedPatch patch) {
    classes::NodeClasses& c = node(key).cls;
    if (!c.parts) {
        c.parts = std::make_unique<classes::NodeParts>();
        c.parts->own_list = c.classes;
    }
    if (patch && patch->decls().empty()) patch.reset();
    classes::NodeParts& parts = *c.parts;
    if (static_cast<uint8_t>(part) >= classes::STATE_PARTS) {
        auto& styles = parts.part_styles;
        auto at = std::find_if(styles.begin(), styles.end(), [&](const auto& e) { return e.first == part; });
        if (at != styles.end()) {
            if (patch)
                at->second = std::move(patch);
            else
                styles.erase(at);
        } else {
            if (!patch) return;
            styles.emplace_back(part, std::move(patch));
        }
        part_changed(key, part);
        return;
    }
    classes::SharedPatch& slot = parts.state_styles[static_cast<uint8_t>(part)];
    if (classes::same_patch(slot, patch)) return;
    slot = std::move(patch);
    std::vector<kc::Rule> rules;
    for (uint8_t p = 0; p < classes::STATE_PARTS; ++p) {
        const classes::SharedPatch& style = parts.state_styles[p];
        if (!style) continue;
        kc::Rule rule;
        rule.condition.states = classes::part_state(Part(p));
        rule.rank = kc::Rank::from(kc::Key{classes::part_rank_code(Part(p))});
        for (const style::StyleDecl& d : style->decls()) rule.decls.push_back(kc::utilities::from_style_decl(d));
        rules.push_back(std::move(rule));
    }
    if (rules.empty())
        parts.state_list.reset();
    else
        parts.state_list = std::make_shared<const kc::ClassList>(kc::ClassList::from_rules(std::move(rules), {}));
    set_class_list(key, parts.own_list);
}

void Core::set_part_class(Key key, Part part, std::string_view text) {
    if (classes::all_white(text)) {
        set_part_class_list(key, part, nullptr);
        return;
    }
    set_part_class_list(key, part, class_core.engine->classes(text).list);
    classes::NodeClasses& c = node(key).cls;
    if (c.parts) c.parts->part_class_strings.emplace_back(part, std::string(text));
}

void Core::set_part_class_list(Key key, Part part, classes::SharedList list) {
    classes::NodeClasses& c = node(key).cls;
    if (!c.parts) {
        c.parts = std::make_unique<classes::NodeParts>();
        c.parts->own_list = c.classes;
    }
    classes::NodeParts& parts = *c.parts;
    std::erase_if(parts.part_class_strings, [&](const auto& e) { return e.first == part; });
    auto& lists = parts.part_lists;
    auto at = std::find_if(lists.begin(), lists.end(), [&](const auto& e) { return e.first == part; });
    if (at != lists.end()) {
        if (list)
            at->second = std::move(list);
        else
            lists.erase(at);
    } else {
        if (!list) return;
        lists.emplace_back(part, std::move(list));
    }
    part_changed(key, part);
}

void Core::part_changed(Key key, Part part) {
    Node& n = node(key);
    if (part == Part::Header) {
        if (n.kind == NodeKind::Screen) mark(key, dirty::SCREEN);
        return;
    }
    if (part != Part::ListContent) return;
    std::array<float, 6> insets{0, 0, 0, 0, 0, 0};
    if (std::optional<style::Style> s = part_resolved(key, part)) {
        auto points = [](const kiv_layout::Length& l) { return l.kind == kiv_layout::LengthKind::Points ? l.value : 0.0f; };
        const kiv_layout::Style& l = s->layout;
        insets = {points(l.padding.top),   points(l.padding.right), points(l.padding.bottom),
                  points(l.padding.left),  points(l.gap.height),    points(l.gap.width)};
    }
    if (!n.list()) return;
    n.list()->model->set_class_content(insets);
    n.list()->dirty = true;
}

std::optional<style::Style> Core::part_resolved(Key key, Part part) {
    const Node& n = node(key);
    const classes::NodeParts* parts = n.cls.parts.get();
    if (!parts) return std::nullopt;
    classes::SharedPatch patch;
    for (const auto& [p, s] : parts->part_styles)
        if (p == part) patch = s;
    classes::SharedList list;
    for (const auto& [p, l] : parts->part_lists)
        if (p == part) list = l;
    if (!patch && !list) return std::nullopt;

    style::Style s{};
    style::Color color = style::Color(0x000000FFu);
    if (patch) {
        color = classes::inline_color(*patch).value_or(color);
        patch->apply_defaults(s, color);
        if (!list) {
            patch->apply(s);
            s.apply_current_color(color);
            return s;
        }
    }
    kc::ClassEnv env;
    auto [width, height] = viewport_size();
    env.width = width;
    env.height = height;
    env.dark = class_core.environment[0] != 0;
    env.reduced_motion = class_core.environment[1] != 0;
    env.fine_pointer = class_core.environment[2] != 0;
    env.terminal = class_core.environment[3] != 0;
    env.platform = class_core.environment[4];
    env.rtl = n.rtl;
    env.group_states = [](std::string_view) -> uint16_t { return 0; };
    const kc::DataTest data = kc::no_data;
    kc::utilities::Resolve r;
    r.env = &env;
    r.data = &data;
    r.theme = &class_core.engine->theme();
    r.current_color = color;
    r.font_size = n.cls.ch;
    r.hook = [&](style::Style& style) {
        if (!patch) return;
        patch->apply(style);
        style.apply_current_color(color);
    };
    kc::ClassProps dropped;
    kc::utilities::apply_rules(*list, r, s, dropped);
    return s;
}

// --- resolution ---

namespace {

// The states a node shows to class rules: its own and projected ones, and focus-visible for a
// node that projects focus while the focus-visible record is set.
uint16_t eval_states(const Core& core, const Node& n) {
    uint16_t states = n.cls.states | n.cls.projected_states;
    if (core.class_core.focus_visible.set && (n.cls.projected_states & kc::state::FOCUSED))
        states |= kc::state::FOCUS_VISIBLE;
    return states;
}

bool declares(const Node& n, std::string_view group) {
    const classes::SharedList& list = n.cls.classes;
    return list && list->declares_group(group);
}

// The nearest ancestor, starting at the parent, whose classes declare the group.
const Node* group_owner(const Core& core, const Node& n, std::string_view group) {
    for (Key k = n.parent; k != NO_KEY;) {
        const Node& a = core.node(k);
        if (declares(a, group)) return &a;
        k = a.parent;
    }
    return nullptr;
}

bool has_token(const std::vector<std::string>& data, std::string_view token) {
    return std::find(data.begin(), data.end(), token) != data.end();
}

}  // namespace

classes::BoundInputs classes::bound_inputs(Core& core, Key key, uint16_t deps) {
    BoundInputs bound;
    if (deps & kc::dep::POSITION) bound.position = resolving_position(core, key);
    const Node& n = core.node(key);
    if ((deps & kc::dep::DATA) && n.cls.data()) bound.data = *n.cls.data();
    if (deps & kc::dep::GROUP) {
        // Every ancestor that declares a group could own one the rules test; those that declare
        // none are passed over as finding a group's owner passes them.
        for (Key k = n.parent; k != NO_KEY; k = core.node(k).parent) {
            const Node& a = core.node(k);
            if (!a.cls.classes || !a.cls.classes->has_groups()) continue;
            bound.owners.push_back(BoundInputs::Owner{a.id, a.cls.classes, eval_states(core, a),
                                                      a.cls.data() ? *a.cls.data() : std::vector<std::string>{}});
        }
    }
    return bound;
}

bool Core::is_element_child(Key key) const {
    if (m_store.kind(key) == NodeKind::RawText) return false;
    const Node& n = node(key);
    if (n.parent == NO_KEY) return true;
    const Node& p = node(n.parent);
    // The built-in bars the round adds to scroll views and inputs are no children of the element.
    if (p.scroll() && p.scroll()->scrollbar == key) return false;
    // A scroll view holds its bar as its last child; an input's bar stands right after the input.
    if (p.scroll() && p.scroll()->bar && p.scroll()->bar->second == n.id) return false;
    if (settling.bars.inputs.count(n.id)) return false;
    if (n.kind != NodeKind::Overlay && !n.fixed) return true;
    // An overlay or fixed view placed at another node, or shown as its parent's tooltip, stands
    // apart from its siblings.
    if (n.root_state() && n.root_state()->overlay) {
        uint8_t anchor = n.root_state()->overlay->anchor_kind;
        if (anchor == 1 || anchor == 4 || anchor == 5) return false;
    }
    const auto& tooltips = settling.overlays.tooltips;
    if (auto tip = tooltips.find(p.id); tip != tooltips.end() && tip->second.overlay == n.id) return false;
    return true;
}

namespace {

using classes::Places;

// The parent's record; a node without one (or in the slot of a node that had one) gets a fresh one,
// whose children all wait for their records and for the round.
Places::Parent& parent_record(Places& places, const Node& p, Key key) {
    if (key >= places.parents.size()) places.parents.resize(size_t(key) + 1);
    Places::Parent& r = places.parents[key];
    if (r.id != p.id) r = Places::Parent{p.id};
    return r;
}

// Whether the child's record is that of the node at `key`, standing where the record says.
bool holds_record(const Core& core, const Places& places, Key key) {
    if (key >= places.children.size()) return false;
    const Places::Child& c = places.children[key];
    const Node& n = core.node(key);
    if (c.id != n.id || n.parent == NO_KEY) return false;
    const auto& siblings = core.node(n.parent).children;
    return c.at < siblings.size() && siblings[c.at] == key;
}

// The parent's record with a record for each of its children: those from its first unrecorded
// position on are made, counting on from the record of the child before.
Places::Parent& indexed(const Core& core, Places& places, Key parent) {
    const Node& p = core.node(parent);
    Places::Parent& r = parent_record(places, p, parent);
    const size_t size = p.children.size();
    if (r.indexed >= size && r.size == size) return r;
    size_t from = std::min<size_t>(r.indexed, std::min<size_t>(r.size, size));
    uint32_t before = 0;
    if (from > 0) {
        const Key previous = p.children[from - 1];
        if (holds_record(core, places, previous) && places.children[previous].at == from - 1) {
            const Places::Child& c = places.children[previous];
            before = c.before + (c.element ? 1 : 0);
        } else {
            from = 0;
        }
    }
    for (size_t i = from; i < size; ++i) {
        const Key k = p.children[i];
        if (k >= places.children.size()) places.children.resize(size_t(k) + 1);
        Places::Child& c = places.children[k];
        const uint32_t id = core.node(k).id;
        if (c.id != id) c = Places::Child{id};
        c.at = uint32_t(i);
        c.before = before;
        c.element = core.is_element_child(k);
        if (c.element) ++before;
    }
    r.size = uint32_t(size);
    r.count = before;
    r.indexed = uint32_t(size);
    return r;
}

uint8_t place_bits(size_t index, size_t count) {
    namespace pos = kc::position;
    uint8_t bits = 0;
    if (index == 0) bits |= pos::FIRST;
    bits |= index % 2 == 0 ? pos::ODD : pos::EVEN;
    if (count > 0 && index == count - 1) bits |= pos::LAST;
    if (count == 1) bits |= pos::ONLY;
    return bits;
}

uint8_t shown_place(const Places& places, Key key, uint32_t id) {
    if (key >= places.children.size() || places.children[key].id != id) return 0;
    return places.children[key].shown;
}

}  // namespace

void classes::children_moved(Core& core, Key parent, size_t from) {
    Places& places = core.class_core.resolutions->places;
    // A parent without a record makes all of it when it is first read.
    if (parent >= places.parents.size()) return;
    Places::Parent& r = places.parents[parent];
    if (r.id != core.node(parent).id) return;
    const uint32_t at = uint32_t(std::min<size_t>(from, Places::SETTLED - 1));
    r.indexed = std::min(r.indexed, at);
    r.settled = std::min(r.settled, at);
}

void classes::position_shown(Core& core, Key key, uint8_t bits) {
    Places& places = core.class_core.resolutions->places;
    if (key >= places.children.size()) places.children.resize(size_t(key) + 1);
    Places::Child& c = places.children[key];
    const uint32_t id = core.node(key).id;
    // A record of the node that had the slot before stands nowhere: it is made again when read.
    if (c.id != id) c = Places::Child{id, Places::SETTLED};
    c.shown = bits;
}

bool classes::settle_positions(Core& core) {
    Places& places = core.class_core.resolutions->places;
    bool restyled = false;
    // A restyle that moves a child among the element children (a view fixed by its style) queues
    // its parent again; what is still queued after a few turns waits for the next round.
    for (int turn = 0; turn < 4 && !places.queue.empty(); ++turn) {
        const std::vector<std::pair<Key, uint32_t>> queue = std::exchange(places.queue, {});
        for (const auto& [parent, id] : queue) {
            if (!core.contains(parent) || core.node(parent).id != id) {
                // The parent went: its record leaves the queue with it, so that a node taking the
                // slot under the same id is queued again.
                if (parent < places.parents.size() && places.parents[parent].id == id) places.parents[parent] = {};
                continue;
            }
            Places::Parent& r = indexed(core, places, parent);
            r.queued = false;
            const size_t from = std::min<size_t>(r.settled, r.size);
            r.settled = Places::SETTLED;
            // Before the first changed position only the first element child (which is the only
            // one or no longer) and the last one (which is now the last or no longer) can stand
            // otherwise; from there on every child can.
            const auto& children = core.node(parent).children;
            std::vector<Key> due;
            due.reserve(children.size() - from + 2);
            for (size_t i = 0; i < from; ++i)
                if (places.children[children[i]].element) {
                    due.push_back(children[i]);
                    break;
                }
            for (size_t i = from; i-- > 0;)
                if (places.children[children[i]].element) {
                    if (due.empty() || due.back() != children[i]) due.push_back(children[i]);
                    break;
                }
            due.insert(due.end(), children.begin() + std::ptrdiff_t(from), children.end());
            for (Key k : due) {
                if (!core.contains(k)) continue;
                const Node& c = core.node(k);
                if (c.parent != parent || !c.cls.classes || !(c.cls.classes->deps & kc::dep::POSITION)) continue;
                if (shown_place(places, k, c.id) == core.position_bits(k)) continue;
                core.restyle(k);
                restyled = true;
            }
        }
    }
    return restyled;
}

uint8_t classes::resolving_position(Core& core, Key key) {
    const Node& n = core.node(key);
    if (n.parent == NO_KEY) return core.position_bits(key);
    Places& places = core.class_core.resolutions->places;
    const Node& p = core.node(n.parent);
    // A parent without records makes them now, once.
    if (n.parent >= places.parents.size() || places.parents[n.parent].id != p.id) return core.position_bits(key);
    const Places::Parent& r = places.parents[n.parent];
    if (r.indexed >= p.children.size() && r.size == p.children.size()) return core.position_bits(key);
    // The records wait for the round, which settles every child whose place differs from the one
    // its style shows: the node meanwhile takes its place before the change when it stands before
    // it, else the place it showed, else that of a child added last.
    const uint32_t count = r.count;
    const uint32_t indexed = r.indexed;
    core.positions_changed(n.parent);
    if (holds_record(core, places, key) && places.children[key].at < indexed) {
        const Places::Child& c = places.children[key];
        return place_bits(c.element ? c.before : 0, count);
    }
    if (const uint8_t shown = shown_place(places, key, n.id)) return shown;
    return place_bits(count, size_t(count) + 1);
}

bool classes::positions_queued(const Core& core) { return !core.class_core.resolutions->places.queue.empty(); }

void Core::positions_changed(Key parent) {
    Places& places = class_core.resolutions->places;
    const Node& p = node(parent);
    Places::Parent& r = parent_record(places, p, parent);
    if (r.queued) return;
    r.queued = true;
    places.queue.emplace_back(parent, p.id);
}

void Core::element_child_changed(Key key) {
    if (!contains(key)) return;
    Key parent = node(key).parent;
    if (parent == NO_KEY) return;
    const Places& places = class_core.resolutions->places;
    classes::children_moved(*this, parent, holds_record(*this, places, key) ? places.children[key].at : 0);
    if (node(parent).cls.position_dependent_children) positions_changed(parent);
    spacing_changed(parent, key);
}

std::optional<kc::Space> Core::space_of(Key key) const {
    const Node& n = node(key);
    if (n.parent == NO_KEY || n.in_text_block) return std::nullopt;
    const Node& p = node(n.parent);
    if (!p.cls.class_props || !p.cls.class_props->space) return std::nullopt;
    if (!is_element_child(key)) return std::nullopt;
    for (auto it = p.children.rbegin(); it != p.children.rend(); ++it) {
        if (!is_element_child(*it)) continue;
        // The last element child gets no spacing.
        if (*it == key) return std::nullopt;
        return *p.cls.class_props->space;
    }
    return std::nullopt;
}

uint8_t Core::position_bits(Key key) const {
    namespace pos = kc::position;
    const Node& n = node(key);
    if (n.parent == NO_KEY) return pos::FIRST | pos::LAST | pos::ODD | pos::ONLY;
    Places& places = class_core.resolutions->places;
    const Places::Parent* r = &indexed(*this, places, n.parent);
    if (!holds_record(*this, places, key)) {
        // The children changed unseen, or the node is on its way in: the records are made again,
        // and a node still not among them counts as the first.
        places.parents[n.parent].indexed = 0;
        r = &indexed(*this, places, n.parent);
        if (!holds_record(*this, places, key)) return place_bits(0, r->count);
    }
    const Places::Child& c = places.children[key];
    return place_bits(c.element ? c.before : 0, r->count);
}

void Core::resolve_classes(Key key, float ch, style::Style& style, kc::ClassProps& props) {
    const Node& n = node(key);
    const classes::SharedPatch& inline_style = n.patch;
    std::optional<style::Color> own = inline_style ? classes::inline_color(*inline_style) : std::nullopt;
    bool rtl = n.direction ? *n.direction : n.parent != NO_KEY ? node(n.parent).rtl : key == root ? false : node(root).rtl;
    std::optional<kc::Space> space = space_of(key);

    if (!n.cls.classes) {
        style::Color color = own ? *own : n.current_color.value_or(style::Color(0x000000FFu));
        if (inline_style) {
            inline_style->apply_defaults(style, color);
            inline_style->apply(style);
        }
        style.apply_current_color(color);
        if (space) space->apply(style, true, rtl);
        return;
    }

    // Keep the list alive through the resolution: nothing below may replace it, but the hook and the
    // checks read the store.
    classes::SharedList list = n.cls.classes;
    kc::ClassEnv env;
    auto [width, height] = viewport_size();
    env.width = width;
    env.height = height;
    env.states = eval_states(*this, n);
    if (list->deps & kc::dep::POSITION) {
        env.position = classes::resolving_position(*this, key);
        classes::position_shown(*this, key, env.position);
    }
    env.dark = class_core.environment[0] != 0;
    env.reduced_motion = class_core.environment[1] != 0;
    env.fine_pointer = class_core.environment[2] != 0;
    env.terminal = class_core.environment[3] != 0;
    env.platform = class_core.environment[4];
    env.rtl = rtl;
    env.group_states = [this, key](std::string_view group) -> uint16_t {
        const Node* owner = group_owner(*this, node(key), group);
        return owner ? eval_states(*this, *owner) : 0;
    };
    const kc::DataTest data = [this, key](std::optional<std::string_view> group, std::string_view token) {
        const Node& self = node(key);
        if (!group) return self.cls.data() && has_token(*self.cls.data(), token);
        const Node* owner = group_owner(*this, self, *group);
        return owner && owner->cls.data() && has_token(*owner->cls.data(), token);
    };

    // A long list (or layer) resolves from the rules of it that match here, found once for every
    // node that shows what this one does; the node's own rules stay as they are.
    const kc::ClassList* resolving = list.get();
    kc::ClassList narrowed_view;
    classes::SharedList matching;
    const classes::SharedList& whole = list->layer ? list->layer : list;
    if (whole->rules.size() >= classes::Resolutions::NARROW_FROM) {
        classes::MatchInputs inputs{env.width,          env.height,        env.states,
                                    env.position,       env.platform,      env.dark,
                                    env.reduced_motion, env.fine_pointer,  env.terminal,
                                    env.rtl,            classes::bound_inputs(*this, key, list->deps)};
        matching = class_core.resolutions->narrowed(whole, inputs, [&] {
            std::vector<const kc::Rule*> matched;
            for (const kc::Rule& rule : whole->rules)
                if (rule.condition.matches(env, data)) matched.push_back(&rule);
            // Every rule matching: the list itself, not a copy of it.
            if (matched.size() == whole->rules.size()) return classes::SharedList();
            auto out = std::make_shared<kc::ClassList>();
            out->rules.reserve(matched.size());
            for (const kc::Rule* rule : matched) out->rules.push_back(*rule);
            out->deps = whole->deps;
            out->states = whole->states;
            return classes::SharedList(std::move(out));
        });
        if (list->layer) {
            narrowed_view.rules = list->rules;
            narrowed_view.after = list->after;
            narrowed_view.deps = list->deps;
            narrowed_view.states = list->states;
            narrowed_view.layer = matching;
            resolving = &narrowed_view;
        } else {
            resolving = matching.get();
        }
    }

    style::Color color = resolving->current_color(env, data, n.current_color, own);
    if (inline_style) inline_style->apply_defaults(style, color);

    kc::utilities::Resolve r;
    r.env = &env;
    r.data = &data;
    r.theme = &class_core.engine->theme();
    r.current_color = color;
    r.font_size = ch;
    r.hook = [&](style::Style& s) {
        if (inline_style) inline_style->apply(s);
        s.apply_current_color(color);
        if (space) space->apply(s, true, rtl);
    };
    kc::utilities::apply_rules(*resolving, r, style, props);

    if ((list->deps & kc::dep::POSITION) && n.parent != NO_KEY) node(n.parent).cls.position_dependent_children = true;
}

bool Core::class_styled(Key key) const {
    const Node& n = node(key);
    return n.cls.classes || n.cls.parts || n.cls.has_space || space_of(key).has_value();
}

void Core::connect_class_hooks() {
    PropHooks& hooks = prop_world.hooks;
    hooks.set_classes = [this](Key key, std::optional<std::string> app_class,
                               std::optional<std::vector<std::string>> names) {
        set_classes(key, std::move(app_class), std::move(names));
    };
    hooks.set_part_style = [this](Key key, uint8_t part, std::shared_ptr<const style::StylePatch> patch) {
        set_part_style(key, Part(part), std::move(patch));
    };
    hooks.set_part_class = [this](Key key, uint8_t part, std::string text) { set_part_class(key, Part(part), text); };
    hooks.set_part_class_list = [this](Key key, uint8_t part, std::vector<std::string> names) {
        std::string text;
        for (const std::string& name : names) {
            if (!text.empty()) text += ' ';
            text += name;
        }
        set_part_class_list(key, Part(part), classes::all_white(text) ? nullptr : class_core.engine->classes(text).list);
    };
    hooks.set_projected_data = [this](Key key, std::vector<element::SharedString> data) {
        std::vector<std::string> tokens;
        tokens.reserve(data.size());
        for (const auto& token : data) tokens.emplace_back(std::string_view(token));
        set_projected_data(key, std::move(tokens));
    };
    hooks.set_class_theme = [this](std::string json) { set_class_theme(json); };
    // A UI theme becomes design tokens through the UI set that reads themes.
    hooks.set_ui_theme = [this](std::string theme) { set_ui_theme(theme); };
    hooks.restyle = [this](Key key) { restyle(key); };
    hooks.states_changed = [this](Key key) { states_changed(key); };
    hooks.set_accessibility_states = [this](Key key, uint16_t bits) { set_accessibility_states(key, bits); };
    hooks.set_appearance = [this](ops::Appearance appearance) { set_appearance(static_cast<uint8_t>(appearance)); };
    connect_core_hooks();
}

}  // namespace kiv_core::core
