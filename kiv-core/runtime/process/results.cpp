#include "kiv-core/runtime/process/results.h"

#include <fmt/format.h>

#include <functional>

namespace kiv_core::runtime::process::native {

using element::js::OnceClosure;
using element::system::Later;
using element::task::BoxFuture;
using element::task::Context;
using element::task::Future;
using element::task::Unit;

namespace {

// The error's "code" when it has one that is a text.
std::optional<std::string> code_of(const JsError& error) {
    if (const auto* fields = error.fields()) {
        for (const auto& [name, value] : fields->fields)
            if (name == "code" && value.is_string()) return value.get<std::string>();
    }
    return std::nullopt;
}

void take_pending(const Children& children, const Output& output) { children.pending()->fetch_sub(output.text.size()); }

// A cleanup registration that is withdrawn once, by whoever comes first.
struct Withdraw {
    OnceClosure withdraw;
    void operator()() {
        if (withdraw) std::exchange(withdraw, nullptr)();
    }
};

class RunAnswer final : public Future<tl::expected<CommandOutput, JsError>> {
public:
    RunAnswer(Control control, OnceClosure withdraw) : m_control(std::move(control)), m_withdraw{std::move(withdraw)} {}

    std::optional<tl::expected<CommandOutput, JsError>> poll(Context& cx) override {
        for (;;) {
            Received<Event> got = m_control.events.poll(cx);
            if (got.kind == Received<Event>::Kind::Empty) return std::nullopt;
            if (got.kind == Received<Event>::Kind::Closed)
                return tl::make_unexpected(JsError::error("the process ended without an exit status"));
            if (auto* output = std::get_if<native::Output>(&*got.value)) {
                take_pending(*m_control.children, *output);
                if (m_overflow) continue;
                std::string& buffer = output->stream == 0 ? m_result.stdout_text : m_result.stderr_text;
                if (buffer.size() + output->text.size() > RUN_STREAM_LIMIT) {
                    m_overflow = true;
                    m_control.input.send(Input::kill());
                    continue;
                }
                buffer += output->text;
                continue;
            }
            Exit exit = std::get<Exit>(std::move(*got.value));
            m_control.children->finished(m_control.id);
            m_withdraw();
            if (m_overflow)
                return tl::make_unexpected(
                    JsError::range_error(fmt::format("process output exceeded {} bytes on one stream", RUN_STREAM_LIMIT))
                        .with_code("ERR_CHILD_PROCESS_STDIO_MAXBUFFER"));
            if (exit.error) return tl::make_unexpected(std::move(*exit.error));
            if (exit.signaled) m_result.signal = signal_name(exit.signal);
            m_result.exited = exit.exited;
            m_result.code = exit.code;
            return std::move(m_result);
        }
    }

private:
    Control m_control;
    Withdraw m_withdraw;
    CommandOutput m_result;
    bool m_overflow = false;
};

class Delivery final : public Future<Unit> {
public:
    Delivery(Receiver<Event> events, std::shared_ptr<Children> children, uint64_t id, std::shared_ptr<Child> child,
             bool lines, OnceClosure withdraw)
        : m_events(std::move(events)), m_children(std::move(children)), m_id(id), m_child(std::move(child)),
          m_lines(lines), m_withdraw{std::move(withdraw)} {}

    std::optional<Unit> poll(Context& cx) override {
        for (;;) {
            Received<Event> got = m_events.poll(cx);
            if (got.kind == Received<Event>::Kind::Empty) return std::nullopt;
            if (got.kind == Received<Event>::Kind::Closed) return Unit{};
            if (auto* output = std::get_if<native::Output>(&*got.value)) {
                take_pending(*m_children, *output);
                if (m_lines)
                    split_lines(output->stream, output->text);
                else
                    dispatch(output->stream, output->text);
                continue;
            }
            finish(std::get<Exit>(std::move(*got.value)));
            return Unit{};
        }
    }

private:
    void dispatch(uint8_t stream, const std::string& text) {
        for (const Listener& listener : m_child->listeners[stream]) listener.post(Payload(text));
    }

    void split_lines(uint8_t stream, std::string_view text) {
        std::string& buffer = m_line[stream];
        while (true) {
            const size_t newline = text.find('\n');
            buffer.append(text.substr(0, newline));
            if (buffer.size() > LINE_LIMIT) {
                m_error = JsError::range_error("a line of output exceeded 8 MiB without a newline")
                              .with_code("ERR_CHILD_PROCESS_STDIO_MAXBUFFER");
                buffer.clear();
                buffer.shrink_to_fit();
                m_child->input.sender.send(Input::kill());
                return;
            }
            if (newline == std::string_view::npos) return;
            std::string line = std::move(buffer);
            buffer.clear();
            if (!line.empty() && line.back() == '\r') line.pop_back();
            dispatch(stream, line);
            text.remove_prefix(newline + 1);
        }
    }

    void finish(Exit exit) {
        for (uint8_t stream : {uint8_t(0), uint8_t(1)}) {
            if (!m_line[stream].empty()) dispatch(stream, std::exchange(m_line[stream], std::string()));
        }
        m_children->finished(m_id);
        m_withdraw();
        std::optional<JsError> error = m_error ? std::move(m_error) : std::move(exit.error);
        ExitResult result;
        if (exit.exited) result.code = exit.code;
        if (exit.signaled) result.signal = signal_name(exit.signal);
        if (error) {
            result.error = error->message();
            result.error_code = code_of(*error);
        }
        m_child->exit = result;
        m_child->stdin_open = false;
        auto taken = std::exchange(m_child->listeners, {});
        for (const Listener& listener : taken[2]) listener.post(Payload(result));
    }

    Receiver<Event> m_events;
    std::shared_ptr<Children> m_children;
    uint64_t m_id;
    std::shared_ptr<Child> m_child;
    bool m_lines;
    Withdraw m_withdraw;
    std::array<std::string, 2> m_line;
    std::optional<JsError> m_error;
};

// Registers the owner's cleanup that ends the child; the closure withdraws it again.
OnceClosure kill_on_cleanup(const element::js::JsHost& host, const Sender<Input>& input) {
    return host.on_cleanup([input] { input.send(Input::kill()); });
}

}  // namespace

std::string signal_name(int32_t number) {
    switch (number) {
        case 1: return "SIGHUP";
        case 2: return "SIGINT";
        case 3: return "SIGQUIT";
        case 6: return "SIGABRT";
        case 9: return "SIGKILL";
        case 11: return "SIGSEGV";
        case 13: return "SIGPIPE";
        case 15: return "SIGTERM";
        default: return fmt::format("signal {}", number);
    }
}

Later<CommandOutput> run(const System& system, Launch launch, const element::js::JsHost& host) {
    using Outcome = tl::expected<CommandOutput, JsError>;
    auto control = start(system, std::move(launch), false);
    if (!control) {
        return Later<CommandOutput>(element::task::poll_fn<Outcome>(
            [error = std::move(control.error())](Context&) mutable -> std::optional<Outcome> {
                return Outcome(tl::make_unexpected(std::move(error)));
            }));
    }
    OnceClosure withdraw = kill_on_cleanup(host, control->input);
    return Later<CommandOutput>(std::make_unique<RunAnswer>(std::move(*control), std::move(withdraw)));
}

tl::expected<std::pair<std::shared_ptr<Child>, int32_t>, JsError> spawn(const System& system, Launch launch,
                                                                        bool keep_stdin, bool lines,
                                                                        const element::js::JsHost& host) {
    auto control = start(system, std::move(launch), keep_stdin);
    if (!control) return tl::make_unexpected(std::move(control.error()));
    auto child = std::make_shared<Child>();
    child->input = InputEnd{control->input, control->stdin_queued};
    child->stdin_open = keep_stdin;
    OnceClosure withdraw = kill_on_cleanup(host, control->input);
    const int32_t pid = control->pid;
    host.start_task(std::make_unique<Delivery>(std::move(control->events), control->children, control->id, child,
                                               lines, std::move(withdraw)));
    return std::pair{std::move(child), pid};
}

}  // namespace kiv_core::runtime::process::native

namespace kiv_core::element::value {

using runtime::process::native::CommandOutput;
using runtime::process::native::ExitResult;
using runtime::process::native::Payload;

namespace {
// Sets the fields of a new object in order; a failure releases the half-built object.
js::Result<js::JsOwned> object_of(const js::JsHost& host,
                                  const std::vector<std::pair<std::string_view, std::function<js::Result<js::JsOwned>()>>>& fields) {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    js::JsOwned object = host.own(*made);
    for (const auto& [name, make] : fields) {
        auto value = make();
        if (!value) return tl::make_unexpected(std::move(value.error()));
        auto set = host.set_field(object.raw(), name, value->raw());
        if (!set) return tl::make_unexpected(std::move(set.error()));
        // The object holds the value now.
        (void)std::move(*value).into_raw();
    }
    return object;
}
}  // namespace

js::Result<js::JsOwned> JsValue<CommandOutput>::to_js(const CommandOutput& v, const js::JsHost& host) {
    std::optional<int32_t> code;
    if (v.exited) code = v.code;
    return object_of(host, {{"code", [&] { return JsValue<std::optional<int32_t>>::to_js(code, host); }},
                            {"signal", [&] { return JsValue<std::optional<std::string>>::to_js(v.signal, host); }},
                            {"stdout", [&] { return JsValue<std::string>::to_js(v.stdout_text, host); }},
                            {"stderr", [&] { return JsValue<std::string>::to_js(v.stderr_text, host); }}});
}

js::Result<js::JsOwned> JsValue<ExitResult>::to_js(const ExitResult& v, const js::JsHost& host) {
    std::vector<std::pair<std::string_view, std::function<js::Result<js::JsOwned>()>>> fields = {
        {"code", [&] { return JsValue<std::optional<int32_t>>::to_js(v.code, host); }},
        {"signal", [&] { return JsValue<std::optional<std::string>>::to_js(v.signal, host); }}};
    if (v.error) fields.emplace_back("error", [&] { return JsValue<std::string>::to_js(*v.error, host); });
    if (v.error_code) fields.emplace_back("errorCode", [&] { return JsValue<std::string>::to_js(*v.error_code, host); });
    return object_of(host, fields);
}

js::Result<js::JsOwned> JsValue<Payload>::to_js(const Payload& v, const js::JsHost& host) {
    if (const auto* text = std::get_if<std::string>(&v)) return JsValue<std::string>::to_js(*text, host);
    return JsValue<ExitResult>::to_js(std::get<ExitResult>(v), host);
}

}  // namespace kiv_core::element::value
