#include "kiv-js/scheduler/scheduler.h"

#include "kiv-core/fatal.h"

extern "C" {
#include "quickjs.h"
}

namespace kiv_js::scheduler {

void broken(const char* message) { kiv_core::fatal(message); }

void mark_stack_top(JSRuntime* runtime) { JS_UpdateStackTop(runtime); }

void EngineWake::set(std::function<void()> callback) {
    auto shared = callback ? std::make_shared<const std::function<void()>>(std::move(callback)) : nullptr;
    std::shared_ptr<const std::function<void()>> old;
    {
        std::lock_guard lock(m_mutex);
        old = std::exchange(m_callback, std::move(shared));
    }
}

void EngineWake::clear() { set({}); }

void EngineWake::wake() {
    std::shared_ptr<const std::function<void()>> callback;
    {
        std::lock_guard lock(m_mutex);
        callback = m_callback;
    }
    if (callback) (*callback)();
}

Scheduler::Scheduler() = default;

Scheduler::~Scheduler() {
    disable();
    // Futures still waiting on the input/output thread are dropped, which abandons them there
    // without waiting for them.
    m_futures.clear();
}

void Scheduler::set_wake(std::function<void()> callback) {
    if (m_disabled) return;
    m_wake->set(std::move(callback));
}

void Scheduler::disable() {
    m_disabled = true;
    m_wake->clear();
    // The futures hold script values (callbacks, the objects they keep alive): they go now, while
    // the runtime and its context still live, never after the runtime was freed.
    std::vector<BoxFuture<Unit>> futures = std::move(m_futures);
    m_futures.clear();
    futures.clear();
}

tl::expected<void, std::string> Scheduler::start_io() {
    // The input/output thread is the process's one "kiv-js-io" Asio loop, made on first use by the
    // connections themselves; starting it here only records that scripts of this runtime use it.
    m_io = true;
    return {};
}

Scheduler::Held::Held(Scheduler& s) : m_scheduler(s) {
    if (!s.try_lock()) broken("nested asynchronous JS runtime entry");
}

void Scheduler::spawn(BoxFuture<Unit> future) {
    if (m_disabled) return;
    m_futures.push_back(std::move(future));
}

Poll Scheduler::poll_job(JSRuntime* runtime) {
    if (m_disabled) return {Poll::Idle, nullptr};
    if (!try_lock()) return {Poll::NotNow, nullptr};
    struct Unlock {
        Scheduler& s;
        ~Unlock() { s.unlock(); }
    } unlock{*this};
    mark_stack_top(runtime);

    if (JS_IsJobPending(runtime)) {
        JSContext* in = nullptr;
        int ran = JS_ExecutePendingJob(runtime, &in);
        if (ran < 0) return {Poll::Failed, in};
        return {Poll::Ran, nullptr};
    }
    if (m_futures.empty()) return {Poll::Idle, nullptr};

    // One pass over the native futures: a finished one is dropped, a waiting one keeps the waker.
    kiv_core::element::task::Context cx{waker()};
    bool progressed = false;
    for (size_t i = 0; i < m_futures.size();) {
        if (m_futures[i]->poll(cx)) {
            m_futures.erase(m_futures.begin() + ptrdiff_t(i));
            progressed = true;
        } else {
            ++i;
        }
    }
    if (progressed) return {Poll::Ran, nullptr};
    return {Poll::NotNow, nullptr};
}

tl::expected<std::unique_ptr<Context>, std::string> Context::full(JSRuntime* runtime,
                                                                  std::shared_ptr<Scheduler> scheduler) {
    JSContext* context = scheduler->ready(runtime, [](JSRuntime* rt) { return JS_NewContext(rt); });
    if (!context) return tl::unexpected(std::string("the script engine could not create a context"));
    return std::unique_ptr<Context>(new Context(context, runtime, std::move(scheduler)));
}

void Context::retire() {
    if (!m_context) return;
    kiv_core::cell::Borrows::Write borrow(m_borrows, "already borrowed: the JS context is in use");
    JSContext* context = std::exchange(m_context, nullptr);
    JS_FreeContext(context);
}

}  // namespace kiv_js::scheduler
