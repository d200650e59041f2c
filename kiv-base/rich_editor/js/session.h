#pragma once
// The script class "RichEditorSession": what a script holds to drive one rich-text editor. An
// object wraps a shared editor session (several objects may wrap one) and adds what only scripts
// need: the schema and command registry that read script values, the script's event
// subscriptions, its dispatch handler (kept in the engine thread's hook table) and the
// transactions parked for that handler.
//
// Members that reach script code (dispatch, apply, run, content and decorations) use the object
// only to read its handles and let it go before the editor works, so handlers and listeners may
// call back into the same object. Events reach scripts as posted calls, after the script call in
// progress returns, in the order the editor announced them.

#include "kiv-base/rich_editor/commands/registry.h"
#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/hooks.h"
#include "kiv-base/rich_editor/view/session.h"

#include "kiv-core/element/system.h"

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::js {

using view::session::EditorSession;

// Transactions handed to a dispatch handler and not yet taken back, oldest first, at most 32.
struct PendingTransactions {
    static constexpr size_t kLimit = 32;
    std::mutex lock;
    std::deque<std::pair<uint64_t, state::Transaction>> list;

    void park(uint64_t number, state::Transaction tr);
    std::optional<state::Transaction> take(uint64_t number);
};

// A transaction on its way to a dispatch handler called at once: its JSON, with the "id" it is
// parked under, is made straight into script values when the call converts its argument, and the
// transaction is parked right after that, before the handler runs (or when the call is dropped
// without converting it), so that the value is made from the transaction itself, not from a copy.
class HandedTransaction {
public:
    HandedTransaction(std::shared_ptr<PendingTransactions> pending, uint64_t number, state::Transaction tr);
    HandedTransaction(const HandedTransaction&) = delete;
    HandedTransaction& operator=(const HandedTransaction&) = delete;
    ~HandedTransaction();

    // The transaction's script value; the transaction is parked afterwards, whatever the outcome.
    kiv_core::element::value::Result<kiv_core::element::JsOwned> to_js(const JsHost& host);

private:
    void park();

    std::shared_ptr<PendingTransactions> m_pending;
    uint64_t m_number;
    std::optional<state::Transaction> m_tr;
};

// The argument of a dispatch handler's call: a shared handle on the transaction handed over.
struct HandedTransactionArg {
    std::shared_ptr<HandedTransaction> handed;
};

class EventHook;
struct TransactionArg;

// The event subscriptions made through one object; destroying it ends every one of them.
//
// The object registers one listener with the editor session per event it follows (the first `on`
// of that event registers it, the last stop removes it) and serves its script listeners from its
// own table, in the order they subscribed. Subscribing, stopping and ending all of them thus cost
// no walk over the other listeners, however many there are. Listeners of one event subscribed
// through two objects over one session hear it object by object, each object's first subscription
// to that event deciding its turn.
class Subscriptions {
public:
    // "revision" and the session's six event kinds.
    static constexpr size_t kEvents = 7;

    explicit Subscriptions(EditorSession session);
    Subscriptions(const Subscriptions&) = delete;
    Subscriptions& operator=(const Subscriptions&) = delete;
    ~Subscriptions();

    // Keeps the hook as a listener of the event (0 "revision", 1 + a session event kind) and
    // returns the stop that ends it (through a weak reference).
    static kiv_core::element::system::Stop add(const std::shared_ptr<Subscriptions>& self, size_t event,
                                               std::shared_ptr<const EventHook> hook);
    void remove(size_t event, uint64_t number);

private:
    struct Followed {
        uint64_t session_number = 0;  // the session listener, 0 while none is registered
        std::map<uint64_t, std::shared_ptr<const EventHook>> hooks;  // by hook number
    };
    // Posts the value to every listener of the event; only on the thread that made the object.
    void deliver(size_t event, const Json& value) const;
    uint64_t follow(const std::shared_ptr<Subscriptions>& self, size_t event);

    EditorSession m_session;
    std::thread::id m_thread;
    std::array<Followed, kEvents> m_events;
};

// The native key of one script listener in the engine thread's `EVENT_HOOKS`; destroyed on its
// own thread it releases the listener.
class EventHook {
public:
    // Stores the listener under a new number in this thread's table.
    explicit EventHook(ScriptFunction listener);
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;
    ~EventHook();

    uint64_t number() const { return m_number; }

    // Posts a call of the listener with the value; on another thread, or with the listener gone,
    // the value is dropped.
    void post(Json value) const;

private:
    std::thread::id m_thread;
    uint64_t m_number;
};

class RichEditorSession {
public:
    static const class_::ClassDef DEF;

    // An object over an editor session with the built-in command registry.
    static RichEditorSession over(EditorSession session, model::Schema schema);

    struct Handles {
        EditorSession session;
        model::Schema schema;
    };
    Handles handles() const { return Handles{m_session, m_schema}; }
    const EditorSession& session() const { return m_session; }
    const model::Schema& schema() const { return m_schema; }
    const std::shared_ptr<const rich_editor::commands::registry::CommandRegistry>& commands() const { return m_commands; }
    void set_commands(std::shared_ptr<const rich_editor::commands::registry::CommandRegistry> registry) {
        m_commands = std::move(registry);
    }

    // Subscribes a listener to "revision" or one of the session's event kinds.
    tl::expected<kiv_core::element::system::Stop, std::string> on(std::string_view event, ScriptFunction listener) const;
    // Installs (or, with none, removes) the script's dispatch handler.
    void set_dispatch_transaction(ScriptFunction handler) const;
    // The parked transaction of the JSON's "id", else the JSON read against the current state.
    model::Result<state::Transaction, std::string> take_transaction(const Json& value) const;
    // The argument's parked transaction, else its JSON as `take_transaction` reads it.
    model::Result<state::Transaction, std::string> take_transaction(TransactionArg& value) const;

    std::shared_ptr<const HookRef> hook() const { return m_hook; }
    std::shared_ptr<PendingTransactions> pending() const { return m_pending; }

private:
    RichEditorSession(EditorSession session, model::Schema schema);

    EditorSession m_session;
    model::Schema m_schema;
    std::shared_ptr<const rich_editor::commands::registry::CommandRegistry> m_commands;
    std::shared_ptr<const HookRef> m_hook;
    std::shared_ptr<PendingTransactions> m_pending;
    std::shared_ptr<Subscriptions> m_subscriptions;
};

// The `tr` argument of `dispatch` and `applyTransaction`. An object whose "id" names a transaction
// parked with the session it is given to (`this`) is that transaction, taken from the list as it is
// read, without reading the rest of the object (which carries the whole document); any other value
// is read as transaction JSON, failing as JSON values do.
struct TransactionArg {
    std::optional<state::Transaction> parked;
    Json json;
};

// Dispatches a transaction through the session (its handler first) while `IN_CALL` is raised.
Outcome<std::monostate> dispatch_transaction(const EditorSession& session, state::Transaction tr);
// Applies a transaction to the current state and commits what was applied, bypassing the handler.
Outcome<std::monostate> apply_transaction(const EditorSession& session, state::Transaction tr);

}  // namespace kiv_base::rich_editor::js

template <>
struct kiv_core::element::JsValue<kiv_base::rich_editor::js::TransactionArg> {
    static Decoded<kiv_base::rich_editor::js::TransactionArg> from_js(JsIn v);
};

template <>
struct kiv_core::element::JsValue<kiv_base::rich_editor::js::HandedTransactionArg> {
    static Result<JsOwned> to_js(const kiv_base::rich_editor::js::HandedTransactionArg& v, const JsHost& host);
};
