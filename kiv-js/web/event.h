#pragma once
// Events, event targets and abort signals for scripts. Dispatch is single-target: the target's
// capturing listeners run first, then the others, all at AT_TARGET. Native code makes trusted events,
// dispatches them, and drives abort signals (make one, abort it, watch it through abort algorithms).

#include "kiv-js/web/mod.h"

#include <memory>
#include <list>
#include <unordered_map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_js::web::event {

// The classes of this module, in build order: EventTarget, Event, CustomEvent, AbortSignal,
// AbortController.
std::span<const Spec> classes();
// Puts a `DOMException` constructor on the global object when the engine has none.
js::Result<void> install_dom_exception(JSContext* ctx);

// The native data of every `Event` and `CustomEvent`.
class Event final : public Object {
public:
    std::string type;
    js::V target;          // undefined reads as null
    js::V current_target;  // undefined reads as null
    double time_stamp = 0;
    js::V detail;  // undefined reads as null
    bool bubbles = false;
    bool cancelable = false;
    bool composed = false;
    bool is_trusted = false;
    bool canceled = false;
    bool stop_propagation = false;
    bool stop_immediate_propagation = false;
    bool in_passive_listener = false;
    bool dispatching = false;
    uint8_t phase = 0;

    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

struct Listener {
    std::string type;
    // Shared with running dispatches, so that a removal is seen by them.
    std::shared_ptr<bool> removed;
    // Undefined marks the place of an event-handler attribute.
    js::V callback;
    bool capture = false;
    bool once = false;
    bool passive = false;
};

// The event-target record: `EventTarget` instances are one; signals and sockets carry one.
class Target final : public Object {
public:
    // In registration order; change it through `add`, `remove` and `set_handler`, which keep the
    // index of registered listeners in step.
    std::list<Listener> listeners;
    std::vector<std::pair<std::string, js::V>> handlers;

    // Appends a listener unless one with the same type, capture flag and callback is registered.
    bool add(Listener listener);

    Target* target() override { return this; }
    void trace(const std::function<void(JSValueConst)>& mark) const override;

    // The setter of an event-handler attribute: an object sets it, anything else clears it.
    void set_handler(JSContext* ctx, std::string_view name, JSValueConst value);
    // The getter: the stored object, or null.
    JSValue handler(JSContext* ctx, std::string_view name) const;
    // Takes off the first listener matching type, capture and callback.
    void remove(std::string_view type, JSValueConst callback, bool capture);

private:
    // Where each registered listener sits, by type, capture flag and callback object, so that a target
    // with many listeners checks and removes one in constant time.
    struct Key {
        std::string type;
        const void* callback;
        bool capture;
        bool operator==(const Key&) const = default;
    };
    struct KeyHash {
        size_t operator()(const Key& key) const {
            return std::hash<std::string>()(key.type) ^ (std::hash<const void*>()(key.callback) * 31) ^ key.capture;
        }
    };
    std::unordered_map<Key, std::list<Listener>::iterator, KeyHash> m_registered;
};

// A weak link to a dependent signal: alive until the signal's record is dropped, which also counts
// the death at every source that links to it.
struct WeakCell {
    JSValue object = JS_UNDEFINED;  // not owned
    bool alive = true;
    std::vector<std::weak_ptr<size_t>> dead_counters;
};

// The native data of an `AbortSignal`.
class Signal final : public Object {
public:
    Target events;
    std::vector<std::pair<uint32_t, js::V>> algorithms;
    uint32_t next_algorithm_id = 0;
    std::vector<js::V> sources;
    std::vector<std::shared_ptr<WeakCell>> dependents;
    // How many entries of `dependents` died since the list was last pruned.
    std::shared_ptr<size_t> dead_dependents = std::make_shared<size_t>(0);
    // This signal's own weak cell, made when a source first links to it.
    std::shared_ptr<WeakCell> self;
    js::V reason;
    bool aborted = false;
    bool dependent = false;

    ~Signal() override;
    Target* target() override { return &events; }
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// The native data of an `AbortController`.
class Controller final : public Object {
public:
    js::V signal;
    void trace(const std::function<void(JSValueConst)>& mark) const override;
};

// An event record with the initial values and the time stamp taken now.
std::unique_ptr<Event> new_event_data(JSContext* ctx, std::string type, bool bubbles, bool cancelable,
                                      bool composed);
// A new trusted `Event` (not bubbling, not cancelable).
js::Result<js::V> trusted(JSContext* ctx, std::string_view type);

enum class Dispatched : uint8_t { NotCanceled, Canceled };
// Dispatches the event at the target; failure leaves an exception pending.
js::Result<Dispatched> dispatch(JSContext* ctx, JSValueConst target, JSValueConst event);

// A new, unaborted `AbortSignal`.
js::Result<js::V> new_signal(JSContext* ctx);
bool is_signal(JSContext* ctx, JSValueConst value);
// Aborts the signal (undefined: the "AbortError" DOMException); aborting twice does nothing.
js::Result<void> abort(JSContext* ctx, JSValueConst signal, JSValueConst reason);
// Runs the abort algorithms, then dispatches the trusted "abort" event.
js::Result<void> run_abort_steps(JSContext* ctx, JSValueConst signal);

struct AlgorithmAdded {
    enum Kind : uint8_t { Added, AlreadyAborted, NotASignal } kind;
    uint32_t id = 0;
};
// Registers a function to call (this undefined, no arguments) when the signal aborts; when it is not
// added the function is released at once.
AlgorithmAdded add_algorithm(JSContext* ctx, JSValueConst signal, js::V function);
// Takes out the algorithm with that id; a missing id is ignored.
void remove_algorithm(JSContext* ctx, JSValueConst signal, uint32_t id);

}  // namespace kiv_js::web::event
