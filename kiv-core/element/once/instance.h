#pragma once
// The one implementation of the component instance interface, for every component type: the
// props record lives under a root owner made with the instance; the view is made exactly once,
// under a fresh root below the instance's owner, and goes with the owner the instance was placed
// under.

#include "kiv-core/element/builder/interfaces.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/owner.h"

#include <memory>
#include <optional>
#include <utility>

namespace kiv_core::element::once {

using builder::ElNode;
using component::AnyInstance;
using reactive::Owner;

namespace detail {
// Logs under the script target unless logging is off.
void log_view_again();
void log_props_after_view(std::string_view type_name);
// Whether `from` or one of its ancestors is `target`.
bool lies_under(Owner from, const Owner& target);
// Registers under `placed` the disposal of the view's root; what was registered, so that a move
// can take it back (nothing when `placed` is detached).
std::optional<reactive::RemovableCleanup> tie_to_placement(const Owner& placed, const Owner& view_root);
std::optional<component::MethodResult> call_api_of(uint32_t node, component::MethodOp& operation);
}  // namespace detail

template <typename C>
class OnceInstance final : public AnyInstance {
public:
    using Props = typename C::Props;

    OnceInstance(Owner props_owner, Props props) : m_props_owner(props_owner), m_props(std::move(props)) {}

    tl::expected<bool, PropError> set_prop(std::string_view name,
                                           std::optional<call::AnyValue> value) override {
        if (!m_props_owner) return m_props.set(name, std::move(value));
        return reactive::with_owner(m_props_owner->graph_id(),
                                    [&] { return m_props.set(name, std::move(value)); });
    }

    void set_props(const builder::AnyProps& props) override {
        const Props* newer = props.get<Props>();
        if (!newer) return;
        if (m_view_owner) {
            detail::log_props_after_view(C::TYPE_NAME);
            return;
        }
        if (!m_props_owner) {
            m_props.update_from(*newer);
            return;
        }
        reactive::with_owner(m_props_owner->graph_id(), [&] { m_props.update_from(*newer); });
    }

    void set_slot(std::string_view name, bool filled) override {
        std::optional<builder::Slot> slot;
        if (filled) slot = builder::Slot{SharedString(name)};
        m_props.set_slot(name, slot);
    }

    void set_children(bool present) override { m_props.set_children(present); }

    void cleanup() override {
        std::optional<Owner> view = std::exchange(m_view_owner, std::nullopt);
        std::optional<Owner> props = std::exchange(m_props_owner, std::nullopt);
        if (view) view->dispose();
        if (props) props->dispose();
    }

    ElNode view() override {
        if (m_view_owner) {
            detail::log_view_again();
            return ElNode{};
        }
        auto made = reactive::with_owner(m_owner.graph_id(), [&] {
            return reactive::create_root([&] {
                m_props = m_props.held();
                return C::view(m_props, m_node);
            });
        });
        m_tie = detail::tie_to_placement(m_placed, made.first);
        m_view_owner = made.first;
        return std::move(made.second);
    }

    std::string_view name() const override { return C::TYPE_NAME; }

    std::optional<component::MethodResult> call(component::MethodOp operation) override {
        return detail::call_api_of(m_node, operation);
    }

    std::optional<Owner> owner() const override { return m_view_owner; }
    Owner failure_owner() const override { return m_view_owner ? *m_view_owner : m_owner; }

    void adopt(Owner offered) override {
        if (m_view_owner || !offered.is_live()) return;
        if (!detail::lies_under(m_owner, offered)) m_owner = offered;
    }

    // Placed again once its view exists (its element was kept by a parent that rendered anew): the
    // view goes with the new placement from now on, and where it hung under the old placement it
    // moves under the new one, so that the old one can go without taking the view's bindings.
    void place(uint32_t node, Owner owner) override {
        m_node = node;
        if (!m_view_owner) {
            m_owner = owner;
            m_placed = owner;
            return;
        }
        if (owner == m_placed) return;
        if (m_tie) reactive::take_back(*m_tie);
        if (m_owner == m_placed) {
            m_view_owner->move_under(owner);
            m_owner = owner;
        }
        m_placed = owner;
        m_tie = detail::tie_to_placement(m_placed, *m_view_owner);
    }

    const Props& props() const { return m_props; }
    uint32_t node() const { return m_node; }

private:
    Owner m_owner;
    Owner m_placed;
    std::optional<Owner> m_props_owner;
    std::optional<Owner> m_view_owner;
    std::optional<reactive::RemovableCleanup> m_tie;
    uint32_t m_node = 0;
    Props m_props;
};

}  // namespace kiv_core::element::once

namespace kiv_core::element::component {

template <typename C>
std::unique_ptr<AnyInstance> make_instance() {
    auto [owner, props] =
        reactive::create_root([] { return reactive::untracked([] { return C::Props::initial(); }); });
    return std::make_unique<once::OnceInstance<C>>(owner, std::move(props));
}

// A component element under construction: its events can still be listened to, and the settings
// every element has (inline style, class string, …) recorded for the component to receive.
template <typename C>
class ComponentElement : public builder::Element<ComponentElement<C>> {
public:
    explicit ComponentElement(typename C::Props props) {
        builder::ComponentEl el;
        el.props = std::make_unique<builder::PropsBox<typename C::Props>>(std::move(props));
        el.name = C::TYPE_NAME;
        el.make = &make_instance<C>;
        el.spec = &ComponentSpec::of<C>;
        m_node.kind = builder::kind::Component{std::move(el)};
    }
    explicit ComponentElement(ElNode node) : m_node(std::move(node)) {}

    // Listens to the component's own events; a description of another kind drops the listener.
    ComponentElement on_event(const builder::Listener<typename C::Event>& listener) && {
        if (auto c = std::get_if<builder::kind::Component>(&m_node.kind))
            c->el.events.push_back(builder::component_listener(listener));
        return std::move(*this);
    }
    // Runs `f` only for events from which `extract` takes a payload.
    template <typename X, typename F>
    ComponentElement on_variant(X extract, F f) && {
        if (auto c = std::get_if<builder::kind::Component>(&m_node.kind))
            c->el.events.push_back(
                builder::component_variant_listener<typename C::Event>(std::move(extract), std::move(f)));
        return std::move(*this);
    }

    ElNode& node() { return m_node; }
    ElNode into_element() && { return std::move(m_node); }
    operator ElNode() && { return std::move(m_node); }

private:
    ElNode m_node;
};

template <typename C>
ElNode component_element(typename C::Props props) {
    return ComponentElement<C>(std::move(props)).into_element();
}

}  // namespace kiv_core::element::component
