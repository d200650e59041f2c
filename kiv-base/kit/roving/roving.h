#pragma once
// Roving focus for bars of controls (tab lists, toggle groups, radio groups, toolbars and the popup
// triggers in them). A bar is one stop of the Tab order: of its members only the current one is
// focusable, and the arrow keys (with Home and End where the bar has them) move focus between the
// enabled members, wrapping at both ends. `Roving` is the ring one bar keeps; the bar hands it to
// its members through the context value `BarContext`, and the members join by themselves.

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/kit/popup/reason.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>


namespace kiv_base::roving {

using kiv_core::element::builder::SlotElement;
using kiv_core::element::builder::View;
using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::prop::Prop;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::geometry::Axis;

// One roving move.
enum class Step : uint8_t { Previous = 0, Next = 1, First = 2, Last = 3 };

// What kind of bar a ring serves: it picks the key table and the tab-stop rule.
struct BarKind {
    enum class Tag : uint8_t { Tabs, RadioGroup, ToggleGroup, Toolbar };
    Tag tag = Tag::Tabs;
    // A toolbar's axis; the other kinds ignore it.
    Axis axis = Axis::Horizontal;

    static constexpr BarKind tabs() { return {Tag::Tabs, Axis::Horizontal}; }
    static constexpr BarKind radio_group() { return {Tag::RadioGroup, Axis::Horizontal}; }
    static constexpr BarKind toggle_group() { return {Tag::ToggleGroup, Axis::Horizontal}; }
    static constexpr BarKind toolbar(Axis axis) { return {Tag::Toolbar, axis}; }
    bool operator==(const BarKind&) const = default;
};

// The chords a kind of bar binds, in binding order, with the step each makes.
std::span<const keys::Entry<Step>> key_table(BarKind kind);

// One registered member.
struct Item {
    // The member's own action, run after a key moved focus to it.
    std::shared_ptr<const std::function<void()>> on_step;
    uint64_t key = 0;
    ElementRef element;
    // True exactly for the current member; the element's focusable flag follows it.
    Signal<bool> tab_stop;
    Prop<bool> selected;
    Prop<bool> disabled;
};

// What registration gives a member to wire into its element.
struct Member {
    uint64_t key = 0;
    Signal<bool> tab_stop;
    Signal<std::optional<uint64_t>> focused;
    Signal<std::optional<uint64_t>> last;
};

// The ring of one bar: a cheaply copied handle on state shared by the bar and its members.
class Roving {
public:
    struct Inner;

    // Builds the ring under the calling owner: its current-member memo, the effect that moves the
    // tab stop, the watch of document order and the key bindings, live while a member has focus.
    static Roving make(BarKind kind);

    // Appends a member; it leaves the ring when the calling owner is disposed.
    Member register_member(ElementRef element, Prop<bool> selected, Prop<bool> disabled,
                           std::function<void()> on_step) const;
    // Moves focus to the member the step names among the enabled ones and runs its action.
    void step(Step step) const;
    // The element of the first selected member in list order, enabled or not. Tracked.
    std::optional<ElementRef> current() const;

    // The members in ring order, for those who must look at the ring as a whole.
    std::vector<Item> items() const;
    Signal<uint64_t> version() const;
    Signal<std::optional<uint64_t>> focused() const;
    Signal<std::optional<uint64_t>> last() const;

    bool operator==(const Roving& o) const { return m_inner == o.m_inner; }

private:
    explicit Roving(std::shared_ptr<Inner> inner) : m_inner(std::move(inner)) {}
    std::shared_ptr<Inner> m_inner;
};

// The open-change function of a popup opened from a bar member, taking (open, reason).
using OpenFn = std::shared_ptr<const std::function<void(bool, popup::OpenChangeReason)>>;
// The shared, mutable slot that holds it while such a popup is open.
using OpenSlot = std::shared_ptr<std::optional<OpenFn>>;

// Orientation of a bar as its groups and separators lay themselves out.
inline constexpr uint8_t VERTICAL = 0;
inline constexpr uint8_t HORIZONTAL = 1;
inline constexpr uint8_t NO_ORIENTATION = 2;

// What a bar publishes to its members.
struct Bar {
    Roving roving;
    OpenSlot open_slot;
    Prop<bool> disabled;
    uint8_t orientation = NO_ORIENTATION;
};

// The context value of a bar. An empty one (what `leave_bar` provides) means, like no context at
// all, that the caller is not in a bar.
struct BarContext {
    std::optional<Bar> bar;
};

// The bar the calling owner is in, if any.
std::optional<Bar> current_bar();
// Provides `bar` to whatever the calling owner builds next.
void provide_bar(Bar bar);

// Points the element's reference at `target`; with a member, also makes the element focusable
// only while it is the tab stop and keeps the ring's focus record with focus and blur listeners.
void member_into(kiv_core::element::builder::ElNode& element, const ElementRef& target,
                 const std::optional<Member>& member);
template <class B>
B member(B element, const ElementRef& target, const std::optional<Member>& m) {
    member_into(element.node(), target, m);
    return element;
}

// Outside a bar: the view and `disabled` unchanged. Inside one: the view registered as a member
// whose action only moves focus, and its effective disabled flag (its own or the bar's).
std::pair<View, Prop<bool>> bar_item(View view, std::optional<Prop<bool>> selected, Prop<bool> disabled);

// A popup trigger's slot element joins `bar` (when there is one) as a member disabled with the
// bar, tracked through `ref`.
SlotElement bar_trigger(const std::optional<Bar>& bar, SlotElement element, const ElementRef& ref);

// Inside a bar, provides to the group's children the same ring with the group's `disabled` added
// and answers the bar's orientation; outside one, provides nothing and answers none.
std::optional<uint8_t> nested_bar(Prop<bool> disabled);

// Inside a bar, provides the empty bar context, so that a popup's content does not join the bar of
// its trigger.
void leave_bar();

}  // namespace kiv_base::roving
