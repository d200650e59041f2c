#include "kiv-js/host/host.h"

#include "kiv-js/dom/dom.h"
#include "kiv-js/env/env.h"
#include "kiv-js/dom/each.h"
#include "kiv-js/host/payload.h"

#include "kiv-core/element/call.h"
#include "kiv-core/element/callback.h"
#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/log/log.h"
#include "kiv-core/element/component/registry.h"
#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/runtime/registries.h"
#include "kiv-js/animated/animated.h"
#include "kiv-js/chunks/chunks.h"
#include "kiv-js/classes/classes.h"
#include "kiv-js/components/components.h"
#include "kiv-js/console/console.h"
#include "kiv-js/host/globals.h"
#include "kiv-js/host_channel/host_channel.h"
#include "kiv-js/list/list.h"
#include "kiv-js/modules/loader.h"
#include "kiv-js/modules/table.h"
#include "kiv-js/reactive/graph.h"
#include "kiv-js/standard/standard.h"
#include "kiv-js/web/fetch/fetch.h"
#include "kiv-js/web/js.h"
#include "kiv-js/web/mod.h"
#include "kiv-js/sandbox/prelude.h"
#include "kiv-js/scheduler/scheduler.h"
#include "kiv-js/keymap/keymap.h"
#include "kiv-js/state/state.h"
#include "kiv-js/touch/touch.h"
#include "kiv-js/window/window.h"

#include <cstring>

namespace kiv_js::host {

namespace log = kiv_core::log;
using error::JsError;
using sandbox::Phase;

namespace {

constexpr std::string_view TAG = "kiv-quickjs-2021-03-27/bc2/le";
constexpr std::string_view BUNDLE = "bundle.js";

// The engine's own interruption: an InternalError "interrupted" thrown while the budget or the
// stop flag says it stops the script. The script cannot catch it, so it is never a rejection.
bool is_interruption(JSContext* context, JSValueConst value) {
    if (!JS_IsError(context, value)) return false;
    JSValue message = JS_GetPropertyStr(context, value, "message");
    const char* text = JS_ToCString(context, message);
    const bool interrupted = text && std::strcmp(text, "interrupted") == 0;
    JS_FreeCString(context, text);
    JS_FreeValue(context, message);
    return interrupted;
}

void track_rejection(JSContext* context, JSValueConst promise, JSValueConst reason, JS_BOOL handled, void* opaque) {
    auto& shared = *static_cast<Shared*>(opaque);
    const void* identity = JS_VALUE_GET_PTR(promise);
    if (handled) {
        auto found = std::find_if(shared.rejections.begin(), shared.rejections.end(),
                                  [&](const Rejection& r) { return r.identity == identity; });
        if (found != shared.rejections.end()) shared.rejections.erase(found);
        return;
    }
    if (shared.interrupting && shared.interrupting() && is_interruption(context, reason)) return;
    shared.rejections.push_back(Rejection{Kept(context, promise), Kept(context, reason), identity});
}

std::string trim_end(std::string text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

}  // namespace

std::string_view bytecode_tag() { return TAG; }

// A module evaluation and how it settled. This engine evaluates a module at once, so its promise
// is made settled; one still pending waits in the host's list until a job drain settles it.
struct Host::Evaluation {
    enum State : uint8_t { Pending, Fulfilled, Rejected };
    State state = Pending;
    std::optional<Kept> value;
};

tl::expected<std::unique_ptr<Host>, JsError> Host::with_options(HostOptions options) {
    std::unique_ptr<Host> host(new Host());
    Host& h = *host;
    h.m_harden = options.harden;
    sandbox::Limits limits{options.heap_limit,   options.max_stack_size, options.change_limit,
                           options.canvas_limit, options.load_budget,    options.call_budget};

    // 1-3: the allocator and its flag, the scheduler, the runtime on that allocator.
    h.m_allocator = std::make_unique<sandbox::HeapAllocator>(0);
    h.m_out_of_memory = h.m_allocator->out_of_memory();
    h.m_scheduler = std::make_shared<scheduler::Scheduler>();
    h.m_runtime = JS_NewRuntime2(&sandbox::HeapAllocator::functions(), h.m_allocator.get());
    if (!h.m_runtime) return tl::unexpected(JsError{"the script engine could not create a runtime"});

    // 4-5: the module table with its resolver and loader, the stack limit, the budget's
    // interrupt handler.
    std::vector<kiv_core::element::component::Registry> application;
    for (const auto& registry : options.registries)
        if (registry) application.push_back(*registry);
    // The framework's native modules and classes, and the application's, made through the native
    // classes' call path.
    h.m_table = std::make_unique<modules::ModuleTable>(kiv_core::runtime::registries(), application,
                                                       classes::makers());
    h.m_table->set_heap_limit(options.heap_limit);
    h.m_table->set_heap(h.m_allocator.get());
    h.m_budget = std::make_unique<sandbox::Budget>(limits);
    h.m_scheduler->ready(h.m_runtime, [&](JSRuntime* rt) {
        modules::install(rt, h.m_table.get());
        JS_SetMaxStackSize(rt, size_t(options.max_stack_size));
        h.m_budget->install(rt, nullptr);
    });

    // 6: the context.
    auto context = scheduler::Context::full(h.m_runtime, h.m_scheduler);
    if (!context) return tl::unexpected(JsError{std::move(context.error())});
    h.m_context = std::move(*context);

    // 7-8: the shared record and the rejection tracker writing into it.
    h.m_shared = std::make_shared<Shared>();
    h.m_shared->access = std::make_shared<const kiv_core::access::Access>();
    h.m_shared->limits = limits;
    h.m_shared->scheduler = h.m_scheduler;
    h.m_shared->interrupting = [&h] { return h.m_budget->tripped() || (h.m_stop_flag && h.m_stop_flag->load()); };
    h.m_scheduler->ready(h.m_runtime, [&](JSRuntime* rt) {
        JS_SetHostPromiseRejectionTracker(rt, track_rejection, h.m_shared.get());
    });

    if (!options.posts) options.posts = std::make_shared<const kiv_core::element::call::Posts>();

    // 9: inside the context, the state, the base URL, the globals and the hardening prelude.
    std::optional<JsError> failed = h.m_context->with([&](JSContext* cx) -> std::optional<JsError> {
        state::install(cx, h.m_shared, std::move(options.registries), std::move(options.posts));
        state::State& st = *state::of(cx);
        // What the module table holds goes first when the state is released, each part at its
        // place in the release order (after the script's native resources closed).
        modules::ModuleTable* table = h.m_table.get();
        st.on_release(state::Member::ModuleTable, [table](JSContext*) { table->free_objects(); });
        st.on_release(state::Member::Hot, [table](JSContext*) { table->hot().free_all(); });
        st.on_release(state::Member::Chunks, [table](JSContext*) { table->imports().clear(); });
        st.on_release(state::Member::HostChannel, [table](JSContext*) { table->channel().free_all(); });
        if (!classes::install(cx)) return JsError::pending(cx);
        if (options.base_url) st.base_url = parse_base_url(*options.base_url);
        // The host's globals (the console, chunk imports, timers and frames), the standard
        // library, then the manual clock's replacements.
        if (!web::js::setup(cx) || !console::install(cx) || !chunks::install(cx) || !install_globals(cx) ||
            !web::install(cx) || !standard::install(cx) || !install_clock(cx) || !dom::install(cx) ||
            !env::install(cx))
            return JsError::pending(cx);
        if (options.harden) {
            const std::string_view prelude = sandbox::hardening_prelude();
            JSValue done = JS_Eval(cx, prelude.data(), prelude.size(), "eval_script",
                                   JS_EVAL_TYPE_GLOBAL | JS_EVAL_FLAG_STRICT);
            if (JS_IsException(done)) return JsError::pending(cx);
            JS_FreeValue(cx, done);
        }
        return std::nullopt;
    });
    if (failed) return tl::unexpected(std::move(*failed));
    // The limit holds from here; a host that already needs more is no host.
    h.m_allocator->set_limit(options.heap_limit);
    if (options.heap_limit != 0 && h.m_allocator->used() > options.heap_limit) {
        h.m_out_of_memory->store(true);
        return tl::unexpected(h.classify(JsError{"out of memory"}));
    }
    return host;
}

Host::~Host() {
    stop_work();
    m_scheduler.reset();
    if (m_runtime) JS_FreeRuntime(std::exchange(m_runtime, nullptr));
    m_table.reset();
}

bool Host::live() const { return m_context && m_context->live(); }

JSRuntime* Host::runtime() const {
    if (!m_runtime) scheduler::broken("live VM");
    return m_runtime;
}

template <typename Body>
bool Host::guarded(Phase phase, Body&& body) {
    if (m_shared->stop_reason) {
        if (m_depth == 0) stop_work();
        return false;
    }
    ++m_depth;
    const bool armed = m_budget->arm(phase);
    body();
    if (armed) m_budget->disarm();
    if (m_out_of_memory->load() && !m_shared->stop_reason) uncaught(JsError{"out of memory"});
    --m_depth;
    if (m_depth == 0 && m_shared->stop_reason) stop_work();
    return true;
}

template <typename Body>
void Host::inside(Body&& body) {
    std::optional<JsError> failed = m_context->with([&](JSContext* cx) -> std::optional<JsError> {
        if (body(cx)) return std::nullopt;
        return JsError::pending(cx);
    });
    if (failed) uncaught(std::move(*failed));
}

JsError Host::classify(JsError error) {
    if (auto tripped = m_budget->take_tripped()) {
        error.message = fmt::format("the script was interrupted: {} exceeded its budget of {} ms\n{}",
                                    sandbox::label(*tripped),
                                    sandbox::whole_millis(m_budget->limits().budget(*tripped)), error.message);
    } else if (m_out_of_memory->load()) {
        std::string text = fmt::format(
            "the script ran out of memory (the JS heap is limited to {} MB) and was stopped. Keep large data out "
            "of JS: load it in pages, or keep it on the native side (a server, a native module) and hand JS only "
            "what it shows.",
            m_budget->limits().heap_limit / 1'048'576);
        m_shared->record_stop(text);
        error.message = text + "\n" + error.message;
    }
    return error;
}

void Host::uncaught(JsError error) {
    JsError classified = classify(std::move(error));
    if (m_error_handler)
        m_error_handler(std::move(classified.message));
    else
        log::error("js", "uncaught exception: {}", classified.message);
}

void Host::stop(std::string reason) {
    m_shared->record_stop(std::move(reason));
    if (m_depth == 0) stop_work();
}

void Host::stop_work() {
    if (m_scheduler) m_scheduler->disable();
    // A host whose building failed before its shared record existed has nothing more to stop.
    if (!m_shared) return;
    m_shared->system_wake = nullptr;
    m_shared->exit = nullptr;
    m_evaluations.clear();
    m_shared->timers.clear();
    m_shared->frames.clear();
    if (live()) {
        m_context->with([&](JSContext* cx) { state::uninstall(cx); });
        m_context->retire();
    }
    if (m_runtime) {
        m_scheduler->ready(m_runtime, [](JSRuntime* rt) { JS_SetHostPromiseRejectionTracker(rt, nullptr, nullptr); });
    }
    m_shared->rejections.clear();
    m_shared->interrupting = nullptr;
    m_error_handler = nullptr;
    m_rejection_handler = nullptr;
}

// --- evaluation ---

tl::expected<void, std::string> Host::evaluate(std::function<JSValue(JSContext*)> declare) {
    if (m_shared->stop_reason) {
        if (m_depth == 0) stop_work();
        return tl::unexpected(*m_shared->stop_reason);
    }
    tl::expected<void, JsError> result;
    guarded(Phase::Load, [&] {
        std::shared_ptr<Evaluation> evaluation;
        std::optional<JsError> failed = m_context->with([&](JSContext* cx) -> std::optional<JsError> {
            JSValue module = declare(cx);
            if (JS_IsException(module)) return JsError::pending(cx);
            JSValue value = JS_EvalFunction(cx, module);
            if (JS_IsException(value)) return JsError::pending(cx);
            evaluation = std::make_shared<Evaluation>();
            evaluation->state = Evaluation::Fulfilled;
            evaluation->value.emplace(cx, value);
            JS_FreeValue(cx, value);
            return std::nullopt;
        });
        if (failed) {
            result = tl::unexpected(classify(std::move(*failed)));
            return;
        }
        result = finish_evaluation(std::move(evaluation));
    });
    if (!result) return tl::unexpected(std::move(result.error().message));
    return {};
}

tl::expected<void, JsError> Host::finish_evaluation(std::shared_ptr<Evaluation> evaluation) {
    run_jobs();
    switch (evaluation->state) {
    case Evaluation::Fulfilled:
        return {};
    case Evaluation::Pending:
        m_evaluations.push_back(std::move(evaluation));
        return {};
    case Evaluation::Rejected:
        break;
    }
    JsError error = m_context->with([&](JSContext* cx) { return JsError::caught(cx, evaluation->value->get()); });
    return tl::unexpected(classify(std::move(error)));
}

void Host::settle_evaluations() {
    auto taken = std::exchange(m_evaluations, {});
    for (auto& evaluation : taken) {
        if (evaluation->state == Evaluation::Pending) {
            m_evaluations.push_back(std::move(evaluation));
        } else if (evaluation->state == Evaluation::Rejected) {
            JsError error =
                m_context->with([&](JSContext* cx) { return JsError::caught(cx, evaluation->value->get()); });
            uncaught(std::move(error));
        }
    }
}

tl::expected<void, std::string> Host::eval_source(std::string_view source) {
    std::string text(source);
    return evaluate([&](JSContext* cx) {
        return JS_Eval(cx, text.c_str(), text.size(), BUNDLE.data(), JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    });
}

tl::expected<void, std::string> Host::eval_bytecode(std::span<const uint8_t> bytecode) {
    const std::string_view tag(reinterpret_cast<const char*>(bytecode.data()), std::min(bytecode.size(), TAG.size() + 1));
    if (bytecode.size() <= TAG.size() || tag.substr(0, TAG.size()) != TAG || bytecode[TAG.size()] != 0) {
        if (m_shared->stop_reason) return tl::unexpected(*m_shared->stop_reason);
        return tl::unexpected(fmt::format("the bundle's bytecode was made for another script engine: this one reads "
                                          "only bytecode tagged \"{}\"",
                                          TAG));
    }
    const std::span<const uint8_t> body = bytecode.subspan(TAG.size() + 1);
    return evaluate([&](JSContext* cx) {
        JSValue module = JS_ReadObject(cx, body.data(), body.size(), JS_READ_OBJ_BYTECODE);
        if (JS_IsException(module)) return module;
        if (JS_VALUE_GET_TAG(module) != JS_TAG_MODULE) {
            JS_FreeValue(cx, module);
            return JS_ThrowSyntaxError(cx, "the bundle's bytecode holds no module");
        }
        if (JS_ResolveModule(cx, module) < 0) {
            JS_FreeValue(cx, module);
            return JS_EXCEPTION;
        }
        return module;
    });
}

tl::expected<std::vector<uint8_t>, std::string> compile_module(std::string_view source, std::string_view name) {
    JSRuntime* rt = JS_NewRuntime();
    JSContext* cx = JS_NewContext(rt);
    std::string text(source), file(name);
    JSValue module = JS_Eval(cx, text.c_str(), text.size(), file.c_str(), JS_EVAL_TYPE_MODULE | JS_EVAL_FLAG_COMPILE_ONLY);
    tl::expected<std::vector<uint8_t>, std::string> out;
    if (JS_IsException(module)) {
        out = tl::unexpected(JsError::pending(cx).message);
    } else {
        size_t length = 0;
        uint8_t* bytes = JS_WriteObject(cx, &length, module, JS_WRITE_OBJ_BYTECODE);
        JS_FreeValue(cx, module);
        if (!bytes) {
            out = tl::unexpected(JsError::pending(cx).message);
        } else {
            std::vector<uint8_t> tagged(TAG.begin(), TAG.end());
            tagged.push_back(0);
            tagged.insert(tagged.end(), bytes, bytes + length);
            js_free(cx, bytes);
            out = std::move(tagged);
        }
    }
    JS_FreeContext(cx);
    JS_FreeRuntime(rt);
    return out;
}

tl::expected<bool, std::string> Host::eval_script(std::string_view name, std::string_view source) {
    if (m_shared->stop_reason) {
        if (m_depth == 0) stop_work();
        return tl::unexpected(*m_shared->stop_reason);
    }
    // Hardened builds run no code from strings, and a hot update is code from a string.
    if (m_harden)
        return tl::unexpected(std::string(
            "hot updates are refused: this build is hardened and runs no code from strings (development builds "
            "allow it)"));
    tl::expected<bool, std::string> result = false;
    guarded(Phase::Load, [&] {
        std::string text(source), file(name);
        auto evaluated = m_context->with([&](JSContext* cx) -> tl::expected<bool, JsError> {
            JSValue value = JS_Eval(cx, text.c_str(), text.size(), file.c_str(), JS_EVAL_TYPE_GLOBAL);
            if (JS_IsException(value)) return tl::unexpected(JsError::pending(cx));
            const bool applied = JS_VALUE_GET_TAG(value) == JS_TAG_BOOL && JS_VALUE_GET_BOOL(value);
            JS_FreeValue(cx, value);
            return applied;
        });
        if (!evaluated) {
            result = tl::unexpected(classify(std::move(evaluated.error())).message);
            return;
        }
        result = *evaluated;
        run_jobs();
    });
    return result;
}

// --- jobs ---

void Host::run_jobs() {
    guarded(Phase::Call, [&] {
        JSRuntime* rt = runtime();
        for (;;) {
            for (;;) {
                scheduler::Poll poll = m_scheduler->poll_job(rt);
                if (poll.kind == scheduler::Poll::Failed) {
                    JsError error = m_scheduler->ready(rt, [&](JSRuntime*) { return JsError::pending(poll.failed); });
                    uncaught(std::move(error));
                    if (m_shared->stop_reason) break;
                } else if (poll.kind != scheduler::Poll::Ran) {
                    break;
                } else if (m_budget->tripped()) {
                    // This engine turns an interrupted promise reaction into a rejection of the
                    // derived promise, which is no error of the script's; the overrun is.
                    uncaught(JsError{"InternalError: interrupted"});
                }
            }
            if (m_shared->stop_reason) return;
            settle_evaluations();
            auto taken = std::exchange(m_shared->rejections, {});
            if (taken.empty() || m_out_of_memory->load() || m_shared->stop_reason) return;
            report_rejections(std::move(taken));
        }
    });
}

void Host::report_rejections(std::vector<Rejection> taken) {
    for (auto& rejection : taken) {
        std::string text = m_context->with([&](JSContext* cx) {
            std::string formatted;
            if (JS_GetRuntime(cx) != rejection.reason.runtime()) return formatted;
            console::format_value(cx, rejection.reason.get(), formatted);
            return trim_end(std::move(formatted));
        });
        if (m_rejection_handler)
            m_rejection_handler(std::move(text));
        else
            log::error("js", "unhandled rejection: {}", text);
    }
}

void Host::run_system() {
    guarded(Phase::Call, [&] { run_jobs(); });
}

// --- time and posted work ---

void Host::run_timers(kiv_core::time::Instant now) {
    if (live() && !m_shared->stop_reason) {
        guarded(Phase::Call, [&] {
            m_context->with([&](JSContext* cx) { host_channel::expire(cx, now); });
            run_jobs();
        });
    }
    for (;;) {
        std::shared_ptr<timers::Timer> timer = m_shared->timers.pop_due(now);
        if (!timer) return;
        if (m_shared->stop_reason) return;
        guarded(Phase::Call, [&] {
            inside([&](JSContext* cx) {
                if (JS_GetRuntime(timer->context()) != JS_GetRuntime(cx)) {
                    JS_ThrowInternalError(cx, "the timer's function belongs to another runtime");
                    return false;
                }
                JSValue result = JS_Call(cx, timer->function(), JS_UNDEFINED, 0, nullptr);
                if (JS_IsException(result)) return false;
                JS_FreeValue(cx, result);
                return true;
            });
            run_jobs();
        });
    }
}

std::optional<kiv_core::time::Instant> Host::next_timer() {
    std::optional<kiv_core::time::Instant> timer = m_shared->timers.next();
    std::optional<kiv_core::time::Instant> call;
    if (live()) {
        call = m_context->with([](JSContext* cx) { return host_channel::next_deadline(cx); });
    }
    if (!timer) return call;
    if (!call) return timer;
    return *call < *timer ? call : timer;
}

void Host::run_frame() {
    guarded(Phase::Call, [&] {
        auto frames = std::exchange(m_shared->frames, {});
        if (frames.empty()) return;
        m_context->with([&](JSContext* cx) {
            double time = 0;
            JSValue global = JS_GetGlobalObject(cx);
            JSValue performance = JS_GetPropertyStr(cx, global, "performance");
            JSValue now = JS_IsException(performance) ? JS_EXCEPTION : JS_GetPropertyStr(cx, performance, "now");
            JSValue value = JS_IsException(now) ? JS_EXCEPTION : JS_Call(cx, now, performance, 0, nullptr);
            if (JS_IsException(value) || JS_ToFloat64(cx, &time, value) < 0) {
                time = 0;
                JS_FreeValue(cx, JS_GetException(cx));
            }
            JS_FreeValue(cx, value);
            JS_FreeValue(cx, now);
            JS_FreeValue(cx, performance);
            JS_FreeValue(cx, global);
            for (auto& [id, callback] : frames) {
                JSValue argument = JS_NewFloat64(cx, time);
                JSValue result = JS_Call(cx, callback.get(), JS_UNDEFINED, 1, &argument);
                if (JS_IsException(result)) uncaught(JsError::pending(cx));
                JS_FreeValue(cx, result);
            }
        });
        run_jobs();
    });
}

bool Host::has_posted() {
    if (!live()) return false;
    auto posts = m_context->with([](JSContext* cx) { return state::of(cx)->posts; });
    return posts && posts->has_calls();
}

void Host::run_posted() {
    if (m_shared->stop_reason) {
        if (live()) {
            if (auto posts = m_context->with([](JSContext* cx) { return state::of(cx)->posts; })) posts->close();
        }
        if (m_depth == 0) stop_work();
        return;
    }
    guarded(Phase::Call, [&] {
        // The calls native code posted to script functions, in order; an uncatchable exception one
        // of them raised stops the rest and is reported here.
        inside([&](JSContext* cx) { return !classes::run_posted(cx); });
        run_jobs();
    });
}

void Host::collect_garbage() {
    guarded(Phase::Call, [&] {
        m_scheduler->ready(runtime(), [](JSRuntime* rt) { JS_RunGC(rt); });
        // Rows of collected signals are free now: the graph gives back its free tail.
        if (live())
            m_context->with([](JSContext* cx) {
                if (auto* graph = reactive::graph_of(cx)) reactive::compact(*graph);
            });
        run_jobs();
    });
}

kiv_engine::script::HeapUsage Host::heap_usage() {
    if (!m_runtime) return {};
    JSMemoryUsage usage{};
    m_scheduler->ready(m_runtime, [&](JSRuntime* rt) { JS_ComputeMemoryUsage(rt, &usage); });
    return {m_allocator->used(), uint64_t(std::max<int64_t>(usage.obj_count, 0))};
}

// --- engine inputs ---

void Host::host_event(std::string name, kiv_core::host_channel::Json value) {
    if (!live()) return;
    guarded(Phase::Call, [&] {
        m_context->with([&](JSContext* cx) { host_channel::deliver(cx, name, value); });
        run_jobs();
    });
}

void Host::host_reply(uint64_t id, tl::expected<kiv_core::host_channel::Json, std::string> result) {
    if (!live()) return;
    guarded(Phase::Call, [&] {
        tl::expected<kiv_core::host_channel::Json, host_channel::ChannelError> outcome;
        if (result)
            outcome = std::move(*result);
        else
            outcome = tl::unexpected(host_channel::host_error(std::move(result.error())));
        m_context->with([&](JSContext* cx) { host_channel::finish(cx, id, outcome); });
        run_jobs();
    });
}

void Host::fetch_event(uint32_t id, kiv_engine::FetchEvent event) {
    if (!live()) return;
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) { return !web::fetch::event(cx, id, std::move(event)); });
        run_jobs();
    });
}

void Host::fetch_refused(uint32_t id, std::string message, std::string url) {
    if (!live()) return;
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) { return !web::fetch::refused(cx, id, message, url); });
        run_jobs();
    });
}

void Host::take_network(std::vector<kiv_core::platform::FetchOp>& out) {
    // Responses collected unread cancel their requests before the engine takes the queue.
    if (!m_shared->dropped.empty() && live()) m_context->with([&](JSContext* cx) { web::fetch::forget_dropped(cx); });
    for (auto& op : m_shared->network) out.push_back(std::move(op));
    m_shared->network.clear();
}

void Host::take_fonts(std::vector<std::string>& out) {
    for (auto& font : m_shared->fonts) out.push_back(std::move(font));
    m_shared->fonts.clear();
}

void Host::take_chunk_requests(std::vector<std::string>& out) {
    if (!live()) return;
    m_context->with([&](JSContext* cx) { chunks::take_requests(cx, out); });
}

void Host::add_chunk_source(std::string id, std::string source) {
    guarded(Phase::Call, [&] {
        m_context->with([&](JSContext* cx) { chunks::add(cx, id, std::move(source)); });
        run_jobs();
    });
}

void Host::add_chunk_bytecode(std::string id, std::vector<uint8_t>) {
    // Engine bytecode is read only from the verified package or the app bundle; a chunk file
    // could be anyone's, and crafted bytecode is not safe to read.
    chunk_failed("chunk bytecode is refused: chunks are read as source only", std::move(id));
}

void Host::chunk_failed(std::string message, std::string id) {
    guarded(Phase::Call, [&] {
        m_context->with([&](JSContext* cx) { chunks::failed(cx, id, message); });
        run_jobs();
    });
}

void Host::take_ops(std::vector<kiv_core::ops::Op>& out) {
    // A key map the turn's binds and unbinds changed goes out once, as it stands now.
    if (live())
        if (state::State* st = state::of(m_context->raw()); st && st->keymap && st->keymap->unsent)
            m_context->with([](JSContext* cx) {
                if (!keymap::send_if_changed(cx)) JS_FreeValue(cx, JS_GetException(cx));
            });
    if (out.empty())
        std::swap(out, m_shared->ops);
    else
        for (auto& op : m_shared->ops) out.push_back(std::move(op));
    m_shared->ops.clear();
    for (uint32_t node : m_shared->releases) out.emplace_back(kiv_core::ops::op::Release{node});
    m_shared->releases.clear();
    for (auto& animation : m_shared->animation_ops) out.emplace_back(kiv_core::ops::op::Animation{std::move(animation)});
    m_shared->animation_ops.clear();
}

void Host::bind_list(uint32_t node, const std::vector<std::pair<uint32_t, uint32_t>>& rows, size_t) {
    guarded(Phase::Call, [&] {
        if (live())
            m_context->with([&](JSContext* cx) {
                list::BindOutcome outcome = list::bind(cx, node, rows);
                // A cell whose content failed is reported; the other cells stand.
                if (!outcome.error.is_undefined()) uncaught(JsError::caught(cx, outcome.error.get()));
            });
        run_jobs();
    });
}

void Host::animations_finished(std::vector<kiv_engine::driver::FinishedAnimation> finished) {
    guarded(Phase::Call, [&] {
        if (live())
            for (const auto& notice : finished) {
                // A callback that threw is reported, and the next notice is still delivered.
                m_context->with([&](JSContext* cx) {
                    animated::Outcome outcome = animated::finished(cx, notice);
                    if (outcome.exception) uncaught(JsError::caught(cx, outcome.exception->get()));
                });
                if (m_shared->stop_reason) break;
            }
        run_jobs();
    });
}

void Host::dispatch_event(uint32_t node, kiv_core::ops::EventKind kind, const kiv_core::ops::EventPayload& payload) {
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) {
            // Window changes belong to the window module, touches to the gesture responder.
            if (const auto* window_change = payload.get_if<kiv_core::ops::payload::Window>()) {
                window::platform_event(cx, node, window_change->event);
                return true;
            }
            if (const auto* touch = payload.get_if<kiv_core::ops::payload::Touch>()) {
                if (!touch::dispatch(cx, touch->event)) return false;
                // A plain touch listener on the node hears the raw report as well.
                if (!JS_IsFunction(cx, dom::handler(cx, node, kind).get())) return true;
            }
            // A component's native event is converted only when the script handles its name.
            if (const auto* native = payload.get_if<kiv_core::ops::payload::Native>();
                native && !components::delivers(cx, node, native->name.view()))
                return true;
            auto event = event_object(cx, kind, payload);
            if (!event) return false;
            web::js::V handler = dom::handler(cx, node, kind);
            if (!JS_IsFunction(cx, handler.get())) return true;
            JSValueConst args[] = {event->get()};
            JSValue result = JS_Call(cx, handler.get(), JS_UNDEFINED, 1, args);
            if (JS_IsException(result)) return dom::catch_listener_failure(cx, node);
            JS_FreeValue(cx, result);
            return true;
        });
        run_jobs();
    });
}

void Host::deliver(kiv_core::core::JsEvent event) {
    if (auto* payload = std::get_if<kiv_core::ops::EventPayload>(&event.payload)) {
        dispatch_event(event.node, event.kind, *payload);
        return;
    }
    if (auto* fields = std::get_if<kiv_core::ops::PayloadFields>(&event.payload)) {
        dispatch_event(event.node, event.kind, kiv_core::ops::EventPayload::fields(*fields));
        return;
    }
    // A layout report: the node's frame as its bounds.
    if (auto* frame = std::get_if<std::array<float, 4>>(&event.payload)) {
        const kiv_core::ops::PageBounds bounds{
            {kiv_core::geometry::Points((*frame)[0]), kiv_core::geometry::Points((*frame)[1])},
            {kiv_core::geometry::Points((*frame)[2]), kiv_core::geometry::Points((*frame)[3])}};
        dispatch_event(event.node, event.kind, kiv_core::ops::EventPayload(kiv_core::ops::payload::Bounds{bounds}));
        return;
    }
    if (auto* ids = std::get_if<std::vector<uint32_t>>(&event.payload)) {
        // Lazy rows of keyed lists the engine wants now: their placeholders' ids.
        guarded(Phase::Call, [&] {
            if (live())
                m_context->with([&](JSContext* cx) {
                    if (dom::render_rows(cx, *ids)) return;
                    web::js::V error = web::js::V::take(cx, JS_GetException(cx));
                    uncaught(JsError::caught(cx, error.get()));
                });
            run_jobs();
        });
        return;
    }
    if (auto* slot = std::get_if<kiv_core::core::RenderSlotEvent>(&event.payload)) {
        // A render slot of a component the script placed: render the value, or let it go.
        if (live())
            guarded(Phase::Call, [&] {
                m_context->with([&](JSContext* cx) {
                    if (components::render_slot(cx, event.node, slot->slot.view(), slot->renderer)) return;
                    web::js::V error = web::js::V::take(cx, JS_GetException(cx));
                    uncaught(JsError::caught(cx, error.get()));
                });
                run_jobs();
            });
        return;
    }
    if (auto* children = std::get_if<kiv_core::core::ChildrenPlaced>(&event.payload)) {
        // The view of a component the script placed shows its children now, or no longer.
        if (live())
            guarded(Phase::Call, [&] {
                m_context->with([&](JSContext* cx) {
                    if (components::place_children(cx, event.node, children->placed)) return;
                    web::js::V error = web::js::V::take(cx, JS_GetException(cx));
                    uncaught(JsError::caught(cx, error.get()));
                });
                run_jobs();
            });
        return;
    }
    if (auto* answer = std::get_if<std::shared_ptr<const kiv_core::core::CallSettle>>(&event.payload)) {
        // The engine's answer to a script's asynchronous call into native code.
        if (*answer && live())
            guarded(Phase::Call, [&] {
                m_context->with([&](JSContext* cx) {
                    if (classes::settle(cx, **answer)) return;
                    web::js::V error = web::js::V::take(cx, JS_GetException(cx));
                    uncaught(JsError::caught(cx, error.get()));
                });
                run_jobs();
            });
        return;
    }
    if (auto* held = std::get_if<kiv_core::core::UnconvertedEmit>(&event.payload)) {
        // A component's emit made while the script did not listen to it: a handler the script set
        // since, in an event's handler ahead of this one or in what that left for later, hears it;
        // without one its data is never made.
        if (!held->emit || !live()) return;
        const std::string_view name = held->emit->name();
        bool heard = false;
        m_context->with([&](JSContext* cx) {
            heard = components::delivers(cx, event.node, name) &&
                    JS_IsFunction(cx, dom::handler(cx, event.node, kiv_core::ops::EventKind::NativeEvent).get());
        });
        if (!heard) return;
        kiv_core::element::json_host::JsonHost json;
        kiv_core::element::Json data;
        if (auto made = held->emit->data_js(json)) {
            if (auto converted = json.to_json(made->raw())) data = std::move(*converted);
        } else {
            kiv_core::log::warn("js", "the component event `{}` could not be converted: {}", name, made.error());
            return;
        }
        dispatch_event(event.node, kiv_core::ops::EventKind::NativeEvent,
                       kiv_core::ops::EventPayload::native(kiv_core::element::SharedString(std::string(name)), data));
        return;
    }
    guarded(Phase::Call, [&] { run_jobs(); });
}

// --- setters ---

void Host::set_system_access(std::shared_ptr<const kiv_core::access::Access> access,
                             std::shared_ptr<const kiv_core::access::Access> second,
                             kiv_core::element::system::Quotas quotas, std::optional<std::string> data_dir) {
    m_shared->access = access ? std::move(access) : std::make_shared<const kiv_core::access::Access>();
    if (m_table) m_table->channel().set_access(m_shared->access);
    m_shared->second_access = std::move(second);
    m_shared->quotas = std::move(quotas);
    m_shared->data_dir = std::move(data_dir);
}
void Host::set_system_paths(kiv_core::access::TrustedPaths paths) { m_shared->system_paths = std::move(paths); }
void Host::set_websocket_transport(std::shared_ptr<kiv_core::runtime::websocket::Transport> transport) {
    m_shared->websocket = std::move(transport);
}
void Host::set_tls_roots(std::shared_ptr<const kiv_core::runtime::io::TrustAnchors> roots) {
    m_shared->tls_roots = std::move(roots);
}
void Host::set_refuse_connections(kiv_core::element::system::RefuseConnections refuse) {
    m_shared->refuse_connections = std::move(refuse);
}
void Host::set_filesystem(std::shared_ptr<kiv_core::runtime::fs::FileSystem> filesystem) {
    m_shared->filesystem = std::move(filesystem);
}
void Host::set_updater(std::shared_ptr<kiv_core::runtime::updater::UpdaterHost> updater) {
    m_shared->updater = std::move(updater);
}
void Host::set_app_url(std::shared_ptr<kiv_core::url_scheme::AppUrlState> app_url) {
    m_shared->app_url = std::move(app_url);
}
void Host::set_system_wake(std::function<void()> wake) {
    if (m_shared->stop_reason || !m_scheduler || m_scheduler->disabled()) return;
    m_scheduler->set_wake(wake);
    m_shared->system_wake = std::move(wake);
}
void Host::set_host_bridge(std::shared_ptr<kiv_core::host_channel::HostBridge> bridge) {
    if (m_table) m_table->set_bridge(bridge);
    m_shared->bridge = std::move(bridge);
}
void Host::set_lazy_rows(bool on) {
    if (!live()) return;
    m_context->with([&](JSContext* cx) {
        state::State* st = state::of(cx);
        st->lazy_rows = on;
        // Keyed lists read the switch from the element store.
        if (st->dom) st->dom->lazy_rows = on;
    });
}
void Host::set_stop_flag(std::shared_ptr<std::atomic<bool>> flag) {
    if (!m_runtime || !live()) return;
    m_stop_flag = flag;
    m_scheduler->ready(m_runtime, [&](JSRuntime* rt) { m_budget->install(rt, std::move(flag)); });
}
void Host::set_exit_handler(std::function<void(int32_t)> handler) {
    if (m_shared->stop_reason) return;
    m_shared->exit = std::move(handler);
}
void Host::set_error_handler(std::function<void(std::string)> handler) { m_error_handler = std::move(handler); }
void Host::set_rejection_handler(std::function<void(std::string)> handler) {
    m_rejection_handler = std::move(handler);
}
void Host::set_text_measurer(
    std::function<double(const kiv_core::canvas::CanvasFont& font, std::string_view text)> measure) {
    m_shared->measure = std::move(measure);
}
void Host::set_environment(const kiv_core::platform::Environment& environment) {
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) { return !env::set_environment(cx, environment); });
        run_jobs();
    });
}
void Host::set_displays(const kiv_engine::driver::Displays& displays) {
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) {
            static const std::vector<kiv_core::desktop::window_state::Display> none;
            return !env::set_displays(cx, displays ? *displays : none);
        });
        run_jobs();
    });
}
void Host::set_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens) {
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) {
            env::set_tokens(cx, std::move(tokens));
            return true;
        });
        run_jobs();
    });
}
void Host::set_theme_tokens(std::shared_ptr<const kiv_core::element::tokens::Tokens> tokens,
                            std::shared_ptr<const kiv_core::element::tokens::Tokens>) {
    // The engine has no theme reader for scripts: themes a script sets change the root's theme,
    // and the tokens scripts read are those the engine reports.
    if (!live()) return;
    m_context->with([&](JSContext* cx) { env::set_theme_tokens(cx, {}, std::move(tokens)); });
}
void Host::set_fps_enabled(bool on) {
    guarded(Phase::Call, [&] {
        inside([&](JSContext* cx) {
            state::of(cx)->fps = on;
            return !env::set_fps(cx, on);
        });
        run_jobs();
    });
}

kiv_engine::script::HostFactory factory() {
    return [](const HostOptions& options) -> tl::expected<std::unique_ptr<kiv_engine::script::Host>, std::string> {
        auto host = Host::with_options(options);
        if (!host) return tl::unexpected(std::move(host.error().message));
        return std::unique_ptr<kiv_engine::script::Host>(std::move(*host));
    };
}

}  // namespace kiv_js::host
