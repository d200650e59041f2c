#pragma once
// Element descriptions: what one node of the user interface should be before the engine makes it.
// A description names its tag, key, text, attributes, style, listeners, children and kind; parts of
// it may still be reactive (a text closure, attribute binders, list binders), which the engine runs
// either once (component elements) or inside its own effects (native elements).

#include "kiv-core/element/asset/image_src.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/ops/event_kind.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/ops/tag.h"
#include "kiv-core/time/time.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_core::style {
class StylePatch;
}
namespace kiv_core::ops {
struct Command;
}
namespace kiv_core::canvas {
class Drawing;
}
namespace kiv_core::element::element_ref {
struct Target;
}
namespace kiv_core::element::animated {
class Node;
}
namespace kiv_core::element::renderer {
struct RenderPlace;
}
namespace kiv_core::desktop::window {
struct WindowOptions;
}
namespace kiv_core::element::flow {
struct Region;
}
namespace kiv_core::element::component {
class AnyInstance;
struct ComponentSpec;
}
namespace kiv_core::element::responder {
struct ResponderEl;
}

namespace kiv_core::element::builder {

using ops::EventKind;
using ops::Tag;

// Four floats of a builder box (padding-like extras), top, right, bottom, left.
using Edges4 = std::array<float, 4>;

// The attribute record of a description.
struct Attrs {
    bool disabled = false;
    bool selectable = false;
    uint8_t builder_toggle = 0;
    uint16_t projected_states = 0;
    std::optional<bool> accessible;
    std::optional<SharedString> label;
    std::optional<SharedString> hint;
    std::optional<SharedString> description;
    ops::AccessibilityRole role = ops::AccessibilityRole::None;
    ops::AccessibilityState accessibility_state;
    std::optional<ops::AccessibilityValue> accessibility_value;
    uint8_t builder_flag = 0;
    std::optional<asset::ImageSrc> src;
    std::optional<Edges4> builder_edges;
    std::optional<Edges4> builder_edges_second;
    std::shared_ptr<const ::kiv_core::style::StylePatch> inline_style;
    std::vector<ops::Prop> props;
    std::shared_ptr<const canvas::Drawing> drawing;
    std::shared_ptr<const element_ref::Target> target;
    std::vector<std::pair<::kiv_core::style::StyleDecl, std::shared_ptr<animated::Node>>> decls;
    std::vector<std::shared_ptr<animated::Node>> live;
    std::optional<SharedString> app_class;
    std::vector<SharedString> projected_data;
    std::shared_ptr<const renderer::RenderPlace> render_place;
    std::shared_ptr<const ::kiv_core::desktop::window::WindowOptions> window;

    // Appends to `out` the property changes that turn `old_attrs` into `new_attrs`, in the fixed order:
    // the fixed fields, then resets of properties that are gone, then added or changed properties.
    static void changes(const Attrs& new_attrs, const Attrs& old_attrs, std::vector<ops::Prop>& out);

    bool operator==(const Attrs& o) const;
};

// An attribute set kept by a retained record, held by shared pointer: the records that keep one
// element's attributes (its reconciled record and its bound copy) and rows built alike share one set,
// and a holder of the default set allocates nothing. The set is never changed in place; assigning
// replaces it.
class SharedAttrs {
public:
    SharedAttrs() = default;
    explicit SharedAttrs(std::shared_ptr<const Attrs> attrs) : m_attrs(std::move(attrs)) {}
    // Out of line: copying or moving a set inline would build its whole copy in every file.
    SharedAttrs(const Attrs& attrs);
    SharedAttrs(Attrs&& attrs);

    const Attrs& get() const { return m_attrs ? *m_attrs : none(); }
    const Attrs& operator*() const { return get(); }
    const Attrs* operator->() const { return &get(); }
    operator const Attrs&() const { return get(); }

    static const Attrs& none();

private:
    void assign(Attrs&& attrs);

    std::shared_ptr<const Attrs> m_attrs;
};

// The attributes of a description, kept out of line: most elements set none and hold no set at all,
// copies of a description share one set until either changes it, and a move passes a pointer, so
// that descriptions stay small while whole lists of them are alive at once.
class ElAttrs {
public:
    ElAttrs() = default;
    // Assigning a record replaces the set.
    ElAttrs(Attrs attrs) : m_attrs(std::make_shared<Attrs>(std::move(attrs))) {}

    const Attrs& get() const { return m_attrs ? *m_attrs : SharedAttrs::none(); }
    const Attrs& operator*() const { return get(); }
    const Attrs* operator->() const { return &get(); }
    operator const Attrs&() const { return get(); }
    // The set to change: made on first use, and copied away from the other descriptions sharing it.
    Attrs& mut();
    // Whether no set was ever made (one that was made may still equal the default).
    bool unset() const { return !m_attrs; }
    // The set, given up by this description: moved out when this was its only holder.
    Attrs take() &&;

    friend bool operator==(const ElAttrs& a, const Attrs& b) { return a.get() == b; }

private:
    std::shared_ptr<Attrs> m_attrs;
};

// Whether two properties of an element's list fill the same place: named props by their names,
// everything else by kind.
namespace host {
bool same_kind(const ops::Prop& a, const ops::Prop& b);
// Replaces the first property of the same kind, or appends.
void set_in(std::vector<ops::Prop>& props, ops::Prop prop);
}  // namespace host

// The layout and behaviour settings of a list or virtual list; every setting optional.
struct ListConfig {
    std::optional<float> estimated_item_size;
    std::optional<uint32_t> num_columns;
    std::optional<bool> horizontal;
    std::optional<bool> inverted;
    std::optional<bool> scrollbar;
    std::optional<std::array<float, 6>> content_style;
    std::optional<float> maintain_visible_content_position;
    std::optional<uint8_t> alignment;
    std::optional<uint8_t> viewport;

    static void changes(const ListConfig& new_config, const ListConfig& old_config, std::vector<ops::Prop>& out);
    bool operator==(const ListConfig&) const = default;
};

// Where a child passed through a per-child function stands among its siblings, reactively.
class Position {
public:
    static Position fixed(size_t index, size_t count);
    // A position that follows two signals of `size_t`: the row's index and the list's row count.
    static Position of(reactive::Handle index, reactive::Handle count);
    size_t index() const;
    size_t count() const;
    bool is_last() const;

private:
    reactive::Handle m_index;
    reactive::Handle m_count;
};

struct ElNode;
using AnyElement = ElNode;

struct ListEl {
    ListConfig config;
};
// What a virtual list renders each row with: the row's position and the element's second function,
// which the list hands over unchanged.
using RowExtraFn = std::shared_ptr<const std::function<AnyElement(const Position&)>>;
using RowRendererFn = std::shared_ptr<const std::function<AnyElement(const Position&, const RowExtraFn&)>>;
using RowCountFn = std::shared_ptr<const std::function<uint32_t()>>;
using RowKeys = std::shared_ptr<const std::vector<uint64_t>>;
using RowKeysFn = std::shared_ptr<const std::function<std::optional<RowKeys>()>>;
// What a list shows between one row and the next, made for the row it follows.
using RowSeparatorFn = std::shared_ptr<const std::function<AnyElement(const Position&)>>;

struct VirtualListEl {
    ListConfig config;
    // A fixed row count, or a function that reads it (reactively).
    std::variant<uint32_t, RowCountFn> count = uint32_t(0);
    // One key per row, read reactively; rows keep their cells while their keys stay.
    RowKeysFn keys;
    RowExtraFn row_extra;
    RowRendererFn renderer;
    // Shown after every row but the last; none shows nothing between rows.
    RowSeparatorFn separator;
    // How long a viewable range must stay before it is reported.
    std::optional<time::Duration> minimum_view_time;
    // A command applied to the list node once, when the list is first made (an initial scroll).
    std::shared_ptr<const ops::Command> initial_command;
    // The owner the rows render under; none uses the owner of the component holding the list.
    std::optional<reactive::Owner> owner;
};

// A props record with its type erased.
class AnyProps {
public:
    virtual ~AnyProps() = default;
    virtual const void* as_any() const = 0;
    virtual void* as_any_mut() = 0;
    virtual std::unique_ptr<AnyProps> clone_box() const = 0;
    virtual const std::type_info& type() const = 0;

    template <typename P>
    const P* get() const {
        return type() == typeid(P) ? static_cast<const P*>(as_any()) : nullptr;
    }
};

template <typename P>
class PropsBox final : public AnyProps {
public:
    explicit PropsBox(P props) : m_props(std::move(props)) {}
    const void* as_any() const override { return &m_props; }
    void* as_any_mut() override { return &m_props; }
    std::unique_ptr<AnyProps> clone_box() const override { return std::make_unique<PropsBox>(m_props); }
    const std::type_info& type() const override { return typeid(P); }

private:
    P m_props;
};

// A value whose copies are deep copies of what it owns.
template <typename T>
class Owned {
public:
    Owned() : m_value(std::make_unique<T>()) {}
    explicit Owned(T value) : m_value(std::make_unique<T>(std::move(value))) {}
    Owned(const Owned& o) : m_value(std::make_unique<T>(*o.m_value)) {}
    Owned(Owned&&) noexcept = default;
    Owned& operator=(const Owned& o) {
        m_value = std::make_unique<T>(*o.m_value);
        return *this;
    }
    Owned& operator=(Owned&&) noexcept = default;
    T& operator*() { return *m_value; }
    const T& operator*() const { return *m_value; }
    T* operator->() { return m_value.get(); }
    const T* operator->() const { return m_value.get(); }

private:
    std::unique_ptr<T> m_value;
};

using InstanceMaker = std::unique_ptr<component::AnyInstance> (*)();
using SpecMaker = std::shared_ptr<const component::ComponentSpec> (*)();

// The payload of a component element.
struct ComponentEl {
    std::unique_ptr<AnyProps> props;
    std::vector<Listener<AnyEvent>> events;
    std::string_view name;
    InstanceMaker make = nullptr;
    SpecMaker spec = nullptr;

    ComponentEl() = default;
    ComponentEl(const ComponentEl& o)
        : props(o.props ? o.props->clone_box() : nullptr), events(o.events), name(o.name), make(o.make), spec(o.spec) {}
    ComponentEl(ComponentEl&&) noexcept = default;
    ComponentEl& operator=(const ComponentEl& o) {
        ComponentEl copy(o);
        *this = std::move(copy);
        return *this;
    }
    ComponentEl& operator=(ComponentEl&&) noexcept = default;
};

using EachChildFn = std::shared_ptr<const std::function<AnyElement(const AnyElement&, const Position&)>>;

// The kinds of description, in their fixed numbering.
namespace kind {
struct Native {};
struct Slot { SharedString name; };
struct Named { std::string_view text; };
struct PlacedSlot { std::string_view name; };
struct Children {};
struct Numbered { uint32_t number = 0; };
struct EachChild { EachChildFn render; };
struct List { Owned<ListEl> list; };
struct VirtualList { Owned<VirtualListEl> list; };
struct Span {};
struct Component { ComponentEl el; };
struct Region { std::shared_ptr<const flow::Region> region; };
struct Keep {};
}  // namespace kind

using ElKind = std::variant<kind::Native, kind::Slot, kind::Named, kind::PlacedSlot, kind::Children, kind::Numbered,
                            kind::EachChild, kind::List, kind::VirtualList, kind::Span, kind::Component, kind::Region,
                            kind::Keep>;

using TextBinder = std::shared_ptr<const std::function<SharedString()>>;
using AttrBinder = std::shared_ptr<const std::function<void(Attrs&)>>;
using ListBinder = std::shared_ptr<const std::function<void(ListConfig&)>>;

struct ElNode {
    std::optional<SharedString> key;
    std::optional<SharedString> text;
    ElAttrs attrs;
    style::StyleRefinement style;
    std::vector<std::pair<EventKind, Listener<ops::EventPayload>>> listeners;
    std::shared_ptr<responder::ResponderEl> responder;
    std::vector<ElNode> children;
    ElKind kind;
    TextBinder text_binder;
    std::vector<AttrBinder> binders;
    std::vector<ListBinder> list_binders;
    Tag tag = Tag::View;

    ElNode();
    ~ElNode();
    ElNode(const ElNode&);
    ElNode(ElNode&&) noexcept;
    ElNode& operator=(const ElNode&);
    ElNode& operator=(ElNode&&) noexcept;

    // Appends a binder that reads `getter` and hands the attributes and the value to `setter`.
    template <typename T>
    void bind_attr(std::shared_ptr<std::function<T()>> getter, std::function<void(Attrs&, T)> setter) {
        binders.push_back(std::make_shared<const std::function<void(Attrs&)>>(
            [getter = std::move(getter), setter = std::move(setter)](Attrs& a) { setter(a, (*getter)()); }));
    }
    template <typename T>
    void bind_attr(reactive::Reactive<T> source, std::function<void(Attrs&, T)> setter) {
        if (const T* fixed = source.fixed()) {
            T value = *fixed;
            bind_attr<T>(std::make_shared<std::function<T()>>([value] { return value; }), std::move(setter));
        } else {
            bind_attr<T>(*source.closure(), std::move(setter));
        }
    }

    // A copy of the attributes with every binder applied, in order.
    Attrs resolved_attrs() const;
    // Settles the reactive parts once, with dependency tracking off.
    void resolve_once();

    size_t kind_index() const { return kind.index(); }
};

// A text element: a fixed text, or a closure whose value replaces an empty text when resolved.
ElNode text(reactive::Reactive<SharedString> content);
// An image element with its source (a closure becomes a binder writing the source).
ElNode image(reactive::Reactive<asset::ImageSrc> source);

// A named slot: the marker of where a component places an element passed by name.
struct Slot {
    SharedString name;
    bool operator==(const Slot& o) const { return name == o.name; }
    ElNode element() const;
};

// The children a component was given, as a marker compared by value.
struct Children {
    bool present = false;
    bool operator==(const Children&) const = default;
    static ElNode into_element();
    // The current value of a children prop, read without tracking.
    template <class ChildrenProp>
    static Children from(const ChildrenProp& prop) {
        return prop.get_untracked();
    }
};

// A plain text inside a text parent becomes a span; anything else is returned unchanged.
ElNode span(ElNode element);
// Appends the tooltip to the parent's children under the key "tooltip", where the engine's tooltip
// support looks for it.
ElNode hint_tooltip(ElNode parent, ElNode tooltip);
// A description whose only content is its key: keep the existing nodes of the element with that key.
ElNode keep(SharedString key);

}  // namespace kiv_core::element::builder
