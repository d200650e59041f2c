#include "kiv-base/resizable/panel.h"

#include "kiv-base/kit/cell_glyphs/cell_glyphs.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/after_layout.h"
#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/flow/rows.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/fatal.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/platform/environment.h"
#include "kiv-core/style/keys.h"

#include <cmath>
#include <string>
#include <utility>

namespace kiv_base::resizable::panel {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
namespace builder = kiv_core::element::builder;
using kiv_core::element::builder::View;
using kiv_core::element::events::Rect;
using kiv_core::element::reactive::Reactive;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;
using resize_handle::Drag;
using resize_handle::ResizeHandleState;

void points(StyleRefinement& r, StyleKey key, float value) {
    setters::length(r, key, Reactive<Length>(Length(Points(value))));
}

void number(StyleRefinement& r, StyleKey key, float value) { setters::number(r, key, Reactive<float>(value)); }

bool in_cells() { return ambient::idiom() == kiv_core::platform::Idiom::Terminal; }

// Tells each resized panel, then the group's owners.
void report(uint32_t emitter, std::optional<Resized> resized) {
    if (!resized) return;
    for (const auto& [notify, size] : resized->second)
        if (notify) (*notify)(size);
    reactive::emit(emitter, std::make_unique<ResizablePanelGroupEvent>(std::move(resized->first)));
}

// A whole gesture of `delta` points at handle `index`, as an accessibility action makes it.
std::optional<Resized> step(Model& model, size_t index, float delta) {
    model.start_drag(index);
    model.drag(Points(delta));
    return model.end_drag();
}

std::optional<kiv_core::ops::AccessibilityValue> handle_value(const Model& model, size_t index) {
    const auto& order = model.order();
    if (index >= order.size()) return std::nullopt;
    const Entry* e = model.entry(order[index]);
    if (!e) return std::nullopt;
    const std::optional<Points> size = model.known_size(index);
    if (!size) return std::nullopt;
    kiv_core::ops::AccessibilityValue value;
    value.min = model.min_of(e->props.min_size).value;
    if (e->props.max_size) value.max = e->props.max_size->value;
    value.now = std::round(size->value);
    return value;
}

template <class P>
P& props_in(ElNode& node) {
    auto* component = std::get_if<builder::kind::Component>(&node.kind);
    if (!component) kiv_core::fatal("internal error: entered unreachable code: a component element is a component's");
    if (!component->el.props || component->el.props->type() != typeid(P))
        kiv_core::fatal("a component element holds its component's props");
    return *static_cast<P*>(component->el.props->as_any_mut());
}

}  // namespace

// --- flex ---

void PanelFlex::apply(const PanelFlex& flex, StyleRefinement& r) {
    if (flex.hidden) {
        setters::keyword(r, StyleKey::Display, "none");
        return;
    }
    number(r, StyleKey::FlexGrow, flex.grow);
    number(r, StyleKey::FlexShrink, flex.shrink);
    points(r, StyleKey::FlexBasis, flex.basis.value_or(0.0f));
    points(r, flex.horizontal ? StyleKey::MinWidth : StyleKey::MinHeight, flex.min);
    if (flex.max) points(r, flex.horizontal ? StyleKey::MaxWidth : StyleKey::MaxHeight, *flex.max);
}

// --- the context ---

struct GroupContext::Published {
    struct Panel {
        uint64_t id = 0;
        Signal<PanelFlex> cell;
        PanelFlex last;
    };
    struct Handle {
        size_t index = 0;
        Signal<Points> offset;
        Signal<std::optional<kiv_core::ops::AccessibilityValue>> value;
        Points last_offset;
        std::optional<kiv_core::ops::AccessibilityValue> last_value;
    };
    std::vector<Panel> panels;
    std::vector<Handle> handles;
    std::vector<HandleSpot> spots;
    std::vector<std::pair<uint8_t, size_t>> keys;
    Signal<std::vector<std::pair<uint8_t, size_t>>> keys_cell;
};

GroupContext GroupContext::make(Axis axis) {
    GroupContext context;
    context.model = std::make_shared<Model>(axis);
    context.next_id = std::make_shared<uint64_t>(0);
    context.revision = Signal<uint64_t>::new_(0);
    context.published = std::make_shared<Published>();
    context.published->keys_cell = Signal<std::vector<std::pair<uint8_t, size_t>>>::new_({});
    return context;
}

namespace {

std::vector<std::pair<uint8_t, size_t>> keys_of(const std::vector<HandleSpot>& spots) {
    std::vector<std::pair<uint8_t, size_t>> out;
    out.reserve(spots.size());
    for (const HandleSpot& s : spots) out.emplace_back(uint8_t(s.axis), s.index);
    return out;
}

}  // namespace

void GroupContext::bump_after_layout() const {
    if (std::exchange(*m_bump_held, true)) return;
    ambient::act(kiv_core::element::task::Action::of(kiv_core::element::ambient::action::AfterLayoutReports{
        [context = *this] {
            if (*context.m_bump_held) context.bump();
        }}));
}

void GroupContext::bump() const {
    // Whatever bump was held back for the layout reports finds this one done.
    *m_bump_held = false;
    if (revision.handle().live()) revision.set(revision.get_untracked() + 1);
    // What changed is worked out first, then set: whatever runs when a cell is set finds the
    // published set complete.
    Published& p = *published;
    std::vector<std::pair<Signal<PanelFlex>, PanelFlex>> flexes;
    std::vector<std::pair<Signal<Points>, Points>> offsets;
    std::vector<std::pair<Signal<std::optional<kiv_core::ops::AccessibilityValue>>,
                          std::optional<kiv_core::ops::AccessibilityValue>>>
        values;
    read([&](const Model& m) {
        for (Published::Panel& panel : p.panels) {
            PanelFlex now = m.flex(panel.id);
            if (now == panel.last) continue;
            panel.last = now;
            flexes.emplace_back(panel.cell, std::move(now));
        }
        p.spots = m.handles();
        for (Published::Handle& h : p.handles) {
            if (h.index < p.spots.size() && p.spots[h.index].offset != h.last_offset) {
                h.last_offset = p.spots[h.index].offset;
                offsets.emplace_back(h.offset, h.last_offset);
            }
            std::optional<kiv_core::ops::AccessibilityValue> value = handle_value(m, h.index);
            if (value != h.last_value) {
                h.last_value = value;
                values.emplace_back(h.value, std::move(value));
            }
        }
    });
    std::vector<std::pair<uint8_t, size_t>> keys = keys_of(p.spots);
    const bool keys_changed = keys != p.keys;
    if (keys_changed) p.keys = keys;
    for (auto& [cell, value] : flexes) cell.try_set(std::move(value));
    for (auto& [cell, value] : offsets) cell.try_set(value);
    for (auto& [cell, value] : values) cell.try_set(std::move(value));
    if (keys_changed) p.keys_cell.try_set(std::move(keys));
}

Signal<PanelFlex> GroupContext::panel_flex(uint64_t id) const {
    const PanelFlex now = read([id](const Model& m) { return m.flex(id); });
    const auto cell = Signal<PanelFlex>::new_(now);
    published->panels.push_back(Published::Panel{id, cell, now});
    reactive::cleanup_boxed([weak = std::weak_ptr<Published>(published), cell] {
        if (const auto p = weak.lock())
            std::erase_if(p->panels, [&](const Published::Panel& panel) { return panel.cell == cell; });
    });
    return cell;
}

Signal<std::vector<std::pair<uint8_t, size_t>>> GroupContext::handle_keys() const {
    // The first reader finds the handles as the model has them now.
    Published& p = *published;
    p.spots = read([](const Model& m) { return m.handles(); });
    p.keys = keys_of(p.spots);
    if (p.keys_cell.handle().live()) p.keys_cell.set(p.keys);
    return p.keys_cell;
}

std::optional<Points> GroupContext::handle_offset(size_t index) const {
    const auto& spots = published->spots;
    if (index >= spots.size()) return std::nullopt;
    return spots[index].offset;
}

std::pair<Signal<Points>, Signal<std::optional<kiv_core::ops::AccessibilityValue>>> GroupContext::handle_cells(
    size_t index, Points placed) const {
    const std::optional<kiv_core::ops::AccessibilityValue> value =
        read([index](const Model& m) { return handle_value(m, index); });
    const auto offset = Signal<Points>::new_(placed);
    const auto value_cell = Signal<std::optional<kiv_core::ops::AccessibilityValue>>::new_(value);
    published->handles.push_back(Published::Handle{index, offset, value_cell, placed, value});
    reactive::cleanup_boxed([weak = std::weak_ptr<Published>(published), offset] {
        if (const auto p = weak.lock())
            std::erase_if(p->handles, [&](const Published::Handle& h) { return h.offset == offset; });
    });
    return {offset, value_cell};
}

// --- the renderer ---

HandleRenderer HandleRenderer::of(std::function<ElNode(const ResizeHandleContext&)> render) {
    HandleRenderer out;
    out.native = std::make_shared<const std::function<ElNode(const ResizeHandleContext&)>>(std::move(render));
    return out;
}

ElNode HandleRenderer::render(const ResizeHandleContext& context) const {
    if (native) return (*native)(context);
    View place;
    auto at = std::make_shared<kiv_core::element::renderer::RenderPlace>();
    at->key = SharedString(std::to_string(context.index));
    at->name = "renderHandle";
    at->value = std::make_shared<const ResizeHandleContext>(context);
    at->owner = owner;
    place.node().attrs.mut().render_place = std::move(at);
    return std::move(place).into_element();
}

// --- the group's records ---

KIV_PROPS_DEFINE(ResizablePanelGroupProps, KIV_RESIZABLE_PANEL_GROUP_PROPS)

KIV_EVENTS_DEFINE(ResizablePanelGroupEvent, KIV_RESIZABLE_PANEL_GROUP_EVENTS)

// --- the group ---

ElNode ResizablePanelGroup::view(Props& props, uint32_t emitter) {
    const GroupContext context = GroupContext::make(props.axis.get_untracked());
    reactive::provide_context(context);
    const Prop<Axis> axis = props.axis;
    reactive::create_effect([context, axis] {
        const Axis now = axis.get();
        context.edit([now](Model& m) { m.set_axis(now); });
    });
    // The rows follow the handles' keys; each row follows its own offset and value, so a drag that
    // moves the handles neither re-renders the list nor touches a handle that stays where it is.
    using HandleKey = std::pair<uint8_t, size_t>;
    const Signal<std::vector<HandleKey>> keys = context.handle_keys();
    const bool cells = in_cells();
    View root;
    root.w(Length(DefiniteLength::fraction(1.0f)));
    root.h(Length(DefiniteLength::fraction(1.0f)));
    root.style_with([axis, cells](StyleRefinement& r) {
        const bool across = axis.get() == Axis::Horizontal;
        setters::keyword(r, StyleKey::FlexDirection, across ? "row" : "column");
        if (cells) {
            number(r, StyleKey::FlexGrow, 1);
            points(r, StyleKey::Gap, across ? 8.0f : 24.0f);
        }
    });
    const Prop<bool> disabled = props.disabled;
    const auto label = props.handle_accessibility_label;
    const auto line_class = props.handle_class;
    const auto line_style = props.handle_style;
    const auto thumb_class = props.handle_thumb_class;
    const auto thumb_style = props.handle_thumb_style;
    const auto render_handle = props.render_handle;
    auto row = [=](reactive::ReadSignal<HandleKey> key, reactive::ReadSignal<size_t>) -> ElNode {
        const HandleKey first = key.get_untracked();
        const size_t index = first.second;
        const Axis along = Axis(first.first);
        const std::optional<Points> at = context.handle_offset(index);
        if (!at) kiv_core::fatal("a handle row has its handle");
        // The last offset of this handle while the list still holds it, and its value.
        const auto cells_of_handle = context.handle_cells(index, *at);
        const Signal<Points> offset = cells_of_handle.first;
        const auto value = cells_of_handle.second;
        const bool across = along == Axis::Horizontal;
        const auto state = Signal<ResizeHandleState>::new_(ResizeHandleState::Idle);
        auto on_drag = std::make_shared<const std::function<void(const Drag&)>>([context, index, emitter](const Drag& d) {
            switch (d.kind) {
            case Drag::Kind::Start: context.edit([index](Model& m) { m.start_drag(index); }); break;
            case Drag::Kind::Move: context.edit([&d](Model& m) { m.drag(d.offset); }); break;
            case Drag::Kind::End: report(emitter, context.edit([](Model& m) { return m.end_drag(); })); break;
            }
        });
        View band = resize_handle::band(along, std::nullopt, disabled, state, on_drag);
        kiv_core::element::host::set(band.node(),
                                     kiv_core::ops::Prop(kiv_core::ops::prop::Accessibility{kiv_core::ops::AccessibilityProp(
                                         kiv_core::ops::accessibility_prop::Actions{
                                             {kiv_core::ops::AccessibilityActionDef{SharedString("increment"), std::nullopt},
                                              kiv_core::ops::AccessibilityActionDef{SharedString("decrement"),
                                                                                    std::nullopt}}})}));
        StyleRefinement& r = band.node().style;
        setters::keyword(r, StyleKey::Position, "absolute");
        points(r, across ? StyleKey::Top : StyleKey::Left, 0);
        points(r, across ? StyleKey::Bottom : StyleKey::Right, 0);
        const float half_cell =
            cells ? (across ? terminal::cell_width()
                            : (ambient::cell_size() ? ambient::cell_size()->height.value : terminal::line_height())) *
                        0.5f
                  : 4.0f;
        setters::length(r, across ? StyleKey::Left : StyleKey::Top,
                        reactive::reactive_of<Length>([offset, half_cell] { return Length(Points(offset.get().value + 4.0f - half_cell)); }));
        View handle = View(std::move(band)
                               .optional_label(label)
                               .accessibility_value([value] { return value.get(); })
                               .on_accessibility_action([context, index, disabled, emitter](const std::string& name) {
                                   float delta = 0;
                                   if (name == "increment")
                                       delta = 10;
                                   else if (name == "decrement")
                                       delta = -10;
                                   else
                                       return;
                                   if (disabled.get_untracked()) return;
                                   report(emitter, context.edit([&](Model& m) { return step(m, index, delta); }));
                               }));
        if (cells) return std::move(handle).into_element();
        View line;
        points(line.node().style, across ? StyleKey::Width : StyleKey::Height, 1);
        auto custom = kiv_core::element::flow::dynamic(kiv_core::element::flow::render_of(
            [render_handle, state, index, along]() -> kiv_core::element::flow::Elements {
                const auto renderer = render_handle.get();
                if (!renderer) return {};
                return {renderer->render(ResizeHandleContext(uint32_t(index), along, state.get()))};
            }));
        return std::move(handle)
            .child(std::move(line)
                       .app_class(line_class)
                       .inline_style(line_style)
                       .child(std::move(custom))
                       .child(resize_handle::handle_thumb(thumb_class, thumb_style, along)))
            .into_element();
    };
    auto handles = kiv_core::element::flow::each(keys, [](const HandleKey& k) { return k; }, row);
    return std::move(root)
        .on_layout([context](const Rect& bounds) { context.edit_after_layout([bounds](Model& m) { m.set_bounds(bounds); }); })
        .child(props.children)
        .child(std::move(handles));
}

// --- the native group ---

ResizablePanelGroupElement::ResizablePanelGroupElement()
    : m_node(kiv_core::element::component::component_element<ResizablePanelGroup>(ResizablePanelGroupProps::initial())) {}

ResizablePanelGroupProps& ResizablePanelGroupElement::props() { return props_in<ResizablePanelGroupProps>(m_node); }

ResizablePanelGroupElement ResizablePanelGroupElement::axis(std::function<Axis()> axis) && {
    const auto memo = reactive::computed(std::move(axis));
    props().axis = Prop<Axis>(reactive::reactive_of<Axis>(memo));
    return std::move(*this);
}

ResizablePanelGroupElement ResizablePanelGroupElement::handle_class(Prop<std::optional<SharedString>> cell) && {
    props().handle_class = cell;
    return std::move(*this);
}

ResizablePanelGroupElement ResizablePanelGroupElement::handle_thumb_class(Prop<std::optional<SharedString>> cell) && {
    props().handle_thumb_class = cell;
    return std::move(*this);
}

ResizablePanelGroupElement ResizablePanelGroupElement::handle_accessibility_label(
    Prop<std::optional<SharedString>> cell) && {
    props().handle_accessibility_label = cell;
    return std::move(*this);
}

ResizablePanelGroupElement ResizablePanelGroupElement::on_resize(
    std::function<void(const std::vector<Points>&)> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizablePanelGroup>(std::move(m_node))
                 .on_variant(&ResizablePanelGroupEvent::resized,
                             [listener](const std::vector<Points>& sizes) { listener(sizes); })
                 .into_element();
    return std::move(*this);
}

ResizablePanelGroupElement ResizablePanelGroupElement::child(ElNode child) && {
    m_node.children.push_back(std::move(child));
    return std::move(*this);
}

// --- the panel's records ---

KIV_PROPS_DEFINE(ResizablePanelProps, KIV_RESIZABLE_PANEL_PROPS)

KIV_EVENTS_DEFINE(ResizablePanelEvent, KIV_RESIZABLE_PANEL_EVENTS)

// --- the panel ---

ElNode ResizablePanel::view(Props& props, uint32_t emitter) {
    const Prop<bool> visible = props.visible;
    const auto context = reactive::use_context<GroupContext>();
    if (!context) {
        return View()
            .style_when([visible] { return !visible.get(); },
                        [](StyleRefinement& r) { setters::keyword(r, StyleKey::Display, "none"); })
            .child(props.children);
    }
    const GroupContext group = *context;
    const uint64_t id = (*group.next_id)++;
    const auto size = props.size;
    const auto min_size = props.min_size;
    const auto max_size = props.max_size;
    const auto fixed = props.fixed;
    auto snapshot = [=](bool tracked) {
        if (tracked) return PanelProps{size.get(), max_size.get(), min_size.get(), fixed.get(), visible.get()};
        return PanelProps{size.get_untracked(), max_size.get_untracked(), min_size.get_untracked(),
                          fixed.get_untracked(), visible.get_untracked()};
    };
    Entry entry;
    entry.props = snapshot(false);
    entry.on_resize = std::make_shared<const std::function<void(Points)>>(
        [emitter](Points s) { reactive::emit(emitter, std::make_unique<ResizablePanelEvent>(s)); });
    entry.id = id;
    group.edit([&entry](Model& m) { m.register_panel(std::move(entry)); });
    reactive::create_effect([group, id, snapshot] {
        const PanelProps now = snapshot(true);
        group.edit([id, &now](Model& m) { m.update_props(id, now); });
    });
    reactive::cleanup_boxed([group, id] { group.edit([id](Model& m) { m.unregister(id); }); });
    const Signal<PanelFlex> flex = group.panel_flex(id);
    return View()
        .style_with([flex](StyleRefinement& r) { PanelFlex::apply(flex.get(), r); })
        .on_layout([group, id](const Rect& bounds) {
            group.edit_after_layout([id, bounds](Model& m) { m.set_panel_bounds(id, bounds); });
        })
        .child(props.children);
}

// --- the native panel ---

ResizablePanelElement resizable_panel() {
    return ResizablePanelElement(kiv_core::element::component::component_element<ResizablePanel>(ResizablePanelProps::initial()));
}

ResizablePanelProps& ResizablePanelElement::props() { return props_in<ResizablePanelProps>(m_node); }

ResizablePanelElement ResizablePanelElement::size(std::function<std::optional<Points>()> size) && {
    const auto memo = reactive::computed(std::move(size));
    props().size = Prop<std::optional<Points>>(reactive::reactive_of<std::optional<Points>>(memo));
    return std::move(*this);
}

ResizablePanelElement ResizablePanelElement::visible(std::function<bool()> visible) && {
    const auto memo = reactive::computed(std::move(visible));
    props().visible = Prop<bool>(reactive::reactive_of<bool>(memo));
    return std::move(*this);
}

ResizablePanelElement ResizablePanelElement::on_resize(std::function<void(Points)> listener) && {
    m_node = kiv_core::element::component::ComponentElement<ResizablePanel>(std::move(m_node))
                 .on_variant(&ResizablePanelEvent::resized, std::move(listener))
                 .into_element();
    return std::move(*this);
}

ResizablePanelElement ResizablePanelElement::child(ElNode child) && {
    m_node.children.push_back(std::move(child));
    return std::move(*this);
}

}  // namespace kiv_base::resizable::panel

namespace kiv_core::element::value {

Decoded<kiv_base::resizable::panel::HandleRenderer> JsValue<kiv_base::resizable::panel::HandleRenderer>::from_js(
    JsIn v) {
    auto handle = v.host.callback(v.raw);
    if (!handle) return tl::make_unexpected(v.expected("a function"));
    kiv_base::resizable::panel::HandleRenderer out;
    out.script = std::shared_ptr<const void>(std::move(handle));
    out.owner = kiv_core::element::renderer::decoding();
    return out;
}

}  // namespace kiv_core::element::value
