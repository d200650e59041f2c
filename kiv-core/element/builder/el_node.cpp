#include "kiv-core/element/builder/el_node.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/desktop/window.h"
#include "kiv-core/element/animated/node.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/style/patch.h"
#include "kiv-layout/tree/stack_room.h"

#include <cstring>
#include <memory>

namespace kiv_core::element::builder {

namespace {

using namespace ops;
// The node props, not the element props of kiv_core::element::prop.
namespace prop = ops::prop;

// Texts: none equals only none; then pointer and length; then content.
bool same_text(const std::optional<SharedString>& a, const std::optional<SharedString>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (a->data() == b->data() && a->size() == b->size()) return true;
    return a->view() == b->view();
}

// A shared text is passed on; a static one is copied once into a shared buffer.
std::optional<SharedString> pass_text(const std::optional<SharedString>& t) {
    if (!t) return std::nullopt;
    if (t->is_static()) return SharedString(t->view());
    return *t;
}

bool same_edges(const std::optional<Edges4>& a, const std::optional<Edges4>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    for (size_t i = 0; i < 4; ++i)
        if (!((*a)[i] == (*b)[i])) return false;
    return true;
}

EdgeValues edge_values(const std::optional<Edges4>& e) {
    if (!e) return EdgeValues{};
    return EdgeValues{(*e)[0], (*e)[1], (*e)[2], (*e)[3]};
}

bool same_float(const std::optional<float>& a, const std::optional<float>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || *a == *b;
}

bool same_value(const std::optional<AccessibilityValue>& a, const std::optional<AccessibilityValue>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    if (!same_float(a->min, b->min) || !same_float(a->max, b->max) || !same_float(a->now, b->now)) return false;
    return same_text(a->text, b->text);
}

bool same_state(const AccessibilityState& a, const AccessibilityState& b) { return a == b; }

Prop accessibility(AccessibilityProp p) { return Prop(prop::Accessibility{std::move(p)}); }

bool same_patch(const std::shared_ptr<const ::kiv_core::style::StylePatch>& a,
                const std::shared_ptr<const ::kiv_core::style::StylePatch>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return *a == *b;
}

// The named props of hosted components: same variant and an equal name. Others: no name.
const NamedValue* named_value(const Prop& p) {
    if (auto v = ops::get_if<prop::ComponentProp>(&p)) return &v->value;
    return nullptr;
}
const NamedAnimated* named_animated(const Prop& p) {
    if (auto v = ops::get_if<prop::ComponentNumber>(&p)) return &v->value;
    return nullptr;
}
const NamedObject* named_object(const Prop& p) {
    if (auto v = ops::get_if<prop::HostedProp>(&p)) return &v->value;
    return nullptr;
}

bool same_live(const std::vector<std::shared_ptr<animated::Node>>& a,
               const std::vector<std::shared_ptr<animated::Node>>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        const uint32_t ia = a[i] ? a[i]->id() : 0, ib = b[i] ? b[i]->id() : 0;
        if (ia != ib) return false;
    }
    return true;
}

}  // namespace

namespace host {

bool same_kind(const Prop& a, const Prop& b) {
    if (auto x = named_value(a)) {
        auto y = named_value(b);
        return y && x->name.view() == y->name.view();
    }
    if (auto x = named_animated(a)) {
        auto y = named_animated(b);
        return y && x->name.view() == y->name.view();
    }
    if (auto x = named_object(a)) {
        auto y = named_object(b);
        return y && x->name == y->name;
    }
    return a.same_kind(b);
}

void set_in(std::vector<Prop>& props, Prop prop) {
    for (Prop& p : props) {
        if (same_kind(p, prop)) {
            p = std::move(prop);
            return;
        }
    }
    props.push_back(std::move(prop));
}

}  // namespace host

const Attrs& SharedAttrs::none() {
    static const Attrs attrs;
    return attrs;
}

SharedAttrs::SharedAttrs(const Attrs& attrs) { assign(Attrs(attrs)); }

SharedAttrs::SharedAttrs(Attrs&& attrs) { assign(std::move(attrs)); }

void SharedAttrs::assign(Attrs&& attrs) {
    if (attrs == none())
        m_attrs.reset();
    else
        m_attrs = std::make_shared<const Attrs>(std::move(attrs));
}

Attrs& ElAttrs::mut() {
    if (!m_attrs)
        m_attrs = std::make_shared<Attrs>();
    else if (m_attrs.use_count() > 1)
        m_attrs = std::make_shared<Attrs>(*m_attrs);
    return *m_attrs;
}

Attrs ElAttrs::take() && {
    std::shared_ptr<Attrs> attrs = std::move(m_attrs);
    if (!attrs) return Attrs();
    if (attrs.use_count() > 1) return *attrs;
    return std::move(*attrs);
}

bool Attrs::operator==(const Attrs& o) const {
    // The animated nodes kept alive first, by number: sets of two elements that each animate
    // numbers of their own (a chart's canvases) differ in them, and telling so is cheaper than
    // going through every other field.
    if (!same_live(live, o.live)) return false;
    if (disabled != o.disabled || selectable != o.selectable || builder_toggle != o.builder_toggle) return false;
    if (projected_states != o.projected_states || accessible != o.accessible) return false;
    if (!same_text(label, o.label) || !same_text(hint, o.hint) || !same_text(description, o.description)) return false;
    if (role != o.role || !same_state(accessibility_state, o.accessibility_state)) return false;
    if (!same_value(accessibility_value, o.accessibility_value)) return false;
    if (builder_flag != o.builder_flag || src != o.src) return false;
    if (!same_edges(builder_edges, o.builder_edges) || !same_edges(builder_edges_second, o.builder_edges_second))
        return false;
    if (!same_patch(inline_style, o.inline_style)) return false;
    if (props != o.props) return false;
    // Drawings by content: a view that paints the same picture again must not count as a change.
    if (drawing != o.drawing && (!drawing || !o.drawing || !(*drawing == *o.drawing))) return false;
    if (target != o.target) return false;
    if (decls.size() != o.decls.size()) return false;
    for (size_t i = 0; i < decls.size(); ++i) {
        if (!(decls[i].first == o.decls[i].first)) return false;
        const uint32_t a = decls[i].second ? decls[i].second->id() : 0;
        const uint32_t b = o.decls[i].second ? o.decls[i].second->id() : 0;
        if (a != b) return false;
    }
    if (!same_text(app_class, o.app_class)) return false;
    if (projected_data != o.projected_data) return false;
    if (!renderer::same_place(render_place, o.render_place)) return false;
    // Window options are values: a binder that rebuilds equal options changes nothing.
    if (window == o.window) return true;
    return window && o.window && *window == *o.window;
}

void Attrs::changes(const Attrs& n, const Attrs& o, std::vector<Prop>& out) {
    if (n.disabled != o.disabled) out.emplace_back(prop::Native{NativeProp(native_prop::Disabled{n.disabled})});
    if (n.accessible != o.accessible) out.push_back(accessibility(accessibility_prop::Accessible{n.accessible}));
    if (!same_text(n.label, o.label)) out.push_back(accessibility(accessibility_prop::Label{pass_text(n.label)}));
    if (!same_text(n.hint, o.hint)) out.push_back(accessibility(accessibility_prop::Hint{pass_text(n.hint)}));
    if (!same_text(n.description, o.description))
        out.push_back(accessibility(accessibility_prop::Description{pass_text(n.description)}));
    if (n.role != o.role) out.push_back(accessibility(accessibility_prop::Role{n.role}));
    if (!same_state(n.accessibility_state, o.accessibility_state))
        out.push_back(accessibility(accessibility_prop::State{n.accessibility_state}));
    if (!same_value(n.accessibility_value, o.accessibility_value)) {
        std::optional<AccessibilityValue> v = n.accessibility_value;
        if (v) v->text = pass_text(v->text);
        out.push_back(accessibility(accessibility_prop::Value{std::move(v)}));
    }
    if (n.builder_flag != o.builder_flag) out.emplace_back(prop::PointerEventsOverride{n.builder_flag});
    if (n.src != o.src) {
        std::optional<ImageSource> s;
        if (n.src) s = n.src->to_source();
        out.emplace_back(prop::Src{std::move(s)});
    }
    if (!same_edges(n.builder_edges, o.builder_edges)) out.emplace_back(prop::ExtraPadding{edge_values(n.builder_edges)});
    if (!same_edges(n.builder_edges_second, o.builder_edges_second))
        out.emplace_back(prop::ExtraMargin{edge_values(n.builder_edges_second)});
    if (n.selectable != o.selectable) out.emplace_back(prop::Selectable{n.selectable});
    if (n.builder_toggle != o.builder_toggle) out.emplace_back(prop::ViewFlag{n.builder_toggle});
    if (n.projected_states != o.projected_states) out.emplace_back(prop::ProjectedStates{n.projected_states});
    if (n.projected_data != o.projected_data) out.emplace_back(prop::ProjectedData{n.projected_data});

    for (const Prop& old : o.props) {
        bool kept = false;
        for (const Prop& p : n.props) {
            if (host::same_kind(old, p)) {
                kept = true;
                break;
            }
        }
        if (kept) continue;
        if (auto v = named_value(old)) {
            out.emplace_back(prop::ComponentProp{NamedValue{v->name, std::nullopt}});
        } else if (auto a = named_animated(old)) {
            out.emplace_back(prop::ComponentNumber{NamedAnimated{a->name, std::nullopt}});
        } else if (auto h = named_object(old)) {
            out.emplace_back(prop::HostedProp{NamedObject{h->name, std::nullopt}});
        } else if (auto reset = old.reset()) {
            out.push_back(std::move(*reset));
        }
    }
    for (const Prop& p : n.props) {
        bool unchanged = false;
        for (const Prop& old : o.props) {
            if (old == p) {
                unchanged = true;
                break;
            }
        }
        if (!unchanged) out.push_back(p);
    }
}

void ListConfig::changes(const ListConfig& n, const ListConfig& o, std::vector<Prop>& out) {
    if (n.estimated_item_size) {
        if (!o.estimated_item_size || !(*n.estimated_item_size == *o.estimated_item_size))
            out.emplace_back(prop::EstimatedItemSize{*n.estimated_item_size});
    } else if (o.estimated_item_size) {
        out.emplace_back(prop::EstimatedItemSize{50.0f});
    }
    if (n.num_columns) {
        if (n.num_columns != o.num_columns) out.emplace_back(prop::NumColumns{*n.num_columns});
    } else if (o.num_columns) {
        out.emplace_back(prop::NumColumns{1});
    }
    if (n.horizontal != o.horizontal) out.emplace_back(prop::Horizontal{n.horizontal.value_or(false)});
    if (n.inverted != o.inverted) out.emplace_back(prop::Inverted{n.inverted.value_or(false)});
    if (n.scrollbar != o.scrollbar) {
        ScrollbarSetting s;
        s.kind = n.scrollbar.value_or(true) ? ScrollbarSetting::Kind::Default : ScrollbarSetting::Kind::Hidden;
        out.emplace_back(prop::Scrollbar{s});
    }
    auto content = [](const std::array<float, 6>& c) { return ListContentStyle{c[0], c[1], c[2], c[3], c[4], c[5]}; };
    if (n.content_style) {
        bool differs = !o.content_style;
        for (size_t i = 0; !differs && i < 6; ++i) differs = !((*n.content_style)[i] == (*o.content_style)[i]);
        if (differs) out.emplace_back(prop::ContentStyle{content(*n.content_style)});
    } else if (o.content_style) {
        out.emplace_back(prop::ContentStyle{ListContentStyle{}});
    }
    if (n.maintain_visible_content_position) {
        if (!o.maintain_visible_content_position ||
            !(*n.maintain_visible_content_position == *o.maintain_visible_content_position))
            out.emplace_back(prop::MaintainVisibleContentPosition{n.maintain_visible_content_position});
    } else if (o.maintain_visible_content_position) {
        out.emplace_back(prop::MaintainVisibleContentPosition{std::nullopt});
    }
    if (n.alignment != o.alignment)
        out.emplace_back(prop::Alignment{static_cast<ListAlignment>(n.alignment.value_or(0))});
    if (n.viewport != o.viewport) out.emplace_back(prop::Viewport{static_cast<ListViewport>(n.viewport.value_or(0))});
}

Position Position::fixed(size_t index, size_t count) {
    Position p;
    p.m_index = reactive::Signal<size_t>::new_(index).handle();
    p.m_count = reactive::Signal<size_t>::new_(count).handle();
    return p;
}

Position Position::of(reactive::Handle index, reactive::Handle count) {
    Position p;
    p.m_index = index;
    p.m_count = count;
    return p;
}

size_t Position::index() const {
    return reactive::read_value<size_t>(m_index.expect("a position").row, [](size_t v) { return v; });
}
size_t Position::count() const {
    return reactive::read_value<size_t>(m_count.expect("a position").row, [](size_t v) { return v; });
}
bool Position::is_last() const {
    const size_t i = index();
    return i + 1 == count();
}

// A description is as deep as the view that built it: copying and dropping its children take
// stack room level by level.
ElNode::ElNode() = default;
ElNode::~ElNode() {
    if (!children.empty()) kiv_layout::with_stack_room([this] { children.clear(); });
}
ElNode::ElNode(const ElNode& o)
    : key(o.key),
      text(o.text),
      attrs(o.attrs),
      style(o.style),
      listeners(o.listeners),
      responder(o.responder),
      kind(o.kind),
      text_binder(o.text_binder),
      binders(o.binders),
      list_binders(o.list_binders),
      tag(o.tag) {
    if (!o.children.empty()) kiv_layout::with_stack_room([&] { children = o.children; });
}
ElNode::ElNode(ElNode&&) noexcept = default;
ElNode& ElNode::operator=(const ElNode& o) {
    if (this != &o) *this = ElNode(o);
    return *this;
}
// A builder chained onto itself (`node = std::move(node).w(10)`) moves a node into itself, and a node
// can be given one of its own children; member-wise moves would empty the lists in both cases. So the
// source is taken first, and only then does this node give way to it.
ElNode& ElNode::operator=(ElNode&& other) noexcept {
    if (this == &other) return *this;
    ElNode taken(std::move(other));
    std::destroy_at(this);
    std::construct_at(this, std::move(taken));
    return *this;
}

Attrs ElNode::resolved_attrs() const {
    Attrs copy = attrs.get();
    for (const AttrBinder& b : binders) (*b)(copy);
    return copy;
}

void ElNode::resolve_once() {
    if (!text_binder && binders.empty() && !style.has_binders() && list_binders.empty()) return;
    reactive::untracked([&] {
        if (text_binder) {
            TextBinder binder = std::move(text_binder);
            text_binder = nullptr;
            text = (*binder)();
        }
        if (!binders.empty()) {
            attrs = resolved_attrs();
            binders.clear();
        }
        if (style.has_binders()) style = style.resolved();
        std::vector<ListBinder> lists = std::move(list_binders);
        list_binders.clear();
        ListConfig* config = nullptr;
        if (auto l = std::get_if<kind::List>(&kind)) config = &l->list->config;
        if (auto v = std::get_if<kind::VirtualList>(&kind)) config = &v->list->config;
        if (config)
            for (const ListBinder& b : lists) (*b)(*config);
    });
}

ElNode text(reactive::Reactive<SharedString> content) {
    ElNode node;
    node.tag = Tag::Text;
    if (const SharedString* fixed = content.fixed()) {
        node.text = *fixed;
    } else {
        node.text = SharedString();
        auto closure = *content.closure();
        node.text_binder = std::make_shared<const std::function<SharedString()>>([closure] { return (*closure)(); });
    }
    return node;
}

ElNode image(reactive::Reactive<asset::ImageSrc> source) {
    ElNode node;
    node.tag = Tag::Image;
    if (const asset::ImageSrc* fixed = source.fixed()) {
        node.attrs.mut().src = *fixed;
    } else {
        node.bind_attr<asset::ImageSrc>(*source.closure(), [](Attrs& a, asset::ImageSrc s) { a.src = std::move(s); });
    }
    return node;
}

ElNode Slot::element() const {
    ElNode node;
    node.kind = kind::Slot{name};
    return node;
}

ElNode Children::into_element() {
    ElNode node;
    node.kind = kind::Children{};
    return node;
}

ElNode span(ElNode element) {
    const bool plain = std::holds_alternative<kind::Native>(element.kind) && element.tag == Tag::Text &&
                       !element.key && element.children.empty() && element.listeners.empty() &&
                       element.style.is_empty() && element.attrs == Attrs{} && !element.text_binder &&
                       element.binders.empty();
    if (plain) element.kind = kind::Span{};
    return element;
}

ElNode hint_tooltip(ElNode parent, ElNode tooltip) {
    tooltip.key = SharedString("tooltip");
    parent.children.push_back(std::move(tooltip));
    return parent;
}

ElNode keep(SharedString key) {
    ElNode node;
    node.kind = kind::Keep{};
    node.key = std::move(key);
    return node;
}

}  // namespace kiv_core::element::builder
