#include "kiv-core/runtime/process/process.h"

#include <algorithm>
#include <cmath>

#include "kiv-core/element/later.h"
#include "kiv-core/runtime/process/supervise.h"

extern char** environ;

namespace kiv_core::runtime::process {

using element::JsHost;
using element::JsRaw;
using element::Thrown;
using element::class_::arg;
using element::system::JsError;
using element::system::Later;
using element::value::Decoded;
using element::value::JsValue;
using element::value::object_field;
namespace class_ = element::class_;
namespace module = element::module;

namespace {

constexpr size_t LISTENER_LIMIT = 64;
constexpr std::string_view WRITE_NEEDS_PIPE = "ChildProcess.write needs stdin:\"pipe\" and an open stdin";

// An optional argument: absent, undefined and null are not given.
template <class T>
tl::expected<std::optional<T>, Thrown> optional_arg(const JsHost& host, size_t position, std::string_view label,
                                                    std::string_view name) {
    return arg<std::optional<T>>(host, position, label, name);
}

// The decoded arguments shared by `run` and `spawn`.
template <class Options>
struct Request {
    std::string command;
    std::vector<std::string> args;
    Options options;
};

template <class Options>
tl::expected<Request<Options>, Thrown> decode_request(const JsHost& host, std::string_view label) {
    auto command = arg<std::string>(host, 0, label, "command");
    if (!command) return tl::make_unexpected(std::move(command.error()));
    auto args = optional_arg<std::vector<std::string>>(host, 1, label, "args");
    if (!args) return tl::make_unexpected(std::move(args.error()));
    auto options = optional_arg<Options>(host, 2, label, "options");
    if (!options) return tl::make_unexpected(std::move(options.error()));
    return Request<Options>{std::move(*command), args->value_or(std::vector<std::string>{}),
                            options->value_or(Options{})};
}

tl::expected<native::Launch, JsError> launch_of(const element::system::System& system, std::string command,
                                                std::vector<std::string> args, std::optional<std::string> cwd,
                                                std::optional<double> timeout_ms, std::optional<time::Duration> fallback) {
    std::optional<time::Duration> timeout = fallback;
    if (timeout_ms) {
        auto limit = timeout_of(*timeout_ms);
        if (!limit) return tl::make_unexpected(std::move(limit.error()));
        timeout = *limit;
    }
    return native::Launch::make(system, std::move(command), std::move(args), std::move(cwd), timeout);
}

Later<native::CommandOutput> failed_run(JsError error) {
    using Outcome = tl::expected<native::CommandOutput, JsError>;
    return Later<native::CommandOutput>(element::task::poll_fn<Outcome>(
        [error = std::move(error)](element::task::Context&) mutable -> std::optional<Outcome> {
            return Outcome(tl::make_unexpected(std::move(error)));
        }));
}

tl::expected<module::Starter, Thrown> run_call(const JsHost& host) {
    auto request = decode_request<RunOptions>(host, "run");
    if (!request) return element::system::start(failed_run(request.error().error()));
    const element::system::System system = host.system();
    auto launch = launch_of(system, std::move(request->command), std::move(request->args), request->options.cwd,
                            request->options.timeout_ms, time::Duration::from_secs(30));
    if (!launch) return element::system::start(failed_run(std::move(launch.error())));
    return element::system::start(native::run(system, std::move(*launch), host));
}

tl::expected<JsRaw, Thrown> spawn_call(const JsHost& host) {
    auto request = decode_request<SpawnOptions>(host, "spawn");
    if (!request) return tl::make_unexpected(std::move(request.error()));
    const element::system::System system = host.system();
    const SpawnOptions& options = request->options;
    auto launch = launch_of(system, std::move(request->command), std::move(request->args), options.cwd,
                            options.timeout_ms, std::nullopt);
    if (!launch) return tl::make_unexpected(Thrown(std::move(launch.error())));
    const bool keep_stdin = options.stdin_mode == Stdin::Pipe;
    auto spawned = native::spawn(system, std::move(*launch), keep_stdin, options.lines.value_or(false), host);
    if (!spawned) return tl::make_unexpected(Thrown(std::move(spawned.error())));
    auto made = class_::class_into_js(ChildProcess{std::move(spawned->first), spawned->second}, host);
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

tl::expected<JsRaw, Thrown> exit_call(const JsHost& host) {
    auto code = optional_arg<int32_t>(host, 0, "exit", "code");
    if (!code) return tl::make_unexpected(std::move(code.error()));
    const element::system::System system = host.system();
    if (!system.access->allows_exit())
        return tl::make_unexpected(Thrown(JsError::access_denied(
            "process.exit() is not granted; set capabilities.process.exit to true in the manifest", "process", "exit")));
    if (!system.exit)
        return tl::make_unexpected(Thrown(JsError::error("process.exit() is granted but this host installed no exit request handler")
                                              .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM")));
    (**system.exit)(code->value_or(0));
    return host.undefined();
}

tl::expected<JsRaw, Thrown> env_call(const JsHost& host) {
    const element::system::System system = host.system();
    std::map<std::string, std::string> view;
    for (auto& [name, value] : environment_view(*system.access)) view.insert_or_assign(name, value);
    auto made = JsValue<std::map<std::string, std::string>>::to_js(view, host);
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

tl::expected<JsRaw, Thrown> data_dir_call(const JsHost& host) {
    const element::system::System system = host.system();
    if (!system.data_dir) return host.null();
    auto made = JsValue<std::string>::to_js(native::lossy_utf8(*system.data_dir), host);
    if (!made) return tl::make_unexpected(Thrown(made.error()));
    return std::move(*made).into_raw();
}

// The child record behind `this`, taken out of the instance so that no borrow is held while the
// member runs (a listener called from here may use the same object).
tl::expected<std::pair<std::shared_ptr<native::Child>, int32_t>, Thrown> child_of(const JsHost& host,
                                                                                   std::string_view label) {
    auto cell = class_::this_of<ChildProcess>(host, label);
    if (!cell) return tl::make_unexpected(std::move(cell.error()));
    auto taken = (*cell)->read([](ChildProcess& c) { return std::pair{c.child, c.pid}; });
    if (!taken) return tl::make_unexpected(std::move(taken.error()));
    return std::move(*taken);
}

tl::expected<JsRaw, Thrown> pid_member(const JsHost& host) {
    auto child = child_of(host, "ChildProcess.pid");
    if (!child) return tl::make_unexpected(std::move(child.error()));
    return host.new_number(double(uint32_t(child->second)));
}

tl::expected<JsRaw, Thrown> on_member(const JsHost& host) {
    constexpr std::string_view label = "ChildProcess.on";
    auto event = arg<ChildEvent>(host, 0, label, "event");
    if (!event) return tl::make_unexpected(std::move(event.error()));
    auto handler = arg<native::Listener>(host, 1, label, "handler");
    if (!handler) return tl::make_unexpected(std::move(handler.error()));
    auto child = child_of(host, label);
    if (!child) return tl::make_unexpected(std::move(child.error()));
    native::Child& record = *child->first;
    if (record.exit) {
        if (*event == ChildEvent::Exit) {
            native::ExitResult result = *record.exit;
            auto called = handler->call(native::Payload(std::move(result)));
            if (!called) return tl::make_unexpected(Thrown(JsError::error(std::move(called.error().message))));
        }
        return host.this_();
    }
    auto& listeners = record.listeners[size_t(*event)];
    if (listeners.size() >= LISTENER_LIMIT)
        return tl::make_unexpected(Thrown(JsError::error(fmt::format("a child takes at most {} listeners per event", LISTENER_LIMIT))
                                              .with_code("ERR_KIV_QUOTA_EXCEEDED")));
    listeners.push_back(std::move(*handler));
    return host.this_();
}

tl::expected<JsRaw, Thrown> write_member(const JsHost& host) {
    constexpr std::string_view label = "ChildProcess.write";
    auto text = arg<std::string>(host, 0, label, "text");
    if (!text) return tl::make_unexpected(std::move(text.error()));
    auto child = child_of(host, label);
    if (!child) return tl::make_unexpected(std::move(child.error()));
    native::Child& record = *child->first;
    if (!record.stdin_open) return tl::make_unexpected(Thrown::type_error(std::string(WRITE_NEEDS_PIPE)));
    auto written = native::write(record.input, std::move(*text));
    if (!written) return tl::make_unexpected(Thrown(std::move(written.error())));
    return host.undefined();
}

tl::expected<JsRaw, Thrown> end_member(const JsHost& host) {
    auto child = child_of(host, "ChildProcess.end");
    if (!child) return tl::make_unexpected(std::move(child.error()));
    native::Child& record = *child->first;
    if (record.stdin_open) {
        record.stdin_open = false;
        record.input.sender.send(native::Input::end());
    }
    return host.undefined();
}

tl::expected<JsRaw, Thrown> kill_member(const JsHost& host) {
    auto child = child_of(host, "ChildProcess.kill");
    if (!child) return tl::make_unexpected(std::move(child.error()));
    child->first->input.sender.send(native::Input::kill());
    return host.undefined();
}

void child_process_class(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&ChildProcess::DEF); }

constexpr module::ArgDecl RUN_ARGS[] = {{"command"}, {"args", module::no_type, true}, {"options", module::no_type, true}};
constexpr module::ArgDecl EXIT_ARGS[] = {{"code", module::no_type, true}};
constexpr module::ArgDecl ON_ARGS[] = {{"event"}, {"handler"}};
constexpr module::ArgDecl WRITE_ARGS[] = {{"text"}};

const class_::Member CHILD_MEMBERS[] = {
    {module::Sync{pid_member}, "pid", "The process id.", {}, nullptr, {}, nullptr, class_::MemberKind::Getter},
    {module::Sync{on_member}, "on", "Adds a listener for output or the exit.", ON_ARGS, nullptr, {}, nullptr,
     class_::MemberKind::Method},
    {module::Sync{write_member}, "write", "Queues text for the child's standard input.", WRITE_ARGS, nullptr, {},
     nullptr, class_::MemberKind::Method},
    {module::Sync{end_member}, "end", "Closes the child's standard input.", {}, nullptr, {}, nullptr,
     class_::MemberKind::Method},
    {module::Sync{kill_member}, "kill", "Ends the child and its process group.", {}, nullptr, {}, nullptr,
     class_::MemberKind::Method},
};

}  // namespace

const class_::ClassDef ChildProcess::DEF{"ChildProcess", "A child process started by spawn.",
                                         [] { return std::type_index(typeid(ChildProcess)); },
                                         [] { return std::string_view("kiv_core::runtime::process::ChildProcess"); },
                                         CHILD_MEMBERS};

const module::Function Process::FUNCTIONS[5] = {
    {module::Start{run_call}, "run", "Runs a granted command to completion and answers its output.", RUN_ARGS,
     nullptr, {}, module::no_type, false},
    {module::Sync{spawn_call}, "spawn", "Starts a granted command and answers the running child.", RUN_ARGS,
     child_process_class, {}, module::no_type, false},
    {module::Sync{exit_call}, "exit", "Asks the host to end the application.", EXIT_ARGS, nullptr, {}, module::no_type, false},
    {module::Sync{env_call}, "env", "The environment variables the application may read.", {}, nullptr, {}, module::no_type,
     true},
    {module::Sync{data_dir_call}, "dataDir", "The application's data directory, or null.", {}, nullptr, {}, module::no_type,
     true},
};

const module::Constant Process::CONSTANTS[2] = {
    {platform_name(), "platform", "The operating system this build runs on."},
    {arch_name(), "arch", "The processor this build runs on."},
};

std::string_view platform_name() { return "linux"; }

std::string_view arch_name() {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__riscv) && __riscv_xlen == 64
    return "riscv64";
#else
    return "unknown";
#endif
}

tl::expected<time::Duration, JsError> timeout_of(double milliseconds) {
    if (!std::isfinite(milliseconds) || !(milliseconds > 0) || milliseconds > 4294967295.0)
        return tl::make_unexpected(JsError::type_error("process timeoutMs must be a positive number of milliseconds"));
    const double nanos = std::round(milliseconds * 1e6);
    return time::Duration::from_nanos(uint64_t(nanos));
}

std::vector<std::pair<std::string, std::string>> environment_view(const access::Access& access) {
    std::vector<std::pair<std::string, std::string>> kept;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = text.substr(0, eq);
        std::string_view value = text.substr(eq + 1);
        if (!native::check_utf8(name).valid || !native::check_utf8(value).valid) continue;
        if (!access.allows_env(name)) continue;
        kept.emplace_back(std::string(name), std::string(value));
    }
    std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    return kept;
}

}  // namespace kiv_core::runtime::process

namespace kiv_core::element::value {

using runtime::process::ChildEvent;
using runtime::process::RunOptions;
using runtime::process::SpawnOptions;
using runtime::process::Stdin;

Decoded<RunOptions> JsValue<RunOptions>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    RunOptions options;
    auto cwd = object_field<std::string>(v, "cwd", false);
    if (!cwd) return tl::make_unexpected(std::move(cwd.error()));
    options.cwd = std::move(*cwd);
    auto timeout = object_field<double>(v, "timeoutMs", false);
    if (!timeout) return tl::make_unexpected(std::move(timeout.error()));
    options.timeout_ms = *timeout;
    return options;
}

Decoded<SpawnOptions> JsValue<SpawnOptions>::from_js(JsIn v) {
    if (v.kind() != JsKind::Object) return tl::make_unexpected(v.expected("an object"));
    SpawnOptions options;
    auto cwd = object_field<std::string>(v, "cwd", false);
    if (!cwd) return tl::make_unexpected(std::move(cwd.error()));
    options.cwd = std::move(*cwd);
    auto timeout = object_field<double>(v, "timeoutMs", false);
    if (!timeout) return tl::make_unexpected(std::move(timeout.error()));
    options.timeout_ms = *timeout;
    auto stdin_mode = object_field<Stdin>(v, "stdin", false);
    if (!stdin_mode) return tl::make_unexpected(std::move(stdin_mode.error()));
    options.stdin_mode = *stdin_mode;
    auto lines = object_field<bool>(v, "lines", false);
    if (!lines) return tl::make_unexpected(std::move(lines.error()));
    options.lines = *lines;
    return options;
}

Decoded<Stdin> JsValue<Stdin>::from_js(JsIn v) {
    if (auto text = v.as_string()) {
        if (*text == "pipe") return Stdin::Pipe;
        if (*text == "null") return Stdin::Null;
    }
    return tl::make_unexpected(v.expected("one of \"pipe\" | \"null\""));
}

Decoded<ChildEvent> JsValue<ChildEvent>::from_js(JsIn v) {
    if (auto text = v.as_string()) {
        if (*text == "stdout") return ChildEvent::Stdout;
        if (*text == "stderr") return ChildEvent::Stderr;
        if (*text == "exit") return ChildEvent::Exit;
    }
    return tl::make_unexpected(v.expected("one of \"stdout\" | \"stderr\" | \"exit\""));
}

}  // namespace kiv_core::element::value
