#pragma once
// Engine-side listener registries: the callbacks the engine calls at moments only it knows
// (document order changes, focus, scrolling, keyboard shortcuts, menu items and the tray, back
// presses, quitting). A registry only stores entries and hands out copies; the engine decides when
// to call them. Entries keep registration order and are undone by id through a weak handle.

#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/registry_cell.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/keymap/keymap.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::element::watch {

using scroll::ScrollEvent;

struct Watch {
    std::optional<ScrollEvent> last;
    std::shared_ptr<std::function<std::optional<uint32_t>()>> node;
    std::shared_ptr<std::function<void(const ScrollEvent&)>> callback;
    uint32_t id = 0;
};

struct Order {
    std::shared_ptr<std::function<std::vector<element_ref::ElementRef>()>> nodes;
    std::shared_ptr<std::function<void(const std::vector<size_t>&)>> callback;
    std::shared_ptr<bool> dirty;
    std::shared_ptr<std::optional<uint32_t>> anchor;
    uint32_t id = 0;
};

enum class Seen : uint8_t { Unresolved, Outside, Inside };

struct FocusWatch {
    std::shared_ptr<std::function<std::optional<uint32_t>()>> node;
    std::shared_ptr<std::function<void(bool)>> callback;
    uint32_t id = 0;
    Seen seen = Seen::Unresolved;
};

class Watches {
public:
    std::vector<Watch> watches;
    std::vector<Order> orders;
    std::vector<FocusWatch> focus;
    // Shared by the three kinds of watch.
    uint32_t next_id = 0;

    uint32_t take_id() { return next_id++; }
    uint32_t add_focus(std::function<std::optional<uint32_t>()> node, std::function<void(bool)> callback);
    // Gives the id and the order's dirty flag, which the registering side sets when its list changes.
    std::pair<uint32_t, std::shared_ptr<bool>> add_order(std::function<std::vector<element_ref::ElementRef>()> nodes,
                                                         std::function<void(const std::vector<size_t>&)> callback);
    std::optional<FocusWatch> remove_focus(uint32_t id);
    std::optional<Order> remove_order(uint32_t id);
    std::optional<Watch> remove_watch(uint32_t id);
    bool orders_dirty() const;
    bool focus_unresolved() const;
};

}  // namespace kiv_core::element::watch

namespace kiv_core::element::keys {

struct ViewKey {
    std::shared_ptr<const std::string> text;
    std::shared_ptr<std::function<void(std::string_view)>> handler;
    keymap::KeyBinding binding;
    std::optional<element_ref::ElementRef> window;
};

// The first view key id; ids with the top bit set are what the engine treats as view keys.
inline constexpr uint32_t VIEW_KEY_BASE = 0x80000000;
// The engine's own Escape binding; no view key may ever take it.
inline constexpr uint32_t ESCAPE_BINDING = 0xFFFFFFFF;

class ViewKeys {
public:
    std::vector<ViewKey> keys;
    uint32_t next_id = 0;
    bool changed = false;
    bool unresolved = false;

    uint32_t add(const keymap::Keystroke& keystroke, keymap::When when, bool repeat, bool pass_through, std::string text,
                 std::function<void(std::string_view)> handler, std::optional<element_ref::ElementRef> window);
    std::optional<ViewKey> remove(uint32_t id);
    // Copies of the key's text and handler.
    std::optional<std::pair<std::shared_ptr<const std::string>, std::shared_ptr<std::function<void(std::string_view)>>>>
    handler(uint32_t id) const;
    // The bindings to install, each scoped to the node it belongs on; keys of a window whose element
    // has no node yet are left out and mark the set unresolved.
    std::vector<keymap::KeyBinding> bindings();
};

// The id for the n-th key or menu item: the top bit set, the low 31 bits counting. Counting past
// the last one would reach the Escape binding or lose the top bit, so it is refused instead.
uint32_t top_bit_id(uint32_t& counter, const char* what);

}  // namespace kiv_core::element::keys

namespace kiv_core::element::menus {

using Handler = std::shared_ptr<std::function<void()>>;

struct Global {
    Handler handler;
    std::shared_ptr<task::Output<bool>> pending;
    uint32_t id = 0;
    keymap::Keystroke keystroke;
};

class ViewMenus {
public:
    std::vector<std::pair<uint32_t, Handler>> app_menu_items;
    std::vector<std::pair<uint32_t, Handler>> popup_items;
    std::vector<std::pair<uint32_t, Handler>> tray_items;
    std::vector<Global> globals;
    std::shared_ptr<task::Output<bool>> pending_popup;
    uint32_t tray_id = 0;
    std::shared_ptr<std::function<void(std::optional<geometry::Bounds<geometry::Points>>)>> tray_handler;
    uint32_t next_id = 0;

    // A fresh id with the top bit set for an item, shortcut or tray icon.
    uint32_t take_id() { return keys::top_bit_id(next_id, "menu items"); }
    Handler handler(uint32_t id) const;
    std::shared_ptr<std::function<void(std::optional<geometry::Bounds<geometry::Points>>)>> tray_click(uint32_t id) const;
    // The platform's answer to registering global shortcut `id`.
    void registered(uint32_t id, bool ok);
    void settle_popup();
};

}  // namespace kiv_core::element::menus

namespace kiv_core::element::back {

using Listener = std::shared_ptr<std::function<bool()>>;

class BackListeners {
public:
    std::vector<std::pair<uint64_t, Listener>> listeners;
    uint64_t next_id = 0;
    bool changed = false;

    uint64_t add(std::function<bool()> listener);
    std::vector<Listener> newest_first() const;
    // Removes the first listener with `id` (kept for the caller to drop after the borrow ends).
    Listener remove(uint64_t id);
};

// Removes its listener when dropped.
class BackSubscription {
public:
    BackSubscription(const SharedRegistry<BackListeners>& registry, uint64_t id) : m_registry(registry), m_id(id) {}
    BackSubscription(BackSubscription&& o) noexcept : m_registry(std::move(o.m_registry)), m_id(o.m_id) {}
    BackSubscription(const BackSubscription&) = delete;
    BackSubscription& operator=(const BackSubscription&) = delete;
    ~BackSubscription();
    uint64_t id() const { return m_id; }

private:
    std::weak_ptr<RegistryCell<BackListeners>> m_registry;
    uint64_t m_id;
};

}  // namespace kiv_core::element::back

namespace kiv_core::element::quit {

using Listener = std::shared_ptr<std::function<task::BoxFuture<task::Unit>()>>;

class QuitListeners {
public:
    std::vector<std::pair<uint64_t, Listener>> listeners;
    uint64_t next_id = 0;

    uint64_t add(Listener listener) {
        listeners.emplace_back(++next_id, std::move(listener));
        return next_id;
    }
    std::vector<Listener> all() const;
    Listener remove(uint64_t id);
};

class QuitSubscription {
public:
    QuitSubscription(const SharedRegistry<QuitListeners>& registry, uint64_t id) : m_registry(registry), m_id(id) {}
    QuitSubscription(QuitSubscription&& o) noexcept : m_registry(std::move(o.m_registry)), m_id(o.m_id) {}
    QuitSubscription(const QuitSubscription&) = delete;
    QuitSubscription& operator=(const QuitSubscription&) = delete;
    ~QuitSubscription();
    uint64_t id() const { return m_id; }

private:
    std::weak_ptr<RegistryCell<QuitListeners>> m_registry;
    uint64_t m_id;
};

// The count of quit work still running.
using PendingQuits = std::shared_ptr<uint32_t>;

// Counts one piece of quit work until dropped.
class Pending {
public:
    explicit Pending(PendingQuits count) : m_count(std::move(count)) { ++*m_count; }
    Pending(Pending&& o) noexcept : m_count(std::move(o.m_count)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() {
        if (m_count && *m_count > 0) --*m_count;
    }

private:
    PendingQuits m_count;
};

}  // namespace kiv_core::element::quit

namespace kiv_core::element {

// The shared registries the executor carries for the component layer, made together in this order.
struct Registries {
    SharedRegistry<back::BackListeners> back = make_registry<back::BackListeners>();
    SharedRegistry<quit::QuitListeners> quit = make_registry<quit::QuitListeners>();
    quit::PendingQuits pending_quits = std::make_shared<uint32_t>(0);
    SharedRegistry<keys::ViewKeys> keys = make_registry<keys::ViewKeys>();
    SharedRegistry<menus::ViewMenus> menus = make_registry<menus::ViewMenus>();
    SharedRegistry<watch::Watches> watches = make_registry<watch::Watches>();
};

}  // namespace kiv_core::element
