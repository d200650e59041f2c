#include "kiv-base/kit/roving/roving.h"

#include "kiv-base/lib/bind_ref.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/on_events.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <array>

namespace kiv_base::roving {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace builder = kiv_core::element::builder;

using Key = std::optional<uint64_t>;

struct Roving::Inner {
    BarKind kind;
    // The members, in document order once the order watch has reported. Never held across a
    // signal write, a focus command or a member's action: those may add or remove members.
    std::vector<Item> items;
    // Set after every registration, so that the engine reports the document order again.
    std::shared_ptr<bool> order_watch;
    // The keys the order watch last listed, in the order it listed them.
    std::vector<uint64_t> listed;
    uint64_t next_key = 1;
    Signal<uint64_t> version;
    Signal<Key> focused;
    // The member that held focus most recently; a blur never clears it.
    Signal<Key> last;
};

namespace {

using Entry = keys::Entry<Step>;

constexpr std::array<Entry, 6> ARROWS_HOME_END = {{
    {"left", true, Step::Previous},
    {"up", true, Step::Previous},
    {"right", true, Step::Next},
    {"down", true, Step::Next},
    {"home", true, Step::First},
    {"end", true, Step::Last},
}};
constexpr std::array<Entry, 4> ARROWS = {{
    {"left", true, Step::Previous},
    {"up", true, Step::Previous},
    {"right", true, Step::Next},
    {"down", true, Step::Next},
}};
constexpr std::array<Entry, 4> ROW_KEYS = {{
    {"left", true, Step::Previous},
    {"right", true, Step::Next},
    {"home", true, Step::First},
    {"end", true, Step::Last},
}};
constexpr std::array<Entry, 4> COLUMN_KEYS = {{
    {"up", true, Step::Previous},
    {"down", true, Step::Next},
    {"home", true, Step::First},
    {"end", true, Step::Last},
}};

void bump(const Signal<uint64_t>& counter) {
    counter.update([](uint64_t& n) { ++n; });
}

// All writes inside `f` form one update batch: effects run once, when it ends.
template <typename F>
void in_one_batch(F&& f) {
    reactive::graph().run_updates(false, f);
}

const Item* find(const std::vector<Item>& items, uint64_t key) {
    for (const Item& item : items)
        if (item.key == key) return &item;
    return nullptr;
}

// The member that should be the tab stop now (tracked: the version, the focus record and the
// members' props as they are read).
Key current_member(const Roving::Inner& in) {
    (void)in.version.get();
    const std::vector<Item> items = in.items;
    const Key focused = in.focused.get();
    if (focused)
        if (const Item* item = find(items, *focused); item && !item->disabled.get()) return focused;
    if (in.kind.tag == BarKind::Tag::Toolbar) {
        const Key last = in.last.get();
        if (last)
            if (const Item* item = find(items, *last); item && !item->disabled.get()) return last;
    } else {
        for (const Item& item : items)
            if (item.selected.get() && !item.disabled.get()) return item.key;
    }
    for (const Item& item : items)
        if (!item.disabled.get()) return item.key;
    return std::nullopt;
}

void set_tab_stop(const std::vector<Item>& items, Key key, bool on) {
    if (!key) return;
    if (const Item* item = find(items, *key)) item->tab_stop.try_set(on);
}

// The members listed in document order: `positions` index the keys the watch last listed.
void reorder(Roving::Inner& in, const std::vector<size_t>& positions) {
    std::vector<Item> old = std::move(in.items);
    in.items.clear();
    std::vector<bool> placed(old.size(), false);
    for (size_t p : positions) {
        if (p >= in.listed.size()) continue;
        for (size_t i = 0; i < old.size(); ++i)
            if (!placed[i] && old[i].key == in.listed[p]) {
                placed[i] = true;
                in.items.push_back(old[i]);
            }
    }
    // Members that joined after the listing wait at the end for the next report; listed members
    // the report left out are not in the document and leave the ring.
    for (size_t i = 0; i < old.size(); ++i)
        if (!placed[i] && std::find(in.listed.begin(), in.listed.end(), old[i].key) == in.listed.end())
            in.items.push_back(old[i]);
}

Prop<bool> either(Prop<bool> a, Prop<bool> b) {
    return Prop<bool>(reactive::Reactive<bool>(
        std::make_shared<std::function<bool()>>([a, b] { return a.get() || b.get(); })));
}

}  // namespace

std::span<const keys::Entry<Step>> key_table(BarKind kind) {
    switch (kind.tag) {
    case BarKind::Tag::RadioGroup:
        return ARROWS;
    case BarKind::Tag::Toolbar:
        if (kind.axis == Axis::Vertical) return COLUMN_KEYS;
        return ROW_KEYS;
    case BarKind::Tag::Tabs:
    case BarKind::Tag::ToggleGroup:
        break;
    }
    return ARROWS_HOME_END;
}

Roving Roving::make(BarKind kind) {
    auto inner = std::make_shared<Inner>();
    inner->kind = kind;
    inner->version = Signal<uint64_t>::new_(0);
    inner->focused = Signal<Key>::new_(std::nullopt);
    inner->last = Signal<Key>::new_(std::nullopt);

    Memo<Key> current = reactive::computed([inner] { return current_member(*inner); });
    // Only the members whose tab stop changes are written: the previous one and the new one.
    auto previous = std::make_shared<Key>();
    reactive::create_effect([inner, current, previous] {
        const Key now = current.get();
        if (now == *previous) return;
        const std::vector<Item> items = inner->items;
        set_tab_stop(items, *previous, false);
        set_tab_stop(items, now, true);
        *previous = now;
    });
    inner->order_watch = ambient::watch_order(
        [inner] {
            std::vector<ElementRef> elements;
            inner->listed.clear();
            for (const Item& item : inner->items) {
                elements.push_back(item.element);
                inner->listed.push_back(item.key);
            }
            return elements;
        },
        [inner](const std::vector<size_t>& positions) {
            reorder(*inner, positions);
            bump(inner->version);
        });

    Roving ring(inner);
    Signal<Key> focused = inner->focused;
    Memo<bool> enabled = reactive::computed([focused] { return focused.get().has_value(); });
    keys::bind(enabled, keys::When::NotEditing, true, key_table(kind), [inner](Step s) { Roving(inner).step(s); });
    return ring;
}

Member Roving::register_member(ElementRef element, Prop<bool> selected, Prop<bool> disabled,
                               std::function<void()> on_step) const {
    Inner& in = *m_inner;
    const uint64_t key = in.next_key++;
    Signal<bool> tab_stop = Signal<bool>::new_(false);
    auto action = std::make_shared<const std::function<void()>>(on_step ? std::move(on_step) : [] {});
    in.items.push_back(Item{std::move(action), key, std::move(element), tab_stop, selected, disabled});
    bump(in.version);
    *in.order_watch = true;
    reactive::cleanup_boxed([inner = m_inner, key] {
        std::erase_if(inner->items, [key](const Item& item) { return item.key == key; });
        // The ring itself may be going away with the same owner.
        if (!inner->version.handle().live()) return;
        if (inner->focused.handle().live() && inner->focused.get_untracked() == key) inner->focused.set(std::nullopt);
        bump(inner->version);
    });
    return Member{key, tab_stop, in.focused, in.last};
}

void Roving::step(Step step) const {
    const std::vector<Item> items = m_inner->items;
    std::vector<size_t> eligible;
    reactive::untracked([&] {
        for (size_t i = 0; i < items.size(); ++i)
            if (!items[i].disabled.get_untracked()) eligible.push_back(i);
    });
    if (eligible.empty()) return;
    const Key focused = m_inner->focused.get_untracked();
    std::optional<size_t> at;
    for (size_t j = 0; focused && j < eligible.size(); ++j)
        if (items[eligible[j]].key == *focused) at = j;
    const size_t n = eligible.size();
    size_t target = 0;
    switch (step) {
    case Step::First:
        target = 0;
        break;
    case Step::Last:
        target = n - 1;
        break;
    case Step::Next:
        target = at ? (*at + 1) % n : 0;
        break;
    case Step::Previous:
        target = at ? (n + *at - 1) % n : n - 1;
        break;
    }
    if (at && *at == target) return;
    const Item& chosen = items[eligible[target]];
    const uint64_t key = chosen.key;
    const ElementRef element = chosen.element;
    const auto action = chosen.on_step;
    in_one_batch([&] {
        m_inner->focused.set(key);
        m_inner->last.set(key);
    });
    element.focus();
    (*action)();
}

std::optional<ElementRef> Roving::current() const {
    (void)m_inner->version.get();
    const std::vector<Item> items = m_inner->items;
    for (const Item& item : items)
        if (item.selected.get()) return item.element;
    return std::nullopt;
}

std::vector<Item> Roving::items() const { return m_inner->items; }
Signal<uint64_t> Roving::version() const { return m_inner->version; }
Signal<Key> Roving::focused() const { return m_inner->focused; }
Signal<Key> Roving::last() const { return m_inner->last; }

std::optional<Bar> current_bar() {
    auto context = reactive::use_context<BarContext>();
    if (!context) return std::nullopt;
    return context->bar;
}

void provide_bar(Bar bar) { reactive::provide_context(BarContext{std::move(bar)}); }

void member_into(builder::ElNode& element, const ElementRef& target, const std::optional<Member>& member) {
    bind_ref(element, target);
    if (!member) return;
    builder::detail::focusable(element, kiv_core::element::reactive::reactive_of<bool>(member->tab_stop));
    const Member m = *member;
    builder::listen<builder::Unit>(
        element, builder::EventKind::Focus,
        [m] {
            in_one_batch([&] {
                m.focused.try_set(m.key);
                m.last.try_set(m.key);
            });
        },
        kiv_core::element::events::unit);
    builder::listen<builder::Unit>(
        element, builder::EventKind::Blur,
        [m] {
            if (m.focused.handle().live() && m.focused.get_untracked() == m.key) m.focused.set(std::nullopt);
        },
        kiv_core::element::events::unit);
}

std::pair<View, Prop<bool>> bar_item(View view, std::optional<Prop<bool>> selected, Prop<bool> disabled) {
    const std::optional<Bar> bar = current_bar();
    if (!bar) return {std::move(view), disabled};
    Prop<bool> effective = either(disabled, bar->disabled);
    const ElementRef ref = ambient::element_ref();
    const Member m = bar->roving.register_member(ref, selected ? *selected : Prop<bool>(false), effective, {});
    return {member(std::move(view), ref, m), effective};
}

SlotElement bar_trigger(const std::optional<Bar>& bar, SlotElement element, const ElementRef& ref) {
    if (!bar) return element;
    const Member m = bar->roving.register_member(ref, Prop<bool>(false), bar->disabled, {});
    member_into(element.node(), ref, m);
    return std::move(element).disabled(bar->disabled);
}

std::optional<uint8_t> nested_bar(Prop<bool> disabled) {
    const std::optional<Bar> bar = current_bar();
    if (!bar) return std::nullopt;
    provide_bar(Bar{bar->roving, bar->open_slot, either(bar->disabled, disabled), bar->orientation});
    return bar->orientation;
}

void leave_bar() {
    if (current_bar()) reactive::provide_context(BarContext{});
}

}  // namespace kiv_base::roving
