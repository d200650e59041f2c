#include "kiv-core/element/task/executor.h"

#include "kiv-core/element/component/error.h"
#include "kiv-core/element/task/workers.h"

#include <algorithm>

namespace kiv_core::element::task {

namespace {
thread_local WorkerRuntime* CURRENT_RUNTIME = nullptr;

// The waker of one task: puts its id on the ready list and rings the engine.
class TaskWaker final : public Waker::Target {
public:
    TaskWaker(std::shared_ptr<Ready> ready, uint64_t id) : m_ready(std::move(ready)), m_id(id) {}
    void wake() override { m_ready->push(m_id); }

private:
    std::shared_ptr<Ready> m_ready;
    uint64_t m_id;
};

// A failure's message: the text it carries, else "a panic".
std::string failure_message(std::exception_ptr failure) { return component::panic_message(std::move(failure)); }
}  // namespace

WorkerRuntime* WorkerRuntime::current() { return CURRENT_RUNTIME; }
WorkerRuntime::Enter::Enter(WorkerRuntime* runtime) : m_previous(CURRENT_RUNTIME) { CURRENT_RUNTIME = runtime; }
WorkerRuntime::Enter::~Enter() { CURRENT_RUNTIME = m_previous; }

void Ready::push(uint64_t id) {
    {
        std::lock_guard guard(ready_lock);
        ready.push_back(id);
    }
    ring();
}

void Ready::ring() {
    std::shared_ptr<std::function<void()>> callback;
    {
        std::lock_guard guard(notify_lock);
        callback = notify;
    }
    if (callback && *callback) (*callback)();
}

// --- timers ---

TimerKey& TimerKey::operator=(TimerKey&& other) noexcept {
    if (this != &other) {
        remove();
        m_deadline = other.m_deadline;
        m_seq = other.m_seq;
        m_timers = std::move(other.m_timers);
    }
    return *this;
}

TimerKey::~TimerKey() { remove(); }

TimerKey WorkerRuntime::sleep_until(Instant deadline, Waker waker) {
    wake_at(deadline, std::move(waker));
    return TimerKey(deadline, 0, {});
}

void TimerKey::remove() {
    std::shared_ptr<Timers> timers = m_timers.lock();
    m_timers.reset();
    if (!timers) return;
    Waker dropped;
    {
        std::lock_guard guard(timers->lock);
        auto found = timers->entries.find({m_deadline, m_seq});
        if (found == timers->entries.end()) return;
        dropped = std::move(found->second);
        timers->entries.erase(found);
    }
}

void TimerKey::set_waker(const Waker& waker) const {
    std::shared_ptr<Timers> timers = m_timers.lock();
    if (!timers) return;
    Waker old;
    {
        std::lock_guard guard(timers->lock);
        auto found = timers->entries.find({m_deadline, m_seq});
        if (found == timers->entries.end() || found->second.will_wake(waker)) return;
        old = std::exchange(found->second, waker);
    }
}

// --- executor ---

std::shared_ptr<Executor> Executor::create() { return std::shared_ptr<Executor>(new Executor()); }

Executor::Executor() : m_ready(std::make_shared<Ready>()), m_timers(std::make_shared<Timers>()) {}

Executor::~Executor() {
    // Tasks go first: dropping a future may run code that looks at the other members.
    auto tasks = std::move(m_tasks);
    tasks.clear();
}

uint64_t Executor::spawn(uint32_t node, BoxFuture<Unit> future) {
    const uint64_t id = ++m_next_id;
    BoxFuture<Unit> replaced;
    auto& entry = m_tasks[id];
    replaced = std::exchange(entry.future, std::move(future));
    entry.node = node;
    replaced.reset();
    m_ready->push(id);
    return id;
}

void Executor::cancel(uint64_t id) {
    auto found = m_tasks.find(id);
    if (found == m_tasks.end()) return;
    BoxFuture<Unit> future = std::move(found->second.future);
    m_tasks.erase(found);
    future.reset();  // may re-enter the executor
}

bool Executor::poll_ready() {
    std::vector<uint64_t> ids;
    {
        std::lock_guard guard(m_ready->ready_lock);
        ids.swap(m_ready->ready);
    }
    if (ids.empty()) return false;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    std::optional<WorkerRuntime::Enter> entered;
    if (m_runtime) entered.emplace(m_runtime.get());
    // Keeps the executor alive while a task drops the last outside reference to it.
    std::shared_ptr<Executor> self = shared_from_this();
    for (const uint64_t id : ids) {
        BoxFuture<Unit> future;
        {
            auto found = m_tasks.find(id);
            if (found == m_tasks.end() || !found->second.future) continue;
            future = std::move(found->second.future);
        }
        Context cx{Waker(std::make_shared<TaskWaker>(m_ready, id))};
        std::optional<Unit> done;
        std::exception_ptr failure;
        try {
            done = future->poll(cx);
        } catch (...) {
            failure = std::current_exception();
        }
        cx.waker = Waker();
        auto found = m_tasks.find(id);
        if (!failure && !done) {
            if (found != m_tasks.end()) {
                BoxFuture<Unit> stray = std::exchange(found->second.future, std::move(future));
                stray.reset();
            } else {
                future.reset();  // cancelled while it ran
            }
            continue;
        }
        if (failure) {
            std::string message = failure_message(failure);
            if (found != m_tasks.end()) m_failures.emplace_back(found->second.node, std::move(message));
        }
        if (found != m_tasks.end()) m_tasks.erase(found);
        future.reset();
    }
    return true;
}

void Executor::act(Action action) {
    // Only the first action since the engine last took them rings it: the engine takes them all at
    // once, and a page step of a long menu queues a measurement per item.
    const bool first = m_actions.empty();
    m_actions.push_back(std::move(action));
    if (first) m_ready->ring();
}

std::deque<Action> Executor::take_actions() { return std::exchange(m_actions, {}); }

std::vector<std::pair<uint32_t, std::string>> Executor::take_failures() { return std::exchange(m_failures, {}); }

TimerKey Executor::add_timer(Instant deadline, Waker waker) {
    uint64_t seq;
    {
        std::lock_guard guard(m_timers->lock);
        seq = m_timers->next_seq++;
        m_timers->entries[{deadline, seq}] = std::move(waker);
    }
    return TimerKey(deadline, seq, m_timers);
}

void Executor::fire_timers(Instant now) {
    std::vector<Waker> due;
    {
        std::lock_guard guard(m_timers->lock);
        auto& entries = m_timers->entries;
        while (!entries.empty() && entries.begin()->first.first <= now) {
            due.push_back(std::move(entries.begin()->second));
            entries.erase(entries.begin());
        }
    }
    for (const Waker& w : due) w.wake();
}

std::optional<Instant> Executor::next_timer() const {
    std::lock_guard guard(m_timers->lock);
    if (m_timers->entries.empty()) return std::nullopt;
    return m_timers->entries.begin()->first.first;
}

void Executor::set_notify(std::function<void()> notify) {
    std::shared_ptr<std::function<void()>> old;
    {
        std::lock_guard guard(m_ready->notify_lock);
        old = std::exchange(m_ready->notify, std::make_shared<std::function<void()>>(std::move(notify)));
    }
}

void Executor::set_runtime(std::shared_ptr<WorkerRuntime> runtime) { m_runtime = std::move(runtime); }

void Executor::after_answer(AfterAnswer answer) { m_after.push_back(std::move(answer)); }

void Executor::hand_answers() {
    for (auto& a : m_after) m_due.push_back(std::move(a));
    m_after.clear();
}

void TaskHandle::cancel() const {
    if (std::shared_ptr<Executor> executor = m_executor.lock()) executor->cancel(m_id);
}

// --- delays ---

std::optional<Unit> Delay::poll(Context& cx) {
    if (kiv_core::time::now() >= m_deadline) {
        m_key.reset();
        return Unit{};
    }
    if (m_key) {
        m_key->set_waker(cx.waker);
        return std::nullopt;
    }
    if (std::shared_ptr<Executor> executor = m_executor.lock()) {
        m_key.emplace(executor->add_timer(m_deadline, cx.waker));
        return std::nullopt;
    }
    if (!m_sleeping) {
        m_sleeping = true;
        // The runtime this thread works in, else the process-wide one (which lives for ever).
        WorkerRuntime* runtime = WorkerRuntime::current();
        if (!runtime) runtime = shared_runtime().get();
        // The runtime's sleep goes with the delay: a wait that ends another way (a socket that
        // closed before its deadline) leaves no sleeper behind until the deadline.
        m_key.emplace(runtime->sleep_until(m_deadline, cx.waker));
    }
    return std::nullopt;
}

Task<Unit> act_after(const std::shared_ptr<Executor>& executor, uint32_t node, Duration delay, Action action) {
    // An enormous delay saturates to a deadline that never comes instead of wrapping around.
    const Instant deadline = kiv_core::time::now().saturating_add(delay);
    std::weak_ptr<Executor> weak = executor;
    auto body = [](Delay wait, std::weak_ptr<Executor> weak, Action action) -> Async<Unit> {
        co_await wait;
        if (std::shared_ptr<Executor> executor = weak.lock()) executor->act(std::move(action));
    }(Delay(deadline, weak), weak, std::move(action));
    const uint64_t id = executor->spawn(node, std::move(body).boxed());
    return Task<Unit>(weak, Answer<Unit>(), id, false);
}

// --- file answers ---

void FileAnswer::deliver(Paths paths, std::optional<std::string> error) && {
    switch (kind) {
    case Kind::Many:
        if (error)
            many->deliver(tl::make_unexpected(std::move(*error)));
        else if (paths.empty())
            many->deliver(std::optional<Paths>());
        else
            many->deliver(std::optional<Paths>(std::move(paths)));
        break;
    case Kind::One:
    case Kind::Save:
        if (error)
            one->deliver(tl::make_unexpected(std::move(*error)));
        else if (paths.empty())
            one->deliver(std::optional<std::string>());
        else
            one->deliver(std::optional<std::string>(std::move(paths.front())));
        break;
    case Kind::Text:
        text->deliver(error ? std::optional<std::string>(std::move(*error)) : std::nullopt);
        break;
    }
}

}  // namespace kiv_core::element::task
