#include "kiv-core/element/listeners.h"

#include <fmt/format.h>

#include <algorithm>

namespace kiv_core::element {

namespace {
// Removes the first entry whose id matches and gives it back.
template <typename List, typename Id>
std::optional<typename List::value_type> take_first(List& list, Id id) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.id == id; });
    if (found == list.end()) return std::nullopt;
    typename List::value_type entry = std::move(*found);
    list.erase(found);
    return entry;
}

template <typename List, typename Id>
auto take_first_pair(List& list, Id id) -> decltype(list.front().second) {
    auto found = std::find_if(list.begin(), list.end(), [&](const auto& e) { return e.first == id; });
    if (found == list.end()) return {};
    auto value = std::move(found->second);
    list.erase(found);
    return value;
}
}  // namespace

namespace watch {

uint32_t Watches::add_focus(std::function<std::optional<uint32_t>()> node, std::function<void(bool)> callback) {
    const uint32_t id = take_id();
    focus.push_back(FocusWatch{std::make_shared<std::function<std::optional<uint32_t>()>>(std::move(node)),
                               std::make_shared<std::function<void(bool)>>(std::move(callback)), id, Seen::Unresolved});
    return id;
}

std::pair<uint32_t, std::shared_ptr<bool>> Watches::add_order(std::function<std::vector<element_ref::ElementRef>()> nodes,
                                                              std::function<void(const std::vector<size_t>&)> callback) {
    const uint32_t id = take_id();
    auto dirty = std::make_shared<bool>(true);
    orders.push_back(Order{std::make_shared<std::function<std::vector<element_ref::ElementRef>()>>(std::move(nodes)),
                           std::make_shared<std::function<void(const std::vector<size_t>&)>>(std::move(callback)), dirty,
                           std::make_shared<std::optional<uint32_t>>(), id});
    return {id, dirty};
}

std::optional<FocusWatch> Watches::remove_focus(uint32_t id) { return take_first(focus, id); }
std::optional<Order> Watches::remove_order(uint32_t id) { return take_first(orders, id); }
std::optional<Watch> Watches::remove_watch(uint32_t id) { return take_first(watches, id); }

bool Watches::orders_dirty() const {
    return std::any_of(orders.begin(), orders.end(), [](const Order& o) { return *o.dirty; });
}

bool Watches::focus_unresolved() const {
    return std::any_of(focus.begin(), focus.end(), [](const FocusWatch& f) { return f.seen == Seen::Unresolved; });
}

}  // namespace watch

namespace keys {

uint32_t top_bit_id(uint32_t& counter, const char* what) {
    // 0x80000000 + 0x7FFFFFFF would be the Escape binding; anything later would lose the top bit.
    if (counter >= 0x7FFFFFFF) fatal(fmt::format("the engine ran out of ids for {}", what));
    return VIEW_KEY_BASE + counter++;
}

uint32_t ViewKeys::add(const keymap::Keystroke& keystroke, keymap::When when, bool repeat, bool pass_through,
                       std::string text, std::function<void(std::string_view)> handler,
                       std::optional<element_ref::ElementRef> window) {
    const uint32_t id = top_bit_id(next_id, "view keys");
    keymap::KeyBinding binding;
    binding.keystroke = keystroke;
    binding.command = id;
    binding.while_editing = keymap::while_editing(when, keystroke);
    binding.repeat = repeat;
    binding.pass_through = pass_through;
    keys.push_back(ViewKey{std::make_shared<const std::string>(std::move(text)),
                           std::make_shared<std::function<void(std::string_view)>>(std::move(handler)), binding,
                           std::move(window)});
    changed = true;
    return id;
}

std::optional<ViewKey> ViewKeys::remove(uint32_t id) {
    auto found = std::find_if(keys.begin(), keys.end(), [&](const ViewKey& k) { return k.binding.command == id; });
    if (found == keys.end()) return std::nullopt;
    ViewKey key = std::move(*found);
    keys.erase(found);
    changed = true;
    return key;
}

std::optional<std::pair<std::shared_ptr<const std::string>, std::shared_ptr<std::function<void(std::string_view)>>>>
ViewKeys::handler(uint32_t id) const {
    for (const ViewKey& k : keys)
        if (k.binding.command == id) return std::pair(k.text, k.handler);
    return std::nullopt;
}

std::vector<keymap::KeyBinding> ViewKeys::bindings() {
    unresolved = false;
    std::vector<keymap::KeyBinding> out;
    out.reserve(keys.size());
    for (const ViewKey& k : keys) {
        keymap::KeyBinding b = k.binding;
        if (!k.window) {
            b.window = 1;
        } else {
            // Never fails: a dead row, a missing runtime or an unplaced element all read as no node.
            std::optional<uint32_t> node = k.window->node();
            if (!node) {
                unresolved = true;
                continue;
            }
            b.window = *node;
        }
        out.push_back(b);
    }
    return out;
}

}  // namespace keys

namespace menus {

Handler ViewMenus::handler(uint32_t id) const {
    for (const auto* list : {&app_menu_items, &popup_items, &tray_items})
        for (const auto& [item, h] : *list)
            if (item == id) return h;
    for (const Global& g : globals)
        if (g.id == id) return g.handler;
    return nullptr;
}

std::shared_ptr<std::function<void(std::optional<geometry::Bounds<geometry::Points>>)>> ViewMenus::tray_click(
    uint32_t id) const {
    if (tray_handler && tray_id == id) return tray_handler;
    return nullptr;
}

void ViewMenus::registered(uint32_t id, bool ok) {
    auto found = std::find_if(globals.begin(), globals.end(), [&](const Global& g) { return g.id == id; });
    if (found == globals.end()) return;
    std::shared_ptr<task::Output<bool>> pending = std::move(found->pending);
    found->pending.reset();
    if (!ok) globals.erase(found);
    if (pending) pending->deliver(ok);
}

void ViewMenus::settle_popup() {
    std::shared_ptr<task::Output<bool>> pending = std::move(pending_popup);
    pending_popup.reset();
    if (pending) pending->deliver(true);
}

}  // namespace menus

namespace back {

uint64_t BackListeners::add(std::function<bool()> listener) {
    const uint64_t id = ++next_id;
    if (listeners.empty()) changed = true;
    listeners.emplace_back(id, std::make_shared<std::function<bool()>>(std::move(listener)));
    return id;
}

std::vector<Listener> BackListeners::newest_first() const {
    std::vector<Listener> out;
    out.reserve(listeners.size());
    for (auto it = listeners.rbegin(); it != listeners.rend(); ++it) out.push_back(it->second);
    return out;
}

Listener BackListeners::remove(uint64_t id) {
    Listener removed = take_first_pair(listeners, id);
    if (removed && listeners.empty()) changed = true;
    return removed;
}

BackSubscription::~BackSubscription() {
    auto registry = m_registry.lock();
    if (!registry) return;
    Listener removed;
    {
        auto r = registry->borrow();
        removed = r->remove(m_id);
    }
}

}  // namespace back

namespace quit {

std::vector<Listener> QuitListeners::all() const {
    std::vector<Listener> out;
    for (const auto& [id, l] : listeners) out.push_back(l);
    return out;
}

Listener QuitListeners::remove(uint64_t id) { return take_first_pair(listeners, id); }

QuitSubscription::~QuitSubscription() {
    auto registry = m_registry.lock();
    if (!registry) return;
    Listener removed;
    {
        auto r = registry->borrow();
        removed = r->remove(m_id);
    }
}

}  // namespace quit

}  // namespace kiv_core::element
