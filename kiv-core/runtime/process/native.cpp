#include "kiv-core/runtime/process/native.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "kiv-core/runtime/process/cwd.h"
#include "kiv-core/runtime/process/supervise.h"
#include "kiv-core/time/current_clock.h"

extern char** environ;

namespace kiv_core::runtime::process::native {

using element::system::Held;
using element::system::IoError;
using element::system::to_js_error;

namespace {

constexpr std::string_view FIXED_HOST_VARIABLES[] = {"PATH",    "HOME", "TMPDIR",     "TMP",
                                                     "TEMP",    "LANG", "SYSTEMROOT", "USERPROFILE"};

bool valid_utf8(std::string_view text) { return check_utf8(text).valid; }

bool listed_in_every_layer(const access::Access& access, std::string_view name) {
    auto listed = [&](const access::Capabilities& layer) {
        for (const std::string& entry : layer.process.env)
            if (entry == name) return true;
        return false;
    };
    return listed(access.granted()) && (!access.ceiling() || listed(*access.ceiling()));
}

// The operating system's answer for a failed call, as scripts see it.
JsError os_error(int errno_value) { return to_js_error(IoError::os(errno_value)); }

JsError with_spawn_fields(JsError error, std::string_view executable) {
    return std::move(error).with("syscall", std::string("spawn ") + std::string(executable)).with("path", executable);
}

// The program a launch names: an absolute path as it is, a bare name searched in the absolute
// entries of this process's PATH.
tl::expected<std::string, JsError> resolve_program(std::string_view name) {
    if (!name.empty() && name.front() == '/') return executable(name);
    if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos)
        return tl::make_unexpected(JsError::type_error("use a bare executable name or an absolute path"));
    const char* path = std::getenv("PATH");
    if (!path) return tl::make_unexpected(JsError::error("host PATH is unset").with_code("ENOENT"));
    std::string_view rest(path);
    for (;;) {
        const size_t colon = rest.find(':');
        std::string_view entry = rest.substr(0, colon);
        if (!entry.empty() && entry.front() == '/') {
            std::string candidate(entry);
            if (candidate.back() != '/') candidate += '/';
            candidate += name;
            if (auto found = executable(candidate)) return found;
        }
        if (colon == std::string_view::npos) break;
        rest.remove_prefix(colon + 1);
    }
    return tl::make_unexpected(
        JsError::error(fmt::format("executable `{}` was not found in the host PATH", name)).with_code("ENOENT"));
}

struct Pipe {
    Fd read;
    Fd write;
};

tl::expected<Pipe, int> make_pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return tl::make_unexpected(errno);
    return Pipe{Fd(fds[0]), Fd(fds[1])};
}

// Launches the program with exactly the given arguments, environment and directory, its standard
// streams on the pipes, as the leader of a new process group; the process id or the error number.
tl::expected<pid_t, int> spawn_child(const std::string& program, const Launch& request, const Pipe& in, const Pipe& out,
                                const Pipe& err) {
    std::vector<std::string> argv_text;
    argv_text.reserve(request.args.size() + 1);
    argv_text.push_back(request.executable);
    for (const std::string& a : request.args) argv_text.push_back(a);
    std::vector<char*> argv;
    for (std::string& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env_text;
    env_text.reserve(request.env.size());
    for (const auto& [name, value] : request.env) env_text.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (std::string& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    if (int e = posix_spawn_file_actions_init(&actions)) return tl::make_unexpected(e);
    if (int e = posix_spawnattr_init(&attr)) {
        posix_spawn_file_actions_destroy(&actions);
        return tl::make_unexpected(e);
    }
    int failure = 0;
    auto step = [&](int result) {
        if (!failure && result) failure = result;
    };
    step(posix_spawn_file_actions_adddup2(&actions, in.read.get(), 0));
    step(posix_spawn_file_actions_adddup2(&actions, out.write.get(), 1));
    step(posix_spawn_file_actions_adddup2(&actions, err.write.get(), 2));
    step(posix_spawn_file_actions_addchdir_np(&actions, request.cwd.c_str()));
    // The child starts with no blocked signals and every signal at its default action, whatever
    // the launching thread had.
    sigset_t none;
    sigemptyset(&none);
    sigset_t all;
    sigfillset(&all);
    sigdelset(&all, SIGKILL);
    sigdelset(&all, SIGSTOP);
    step(posix_spawnattr_setsigmask(&attr, &none));
    step(posix_spawnattr_setsigdefault(&attr, &all));
    step(posix_spawnattr_setpgroup(&attr, 0));
    step(posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF));
    pid_t pid = 0;
    if (!failure) failure = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    if (failure) return tl::make_unexpected(failure);
    return pid;
}

// A descriptor that becomes readable when the child exits; none when the system offers none.
Fd exit_watch_of(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    return fd < 0 ? Fd() : Fd(int(fd));
}

}  // namespace

// ---- Launch ------------------------------------------------------------------------------------

tl::expected<Launch, JsError> Launch::make(const System& system, std::string executable, std::vector<std::string> args,
                                           std::optional<std::string> cwd, std::optional<time::Duration> timeout) {
    // 2 macOS, 3 Windows, 4 Linux.
    if (system.os < 2 || system.os > 4)
        return tl::make_unexpected(
            JsError::error("process is available on desktop hosts").with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
    if (executable.empty() || executable.find('\0') != std::string::npos)
        return tl::make_unexpected(JsError::type_error("invalid executable"));
    const access::Access& access = *system.access;
    if (!access::valid_command(executable) || !access.allows_execute(executable))
        return tl::make_unexpected(JsError::access_denied(
            fmt::format("`{}` is not granted by capabilities.process.execute", executable), "process", executable));
    if (args.size() > MAX_ARGUMENTS) return tl::make_unexpected(JsError::type_error("too many arguments"));
    // The child reads each argument only up to a NUL: it would run with other arguments than given.
    for (const std::string& a : args)
        if (a.find('\0') != std::string::npos) return tl::make_unexpected(JsError::type_error("invalid argument"));
    auto dir = working_directory(system, cwd);
    if (!dir) return tl::make_unexpected(std::move(dir.error()));
    Launch launch;
    launch.executable = std::move(executable);
    launch.args = std::move(args);
    launch.cwd = std::move(*dir);
    launch.env = child_env(access);
    launch.timeout = timeout;
    return launch;
}

Environment child_env(const access::Access& access) {
    Environment env;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        const size_t eq = text.find('=');
        if (eq == std::string_view::npos) continue;
        std::string_view name = text.substr(0, eq);
        if (!valid_utf8(name)) continue;
        bool keep = name.starts_with("LC_");
        for (std::string_view fixed : FIXED_HOST_VARIABLES) keep = keep || name == fixed;
        keep = keep || listed_in_every_layer(access, name);
        if (keep) env.emplace_back(std::string(name), std::string(text.substr(eq + 1)));
    }
    return env;
}

tl::expected<std::string, JsError> executable(std::string_view path) {
    const std::string p(path);
    struct stat st{};
    if (::stat(p.c_str(), &st) != 0) return tl::make_unexpected(os_error(errno));
    if (!S_ISREG(st.st_mode)) return tl::make_unexpected(JsError::error("executable is not a file").with_code("EACCES"));
    if ((st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0)
        return tl::make_unexpected(JsError::error("file is not executable").with_code("EACCES"));
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) return tl::make_unexpected(os_error(errno));
    std::string canonical(real);
    std::free(real);
    return canonical;
}

// ---- Children ----------------------------------------------------------------------------------

Children::Children()
    : m_closed(std::make_shared<std::atomic<bool>>(false)), m_pending(std::make_shared<std::atomic<uint64_t>>(0)) {}

Children::~Children() { close(); }

void Children::add(Sender<Input> input, uint64_t id, std::thread supervisor, Held held) {
    m_entries.push_back(Entry{std::move(input), id, std::move(supervisor), std::move(held)});
}

void Children::finished(uint64_t id) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        if (it->id != id) continue;
        Entry entry = std::move(*it);
        m_entries.erase(it);
        entry.input.reset();
        { [[maybe_unused]] Held released = std::move(entry.held); }
        if (entry.supervisor.joinable()) entry.supervisor.join();
        return;
    }
}

void Children::close() {
    m_closed->store(true, std::memory_order_release);
    std::vector<Entry> taken = std::move(m_entries);
    m_entries.clear();
    for (Entry& entry : taken) entry.input.send(Input::kill());
    for (Entry& entry : taken) {
        if (entry.supervisor.joinable()) entry.supervisor.join();
    }
}

// ---- start -------------------------------------------------------------------------------------

tl::expected<Control, JsError> start(const System& system, Launch launch, bool keep_stdin) {
    const std::string named = launch.executable;
    auto fail = [&](JsError error) { return tl::make_unexpected(with_spawn_fields(std::move(error), named)); };

    std::shared_ptr<Children> children = system.locals.get<Children>();
    std::optional<Held> held = system.quotas.reserve("process.children", 1, PROCESS_CHILDREN_LIMIT);
    if (!held)
        return fail(JsError::error(fmt::format("a VM may run at most {} children", PROCESS_CHILDREN_LIMIT))
                        .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    auto program = resolve_program(named);
    if (!program) return fail(std::move(program.error()));

    auto launch_error = [&](int errno_value) {
        IoError io = IoError::os(errno_value);
        JsError error = JsError::error(fmt::format("could not launch process: {}", io.text()));
        if (auto code = element::system::io_code(io)) error = std::move(error).with_code(*code);
        return fail(std::move(error));
    };
    auto in = make_pipe();
    if (!in) return launch_error(in.error());
    auto out = make_pipe();
    if (!out) return launch_error(out.error());
    auto err = make_pipe();
    if (!err) return launch_error(err.error());
    auto pid = spawn_child(*program, launch, *in, *out, *err);
    if (!pid) return launch_error(pid.error());

    Leader leader;
    leader.pid = *pid;
    leader.stdin_write = std::move(in->write);
    leader.stdout_read = std::move(out->read);
    leader.stderr_read = std::move(err->read);
    leader.exit_watch = exit_watch_of(*pid);
    // The child's ends belong to the child alone now.
    in->read.reset();
    out->write.reset();
    err->write.reset();

    const uint64_t id = children->take_id();
    auto [input, input_receiver] = channel<Input>();
    auto [events, event_receiver] = channel<Event>();
    auto mailbox = std::make_shared<Mailbox>(std::move(events), children->pending(), children->closed());
    StdinQueued stdin_queued = std::make_shared<std::atomic<uint64_t>>(0);
    auto [hand_over, leader_slot] = channel<Leader>();

    std::thread supervisor;
    try {
        supervisor = std::thread([slot = std::move(leader_slot), receiver = std::move(input_receiver), mailbox,
                                  timeout = launch.timeout, stdin_queued, clock = time::current_clock()]() mutable {
            pthread_setname_np(pthread_self(), "kiv-process");
            // Stray SIGPIPEs of the pipe threads (which inherit this mask) must not end the process.
            sigset_t pipe_signal;
            sigemptyset(&pipe_signal);
            sigaddset(&pipe_signal, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
            auto on_clock = clock.enter();
            Received<Leader> got = slot.receive();
            if (got.kind != Received<Leader>::Kind::Value) return;
            supervise(std::move(*got.value), std::move(receiver), std::move(mailbox), timeout, std::move(stdin_queued));
        });
    } catch (const std::system_error& e) {
        if (leader.may_signal()) ::kill(-leader.pid, SIGKILL);
        leader.reap();
        return fail(JsError::error(fmt::format("could not supervise the process: {}", e.what())));
    }
    if (!hand_over.send(std::move(leader))) {
        // The thread ended already; the leader was dropped with the queue, closing its descriptors.
    }
    hand_over.reset();
    if (!keep_stdin) input.send(Input::end());
    children->add(input, id, std::move(supervisor), std::move(*held));
    return Control{std::move(input), std::move(stdin_queued), std::move(event_receiver), id, *pid, std::move(children)};
}

tl::expected<void, JsError> write(const InputEnd& input, std::string bytes) {
    const uint64_t length = bytes.size();
    const uint64_t total = input.queued->fetch_add(length) + length;
    if (total > STDIN_QUEUE_LIMIT) {
        input.queued->fetch_sub(length);
        return tl::make_unexpected(JsError::error("stdin queue exceeded 1 MB").with_code("ERR_KIV_QUOTA_EXCEEDED"));
    }
    if (!input.sender.send(Input::data(std::move(bytes))))
        return tl::make_unexpected(JsError::error("process input is closed").with_code("EPIPE"));
    return {};
}

}  // namespace kiv_core::runtime::process::native
