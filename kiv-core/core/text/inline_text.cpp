// Text blocks: a Text node that is not inside another text lays out its whole subtree as one
// attributed text. Nested Text nodes are spans, raw text gives the characters and any other
// laid-out child is an inline box the text flows around.

#include "kiv-core/core/text/inline_text.h"

#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/text/measure_text.h"
#include "kiv-core/fatal.h"

#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

namespace {

bool presses(const mount::EventSet& set) {
    using ops::EventKind;
    return set.has(EventKind::Press) || set.has(EventKind::LongPress) || set.has(EventKind::PressDown) ||
           set.has(EventKind::PressUp);
}

bool visible(const style::ViewStyle& view) { return view.visibility == 0; }

// Whether a pressable span takes keyboard focus: unless its view props turn focus off, while it
// is not disabled.
bool link_focusable(const Node& span) {
    if (!span.view_props) return true;
    if (span.view_props->focusable == false) return false;
    // Disabled as its view props are mounted: by its accessibility state or by its own setting.
    return !span.view_props->accessibility.state.disabled && !span.disabled();
}

}  // namespace

text::ResolvedTextStyle base_text_style(const std::optional<style::FontFamily>& family) {
    text::ResolvedTextStyle r;
    r.color = style::Color::black();
    r.family = family;
    r.font_weight = 400;
    r.font_size = 14.0f;
    return r;
}

text::ResolvedTextStyle derive_text_style(const style::TextStyle& own,
                                          const text::ResolvedTextStyle& parent) {
    text::ResolvedTextStyle r = parent;
    r.background.reset();
    if (own.color) r.color = *own.color;
    if (own.font_family) r.family = own.font_family;
    if (own.font_weight) r.font_weight = *own.font_weight;
    if (own.font_style) r.italic = *own.font_style;
    if (own.font_variant) r.variant = *own.font_variant;
    if (own.decoration_line) {
        r.underline = (*own.decoration_line)[0] != 0;
        r.line_through = (*own.decoration_line)[1] != 0;
    }
    if (own.decoration_style) r.decoration_style = static_cast<text::DecorationStyle>(*own.decoration_style);
    if (own.decoration_color) r.decoration_color = own.decoration_color;
    if (own.decoration_thickness) r.decoration_thickness = own.decoration_thickness;
    if (own.underline_offset) r.underline_offset = own.underline_offset;
    if (own.text_transform) r.transform = *own.text_transform;
    if (own.font_size) r.font_size = *own.font_size;
    // A unitless line height is a multiplier that nested spans apply to their own font size; an
    // em-relative or absolute one is a length and ends the multiplier.
    if (own.line_height_percent) {
        r.line_height = *own.line_height_percent * r.font_size;
        r.line_height_factor = 0.0f;
    } else if (own.line_height_multiple) {
        r.line_height = *own.line_height_multiple * r.font_size;
        r.line_height_factor = *own.line_height_multiple;
    } else if (own.line_height) {
        r.line_height = *own.line_height;
        r.line_height_factor = 0.0f;
    } else if (parent.line_height_factor > 0.0f) {
        r.line_height = parent.line_height_factor * r.font_size;
    }
    if (own.letter_spacing_em)
        r.letter_spacing = *own.letter_spacing_em * r.font_size;
    else if (own.letter_spacing)
        r.letter_spacing = *own.letter_spacing;
    return r;
}

namespace {

// Lays the text style node `a` gives over what its ancestors give: nothing for a node without a
// style record of its own (it holds the unstyled one: only a record is compared), only the colour
// for a text above, which is a text block of its own.
void give_text_style(const Node& a, text::ResolvedTextStyle& r) {
    static const style::TextStyle unstyled{};
    if (a.kind == NodeKind::Text) {
        if (a.text_style->color) r.color = *a.text_style->color;
    } else if (a.text_style.shared() && !(*a.text_style.shared() == unstyled)) {
        r = derive_text_style(a.text_style, r);
    }
}

void hand_down(const Node& a, HandedDown& down);

}  // namespace

text::ResolvedTextStyle Core::inherited_text_style(Key key) const {
    std::vector<Key> chain;
    for (Key k = node(key).parent; k != NO_KEY; k = node(k).parent) chain.push_back(k);
    text::ResolvedTextStyle r = base_text_style(text_settings.default_font_family);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) give_text_style(node(*it), r);
    r.background.reset();
    r.hidden = false;
    return r;
}

std::shared_ptr<const text::AttributedText> RecentTexts::share(
    uint64_t hash, std::shared_ptr<const text::AttributedText> text) {
    std::shared_ptr<const text::AttributedText>& kept = m_texts[(hash ^ (hash >> 32)) % SLOTS];
    if (kept && *kept == *text) return kept;
    kept = text;
    return text;
}

void TextInheritance::clear() {
    for (Entry& entry : m_entries) entry.key = NO_KEY;
    m_base_set = false;
}

const HandedDown& TextInheritance::of(const Core& core, Key key) {
    if (!m_base_set) {
        m_base = HandedDown{};
        m_base.style = base_text_style(core.text_settings.default_font_family);
        m_base_set = true;
    }
    // Up the chain to the first node known already (or past the root), then down again, each node
    // laying what it gives over what is above it.
    const HandedDown* above = &m_base;
    m_path.clear();
    for (Key k = key; k != NO_KEY; k = core.node(k).parent) {
        const Entry& entry = m_entries[k % SLOTS];
        if (entry.key == k) {
            above = &entry.down;
            break;
        }
        m_path.push_back(k);
    }
    if (m_path.empty()) return *above;
    HandedDown down = *above;
    for (auto it = m_path.rbegin(); it != m_path.rend(); ++it) {
        hand_down(core.node(*it), down);
        Entry& entry = m_entries[*it % SLOTS];
        entry.key = *it;
        entry.down = down;
    }
    // `key` was laid last: its entry holds its answer whatever others share its slot.
    return m_entries[key % SLOTS].down;
}

void Core::collect_text(Key key, const text::ResolvedTextStyle& parent, text::AttributedText& out,
                        text::AttachmentAlignments& alignments, bool in_link) {
    // Collecting changes nothing in the tree: the children are read in place.
    for (Key child : node(key).children) {
        // Most children of a text are raw texts, read in their compact form.
        if (const CompactText* raw = m_store.compact(child)) {
            out.push(raw->text, parent);
            continue;
        }
        const Node& c = node(child);
        if (c.kind == NodeKind::Overlay || c.fixed) continue;
        if (c.kind == NodeKind::Text) {
            uint32_t start = out.len_utf16();
            text::ResolvedTextStyle style = derive_text_style(c.text_style, parent);
            const style::ViewStyle& view = *c.view_style;
            if ((view.background_color.value & 0xFF) != 0)
                style.background =
                    text::SpanBackground{view.background_color, std::max(view.border_radius, 0.0f), c.id};
            style.hidden = parent.hidden || !visible(view);
            if (style.hidden) {
                // Hidden characters keep their room but draw nothing.
                style.color = style::Color(0);
                style.decoration_color.reset();
                style.background.reset();
            }
            bool press = presses(c.listeners);
            collect_text(child, style, out, alignments, in_link || press);
            // The states the span's classes restyle for: 0x1 pressed, 0x2 hovered. A span that
            // anchors a hover hint hears the pointer come and go as well.
            bool hover = (c.tracked_states & 0x2) != 0 || (c.extras().watchers & 2) != 0;
            bool pressed_style = (c.tracked_states & 0x1) != 0;
            bool linked = in_link ? press : (press || hover);
            if (!style.hidden && linked) {
                text::TextLink link;
                mount::EventSet listeners = c.listeners;
                if (hover) {
                    listeners.set(ops::EventKind::MouseEnter, true);
                    listeners.set(ops::EventKind::MouseLeave, true);
                }
                // A span styled for the pressed state hears the press begin and end to restyle.
                if (press && pressed_style) {
                    listeners.set(ops::EventKind::PressDown, true);
                    listeners.set(ops::EventKind::PressUp, true);
                }
                link.listeners = listeners.words;
                link.start = start;
                link.end = out.len_utf16();
                link.node = c.id;
                link.flag = press && link_focusable(c) ? 1 : 0;
                out.links.push_back(link);
            }
            if (c.view_props && c.view_props->test_id)
                out.test_ids.push_back(
                    text::SpanTestId{std::string(c.view_props->test_id->view()), start, out.len_utf16()});
        } else if (c.kind == NodeKind::RawText) {
            out.push(c.text, parent);
        } else if (c.layout_node) {
            const kiv_layout::Layout& l = layout.layout(*c.layout_node);
            auto [ox, oy] = layout_origin(layout, *c.layout_node);
            kiv_layout::Layout f = rounded(l, ox, oy, m_scale, m_scale);
            alignments.push(out, static_cast<uint8_t>(c.vertical_align), parent, f.size.width, f.size.height);
        }
    }
}

namespace {

// The scale a text's font sizes take from the system's text size: none unless the node allows
// scaling; a largest multiplier below 1 sets no cap.
float text_font_scale(const Node& n, float system_scale) {
    const NodeExtras& extras = n.extras();
    if (!extras.allow_font_scaling || !(system_scale > 0.0f)) return 1.0f;
    if (extras.max_font_multiplier >= 1.0f) return std::min(system_scale, extras.max_font_multiplier);
    return system_scale;
}

// Keeps a text's inline views in its view: new ones are made and inserted, each is laid out on its
// own when its layout is gone (as large as its content wants; the text places it), and views taken
// out of the text lose their view. True when views were inserted or removed.
bool sync_text_attachments(Core& core, Key key) {
    std::vector<Key> views;
    core.attachments_of(key, views);
    Node& n = core.node(key);
    if (views.empty() && n.shown().mounted_attachments.empty()) return false;
    const bool created = n.created;
    const uint32_t text_id = n.id;
    bool changed = false;
    for (Key v : views) {
        Node& view = core.node(v);
        const std::vector<uint32_t>& mounted = core.node(key).shown().mounted_attachments;
        const bool was = std::find(mounted.begin(), mounted.end(), view.id) != mounted.end();
        bool attached = false;
        // A view culled with its text is made again when the text comes back.
        if ((!was || !view.created) && created) {
            core.ensure_created(v);
            core.mount.push_back(mount::item::Insert{std::nullopt, text_id, view.id});
            attached = true;
            changed = true;
        }
        if (!view.layout_node) fatal("attachment layout");
        // An inline view is laid out on its own, as large as its content wants; the text places it.
        bool laid_out = false;
        if (core.layout.dirty(*view.layout_node)) {
            auto done = core.layout.compute(
                *view.layout_node,
                {kiv_layout::AvailableSpace::max_content(), kiv_layout::AvailableSpace::max_content()},
                core.layout_records.leaves);
            laid_out = done.has_value();
        }
        if (created && (attached || laid_out)) {
            const bool hidden =
                core.node(key).layout_node &&
                core.layout.style(*core.node(key).layout_node).display == kiv_layout::Display::None;
            // Where the text placed it last; the text's next layout places it again.
            const auto& at = core.node(v).last_frame;
            const bool placed = !std::isnan(at[0]) && !std::isnan(at[1]);
            core.emit_frames_in(v, hidden, placed ? at[0] : 0.0f, placed ? at[1] : 0.0f);
        }
    }
    Node& t = core.node(key);
    for (uint32_t old : t.shown().mounted_attachments) {
        const bool still =
            std::any_of(views.begin(), views.end(), [&](Key v) { return core.node(v).id == old; });
        if (still) continue;
        auto k = core.key(old);
        if (!k || !core.node(*k).created) continue;
        // Taken out of the text: its view goes unless it was moved under a parent with a view.
        const Key parent = core.node(*k).parent;
        if (parent == NO_KEY || !core.node(parent).created) {
            core.mount.push_back(mount::item::Remove{old});
            changed = true;
        }
    }
    if (created && !views.empty()) {
        std::vector<uint32_t>& mounted = t.shown_mut().mounted_attachments;
        mounted.clear();
        for (Key v : views) mounted.push_back(core.node(v).id);
    } else if (!t.shown().mounted_attachments.empty()) {
        t.shown_mut().mounted_attachments.clear();
    }
    // The layout tree notes when a view's layout is cleared, so the flush finds it without a walk.
    for (Key v : views)
        if (const Node& view = core.node(v); view.layout_node) core.layout.watch(*view.layout_node, true);
    for (Key gone : core.cycle.inline_view_texts.set(key, std::move(views))) {
        if (!core.contains(gone)) continue;
        const Node& view = core.node(gone);
        if (view.layout_node && core.layout.contains(*view.layout_node)) core.layout.watch(*view.layout_node, false);
    }
    return changed;
}

// The paragraph settings of a text block: its alignment (its own, else the nearest ancestor's,
// mirrored for a right-to-left node unless given as a physical side), its direction, its shadow,
// and the settings its classes give: the line limit and the overflow mark from its own classes,
// wrapping, selectability and the selection colour from the nearest node up the chain that sets
// each. Wrapping is read only for a text without a line limit. `up` is what the text's ancestors
// hand down.
void text_paragraph(const Core& core, Key key, const HandedDown& up, text::AttributedText& out) {
    const Node& n = core.node(key);
    const style::TextStyle& own_text = n.text_style;
    uint8_t align = 0;
    bool physical = false;
    if (own_text.text_align != 0xFF) {
        align = own_text.text_align;
        physical = own_text.text_align_physical;
    } else if (up.align != 0xFF) {
        align = up.align;
        physical = up.physical;
    }
    const std::optional<bool> direction =
        own_text.writing_direction ? own_text.writing_direction : up.direction;
    if (n.rtl && !physical && (align == 1 || align == 3)) align = static_cast<uint8_t>(4 - align);
    if (align <= 4) out.align = static_cast<text::TextAlignment>(align);
    out.rtl = n.rtl;
    out.writing_direction = direction;
    out.shadow = own_text.shadow();

    const kiv_core::classes::ClassProps* own = n.cls.class_props.get();
    const uint32_t lines = own && own->extra_u32 ? *own->extra_u32 : 0;
    out.number_of_lines = lines;
    if (own && own->extra_i8 && *own->extra_i8 >= 0 && *own->extra_i8 <= 3)
        out.text_overflow = static_cast<text::TextOverflow>(*own->extra_i8);
    // The class wrap setting says "no wrapping" when set (`whitespace-nowrap`, `truncate`).
    std::optional<bool> nowrap = up.nowrap, selectable = up.selectable;
    // The text's own selection colour prop wins over any class's, its own or an ancestor's.
    std::optional<style::Color> selection = up.selection;
    if (own) {
        if (own->wrap) nowrap = own->wrap;
        if (own->extra_bool) selectable = own->extra_bool;
        if (own->selection_color) selection = own->selection_color;
    }
    if (auto own_selection = n.extras().selection_color) selection = style::Color(*own_selection);
    if (nowrap && lines == 0) out.no_wrap = *nowrap;
    out.selectable = selectable;
    out.selection_color = selection;
}

// Lays what node `a` gives over what its ancestors hand down.
void hand_down(const Node& a, HandedDown& down) {
    give_text_style(a, down.style);
    const style::TextStyle& t = a.text_style;
    if (t.text_align != 0xFF) {
        down.align = t.text_align;
        down.physical = t.text_align_physical;
    }
    if (t.writing_direction) down.direction = t.writing_direction;
    if (const kiv_core::classes::ClassProps* props = a.cls.class_props.get()) {
        if (props->wrap) down.nowrap = props->wrap;
        if (props->extra_bool) down.selectable = props->extra_bool;
        if (props->selection_color) down.selection = props->selection_color;
    }
}

}  // namespace

namespace {

// Whether the node's view is not made and waits, with a box around it, until culling makes it.
bool waits_for_culling(const Core& core, Key key) {
    for (Key k = key; k != NO_KEY; k = core.node(k).parent) {
        const Node& n = core.node(k);
        if (n.created) return false;
        if (n.creation_pending) return true;
    }
    return false;
}

}  // namespace

std::shared_ptr<text::AttributedText> Core::collected_text(Key key, TextInheritance& inheritance,
                                                           text::AttachmentAlignments& alignments) {
    const Node& n = node(key);
    const HandedDown& up = inheritance.of(*this, n.parent);
    text::ResolvedTextStyle inherited = up.style;
    inherited.background.reset();
    inherited.hidden = false;
    text::ResolvedTextStyle style = derive_text_style(n.text_style, inherited);
    if (!n.text_style->color && n.current_color) style.color = *n.current_color;
    auto fresh = std::make_shared<text::AttributedText>();
    collect_text(key, style, *fresh, alignments, presses(n.listeners));
    text_paragraph(*this, key, up, *fresh);
    if (const float scale = text_font_scale(n, text_settings.font_scale); scale != 1.0f)
        for (text::TextSpan& span : fresh->spans) {
            span.style.font_size *= scale;
            span.style.line_height *= scale;
        }
    return fresh;
}

void Core::keep_text(Key key) {
    const Node& n = node(key);
    if (!n.layout_node) return;
    auto* context = layout.context(*n.layout_node);
    auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
    if (!tc || !tc->on_demand) return;
    // Styles may have changed since the last flush resolved what ancestors hand down.
    text_inheritance.clear();
    text::AttachmentAlignments alignments;
    std::shared_ptr<text::AttributedText> fresh = collected_text(key, text_inheritance, alignments);
    const uint64_t hash = alignments.layout_hash(*fresh);
    tc->on_demand = false;
    if (hash != tc->hash || alignments != tc->alignments) {
        // Changed since it was measured (the flush to come would find it so): measured again.
        tc->hash = hash;
        tc->alignments = std::move(alignments);
        tc->reset_measurements();
        layout.mark_dirty(*n.layout_node);
        layout_dirty = true;
    }
    tc->text = recent_texts.share(hash, std::move(fresh));
}

void Core::collect_text(Key key) {
    Node& n = node(key);
    if (!n.layout_node) return;
    auto* context = layout.context(*n.layout_node);
    if (!context || !std::holds_alternative<TextContext>(*context)) return;
    const bool attachments_changed = sync_text_attachments(*this, key);
    text::AttachmentAlignments alignments;
    std::shared_ptr<text::AttributedText> fresh = collected_text(key, text_inheritance, alignments);

    auto& tc = std::get<TextContext>(*layout.context(*n.layout_node));
    // A text not kept lays out as before while its layout hash is the same; nothing shows how it
    // draws.
    if (tc.on_demand && !attachments_changed && fresh->attachments.empty() &&
        alignments.layout_hash(*fresh) == tc.hash && alignments == tc.alignments)
        return;
    if (tc.text && *tc.text == *fresh && tc.alignments == alignments) {
        if (attachments_changed) queue_text(key);
        return;
    }
    const bool same_alignments = tc.alignments == alignments;
    // Each way the shown layout may still hold needs the same characters: a new text (whose context
    // holds the empty one) skips them all.
    if (tc.text && tc.text->text == fresh->text && !attachments_changed && same_alignments) {
        // Only test ids, or nothing that draws differently: the shown layout still holds.
        const bool ids_only = [&] {
            text::AttributedText without = *fresh;
            without.test_ids = tc.text->test_ids;
            return without == *tc.text;
        }();
        if (ids_only || tc.text->rendering_eq(*fresh)) {
            tc.text = std::move(fresh);
            n.shown_mut().text_metadata_changed = true;
            queue_text(key);
            return;
        }
        // Colours alone: the shown layout still holds; only the drawing changes.
        if (tc.text->same_but_colors(*fresh)) {
            tc.text = std::move(fresh);
            tc.repaint = true;
            queue_text(key);
            return;
        }
    }
    uint64_t hash = alignments.layout_hash(*fresh);
    bool same_layout = tc.text && tc.hash == hash && same_alignments && tc.text->layout_eq(*fresh);
    const bool inline_views = !fresh->attachments.empty();
    tc.text = recent_texts.share(hash, std::move(fresh));
    tc.on_demand = false;
    tc.prepared.reset();
    tc.repaint = false;
    if (n.shown().text_metadata_changed) n.shown_mut().text_metadata_changed = false;
    if (!same_layout) {
        tc.hash = hash;
        tc.alignments = std::move(alignments);
        tc.reset_measurements();
        // A box its style sizes, or a text that measures as it did, keeps its place in the layout:
        // the text is laid out again inside the same box.
        const uint32_t leaf = *n.layout_node;
        const bool box_holds = !inline_views && (layout.sized_by_style(leaf) ||
                                                 layout.measures_as_before(leaf, layout_records.leaves));
        if (!box_holds) {
            layout.mark_dirty(leaf);
            layout_dirty = true;
        }
    }
    // Nothing shows a text whose view waits for the culling walk: it is collected again whenever it
    // is measured (the character-cell layout reads the texts of every node).
    if (!layout.grid() && tc.text->attachments.empty() && waits_for_culling(*this, key)) {
        tc.on_demand = true;
        tc.text.reset();
        return;
    }
    queue_text(key);
}

void Core::set_inline(Key key, bool in_text) {
    Node& n = node(key);
    if (n.in_text_block == in_text) return;
    n.in_text_block = in_text;
    if (n.kind != NodeKind::Text) return;
    if (in_text) {
        // A span is drawn by its block's text: it has neither a layout node nor a view of its own.
        if (n.layout_node) {
            if (!n.extras().kept_layout_style)
                n.extras_mut().kept_layout_style =
                    std::make_unique<kiv_layout::Style>(layout.style(*n.layout_node));
            layout.remove(*n.layout_node);
            n.layout_node.reset();
            layout_dirty = true;
        }
        if (n.created) {
            n.created = false;
            mount.push_back(mount::item::Delete{n.id});
        }
        settling.overlays.note_moved(key);
        return;
    }
    kiv_layout::Style style = style::unstyled_layout();
    if (n.extras().kept_layout_style) {
        if (n.fixed) {
            style = *n.extras().kept_layout_style;
        } else {
            style = std::move(*n.extras_mut().kept_layout_style);
            n.extras_mut().kept_layout_style.reset();
        }
    }
    uint32_t ln = layout.insert(std::move(style), leaf_context(NodeKind::Text));
    layout.set_key(ln, key);
    n.layout_node = ln;
    settling.overlays.note_moved(key);
    mark(key, dirty::TEXT_LAYOUT);
}

void Core::mark_text_block(Key key) {
    Key k = key;
    while (node(k).in_text_block && node(k).parent != NO_KEY) k = node(k).parent;
    if (node(k).kind == NodeKind::Text) mark(k, dirty::TEXT_LAYOUT);
}

void Core::mark_inheriting_text(Key key) {
    std::vector<Key> stack(node(key).children.begin(), node(key).children.end());
    while (!stack.empty()) {
        Key k = stack.back();
        stack.pop_back();
        if (m_store.kind(k) == NodeKind::RawText) continue;
        Node& n = node(k);
        if (n.kind == NodeKind::Input) {
            measure_input(k);
            mark(k, dirty::INPUT);
            continue;
        }
        if (n.kind == NodeKind::Text && !n.in_text_block) mark(k, dirty::TEXT_LAYOUT);
        stack.insert(stack.end(), n.children.begin(), n.children.end());
    }
}

void Core::font_settings_changed(Key key) {
    Node& n = node(key);
    if (n.kind == NodeKind::Input) {
        measure_input(key);
        mark(key, dirty::INPUT);
    } else if (n.kind == NodeKind::Text) {
        mark_text_block(key);
    }
}

void Core::relayout_text() {
    for (Key k = 0; k < m_store.end(); ++k) {
        Node* found = m_store.find_full(k);
        if (!found) continue;
        Node& n = *found;
        if (n.in_text_block) continue;
        if (n.kind == NodeKind::Text) {
            mark(k, dirty::TEXT_LAYOUT);
        } else if (n.kind == NodeKind::Input) {
            measure_input(k);
            mark(k, dirty::INPUT);
        }
    }
}

void Core::fonts_changed() {
    measure_cache.clear();
    for (Key k = 0; k < m_store.end(); ++k) {
        Node* found = m_store.find_full(k);
        if (!found) continue;
        Node& n = *found;
        if ((n.kind != NodeKind::Text && n.kind != NodeKind::Input) || n.in_text_block) continue;
        if (!n.layout_node)
            fatal("internal error: entered unreachable code: text block without text context");
        auto* context = layout.context(*n.layout_node);
        auto* tc = context ? std::get_if<TextContext>(context) : nullptr;
        if (!tc) fatal("internal error: entered unreachable code: text block without text context");
        // Every measurement came from the old fonts.
        tc->prepared.reset();
        tc->min_width.reset();
        tc->last_has_width.reset();
        tc->fit = false;
        tc->wider = false;
        if (tc->sizing) {
            tc->sizing->prepared.reset();
            tc->sizing->last_has_width.reset();
        }
        layout.mark_dirty(*n.layout_node);
        layout_dirty = true;
        if (n.kind == NodeKind::Input)
            mark(k, dirty::INPUT);
        else
            queue_text(k);
    }
}

tl::expected<void, std::string> Core::register_font(std::span<const uint8_t> data) {
    auto font = text::font_data(data);
    if (!font) return tl::unexpected(font.error());
    auto registered = text_engine->register_font(*font);
    if (!registered) return registered;
    ++font_registrations;
    fonts_changed();
    return {};
}

void Core::attachments_of(Key key, std::vector<Key>& out) const {
    for (Key child : node(key).children) {
        if (m_store.compact(child)) continue;
        const Node& c = node(child);
        if (c.kind == NodeKind::Overlay || c.fixed) continue;
        if (c.kind == NodeKind::Text)
            attachments_of(child, out);
        else if (c.kind != NodeKind::RawText && c.layout_node)
            out.push_back(child);
    }
}

void Core::hide_attachments(Key key, bool hide) {
    for (Key child : std::vector<Key>(node(key).children)) {
        if (m_store.compact(child)) continue;
        const Node& c = node(child);
        if (c.kind == NodeKind::Overlay || c.fixed) continue;
        if (c.kind == NodeKind::Text) {
            // A span hidden on its own keeps its boxes hidden when its parent shows again.
            hide_attachments(child, hide || !visible(*c.view_style));
        } else if (c.kind != NodeKind::RawText && c.layout_node) {
            set_hidden_in_text(child, hide);
        }
    }
}

void Core::set_hidden_in_text(Key key, bool hidden) {
    Node& n = node(key);
    if (n.hidden_in_text == hidden) return;
    n.hidden_in_text = hidden;
    if (!n.created) return;
    mount.push_back(mount::item::ViewStyle{n.view_style, n.id});
    mount.push_back(mount::item::ViewProps{n.mounted_props(), n.id});
}

}  // namespace kiv_core::core
