#include "kiv-core/single_instance/launch.h"

#include "kiv-core/log/log.h"
#include "kiv-core/runtime/fs/fd.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

namespace kiv_core::single_instance {

namespace {

// Connections served at once; later ones wait in the socket's queue until one ends.
constexpr size_t LAUNCH_CONNECTIONS = 16;
constexpr int LAUNCH_BACKLOG = 16;
// What the running instance answers once it has taken a message.
constexpr std::string_view LAUNCH_TAKEN = "ok";

std::string system_text(int error) { return std::strerror(error); }

bool launch_name_character(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
}

// FNV-1a: the same name for the same id in every build of every program.
uint64_t launch_name_hash(std::string_view text) {
    uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

namespace launch_detail {

// A descriptor closed with its owner.
using LaunchFd = kiv_core::runtime::fs::Fd;

// One launch being read by the first instance.
struct LaunchConnection {
    LaunchFd fd;
    std::string bytes;
    std::chrono::steady_clock::time_point until;
};

}  // namespace launch_detail

using launch_detail::LaunchConnection;
using launch_detail::LaunchFd;

namespace {

bool launch_address(const std::filesystem::path& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    const std::string& text = path.native();
    if (text.size() >= sizeof address.sun_path) return false;
    std::memcpy(address.sun_path, text.data(), text.size());
    return true;
}

// The lock that makes claiming one step: held while a launch looks for the running instance and,
// finding none, takes the socket; and while a first instance removes it.
class LaunchLock {
public:
    explicit LaunchLock(const std::filesystem::path& socket) {
        auto path = socket;
        path.replace_extension(".lock");
        m_fd = LaunchFd(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!m_fd) {
            m_problem = fmt::format("cannot open {}: {}", path.string(), system_text(errno));
            return;
        }
        // Held only for a moment by a launch that claims: one that holds it longer is not waited for
        // past the hand-over's own wait.
        const auto until = std::chrono::steady_clock::now() + HAND_OVER_WAIT;
        while (::flock(m_fd.get(), LOCK_EX | LOCK_NB) != 0) {
            if (errno == EINTR) continue;
            if (errno == EWOULDBLOCK && std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            m_problem = fmt::format("cannot lock {}: {}", path.string(), system_text(errno));
            m_fd.reset();
            return;
        }
    }
    ~LaunchLock() {
        if (m_fd) ::flock(m_fd.get(), LOCK_UN);
    }
    LaunchLock(const LaunchLock&) = delete;
    LaunchLock& operator=(const LaunchLock&) = delete;
    const std::optional<std::string>& problem() const { return m_problem; }

private:
    LaunchFd m_fd;
    std::optional<std::string> m_problem;
};

int launch_poll(pollfd* fds, size_t count, std::chrono::steady_clock::time_point until) {
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        const int wait = int(std::clamp<int64_t>(left.count() + 1, 0, 60'000));
        const int n = ::poll(fds, nfds_t(count), wait);
        if (n >= 0 || errno != EINTR) return n;
    }
}

std::chrono::steady_clock::time_point launch_deadline() { return std::chrono::steady_clock::now() + HAND_OVER_WAIT; }

void launch_dropped(std::string_view why) {
    kiv_core::log::warn(LAUNCH_LOG, "a second launch was dropped: {}", why);
}

}  // namespace

tl::expected<std::filesystem::path, std::string> socket_path(std::string_view app_id,
                                                             const std::filesystem::path& runtime_dir) {
    if (runtime_dir.empty()) return tl::unexpected(std::string("there is no runtime directory ($XDG_RUNTIME_DIR)"));
    const bool plain = !app_id.empty() && app_id.size() <= 64 && app_id.front() != '.' &&
                       std::all_of(app_id.begin(), app_id.end(), launch_name_character);
    std::string name = "kiv-";
    if (plain) {
        name += app_id;
    } else {
        // Ids that would make an unsafe or over-long name keep a readable start and a digest of the
        // whole, so that two ids never share a socket.
        for (char c : app_id.substr(0, 40)) name += launch_name_character(c) ? c : '_';
        name += fmt::format("-{:016x}", launch_name_hash(app_id));
    }
    auto path = runtime_dir / (name + ".sock");
    sockaddr_un address;
    if (!launch_address(path, address))
        return tl::unexpected(fmt::format("the socket's path is over {} bytes: {}", sizeof address.sun_path - 1,
                                          path.string()));
    return path;
}

tl::expected<PeerCredentials, std::string> peer_credentials(int fd) {
    ucred cred{};
    socklen_t size = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &size) != 0) return tl::unexpected(system_text(errno));
    if (size != sizeof cred) return tl::unexpected(std::string("the system gave no credentials"));
    return PeerCredentials{cred.pid, cred.uid, cred.gid};
}

std::optional<std::string> peer_refusal(const PeerCredentials& peer, uid_t own) {
    if (peer.uid == own) return std::nullopt;
    return fmt::format("it comes from user {} (process {}), not from user {}", peer.uid, peer.pid, own);
}

struct Claim::State {
    Role role = Role::Alone;
    std::string problem;
    std::filesystem::path path;
    // First: the listening socket. Second: the connection to the running instance.
    LaunchFd socket;
    // First: wakes the serving thread to end it.
    LaunchFd wake_read, wake_write;
    std::thread server;
    std::atomic<bool> stopping{false};

    void run(const std::function<void(SecondInstance)>& deliver);
    void accept_launches(std::vector<LaunchConnection>& open);
    // False once the connection is done with (taken, dropped or closed).
    bool read_launch(LaunchConnection& connection, const std::function<void(SecondInstance)>& deliver);
};

Claim::Claim(std::unique_ptr<State> state) : m_state(std::move(state)) {}
Claim::Claim(Claim&&) noexcept = default;
Claim& Claim::operator=(Claim&&) noexcept = default;

Claim::~Claim() {
    if (!m_state || m_state->role != Role::First) return;
    end_serving();
    // Closed and removed as one step for a launch that is claiming: it finds either this instance
    // answering or no socket at all.
    LaunchLock lock(m_state->path);
    m_state->socket.reset();
    ::unlink(m_state->path.c_str());
}

void Claim::end_serving() {
    State& s = *m_state;
    if (!s.server.joinable()) return;
    s.stopping = true;
    const char wake = 1;
    while (::write(s.wake_write.get(), &wake, 1) < 0 && errno == EINTR) {
    }
    s.server.join();
}

Claim::Role Claim::role() const { return m_state->role; }
const std::string& Claim::problem() const { return m_state->problem; }
const std::filesystem::path& Claim::path() const { return m_state->path; }

Claim Claim::take(std::string_view app_id, const std::filesystem::path& runtime_dir) {
    auto state = std::make_unique<State>();
    auto alone = [&](std::string why) {
        state->role = Role::Alone;
        state->problem = std::move(why);
        state->socket.reset();
        return Claim(std::move(state));
    };
    auto path = socket_path(app_id, runtime_dir);
    if (!path) return alone(path.error());
    state->path = *path;
    sockaddr_un address;
    launch_address(state->path, address);

    LaunchLock lock(state->path);
    if (lock.problem()) return alone(*lock.problem());

    state->socket = LaunchFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!state->socket) return alone(fmt::format("cannot make a socket: {}", system_text(errno)));
    int connected;
    do {
        connected = ::connect(state->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
    } while (connected != 0 && errno == EINTR);
    if (connected == 0) {
        auto peer = peer_credentials(state->socket.get());
        if (!peer) return alone(fmt::format("the running instance's credentials are unknown: {}", peer.error()));
        if (auto refused = peer_refusal(*peer, ::getuid()))
            return alone(fmt::format("another program answers on {}: {}", state->path.string(), *refused));
        state->role = Role::Second;
        return Claim(std::move(state));
    }
    if (errno != ECONNREFUSED && errno != ENOENT)
        return alone(fmt::format("cannot reach {}: {}", state->path.string(), system_text(errno)));

    // No instance answers: a socket left by one that ended without removing it goes, and this launch
    // takes its place. It is made private before it listens, so no other user's connection is ever
    // queued on it.
    state->socket = LaunchFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!state->socket) return alone(fmt::format("cannot make a socket: {}", system_text(errno)));
    if (::unlink(state->path.c_str()) != 0 && errno != ENOENT)
        return alone(fmt::format("cannot remove the stale {}: {}", state->path.string(), system_text(errno)));
    if (::bind(state->socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return alone(fmt::format("cannot bind {}: {}", state->path.string(), system_text(errno)));
    if (::chmod(state->path.c_str(), 0600) != 0 || ::listen(state->socket.get(), LAUNCH_BACKLOG) != 0) {
        const int error = errno;
        ::unlink(state->path.c_str());
        return alone(fmt::format("cannot listen on {}: {}", state->path.string(), system_text(error)));
    }
    int wake[2];
    if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) {
        const int error = errno;
        ::unlink(state->path.c_str());
        return alone(fmt::format("cannot make a pipe: {}", system_text(error)));
    }
    state->wake_read = LaunchFd(wake[0]);
    state->wake_write = LaunchFd(wake[1]);
    state->role = Role::First;
    return Claim(std::move(state));
}

tl::expected<void, std::string> Claim::hand_over(const SecondInstance& launch) {
    State& s = *m_state;
    if (s.role != Role::Second || !s.socket) return tl::unexpected(std::string("no running instance to hand over to"));
    LaunchFd socket = std::move(s.socket);
    const std::string message = launch.message();
    if (message.size() > MAX_MESSAGE_BYTES)
        return tl::unexpected(fmt::format("this launch's message is over 1 MiB ({} bytes)", message.size()));
    const auto until = launch_deadline();
    size_t sent = 0;
    while (sent < message.size()) {
        const ssize_t n = ::send(socket.get(), message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return tl::unexpected(fmt::format("the running instance did not take the message: {}", system_text(errno)));
        sent += size_t(n);
    }
    ::shutdown(socket.get(), SHUT_WR);
    std::string answer;
    char buffer[8];
    while (answer.size() < LAUNCH_TAKEN.size()) {
        pollfd fd{socket.get(), POLLIN, 0};
        const int ready = launch_poll(&fd, 1, until);
        if (ready == 0) return tl::unexpected(std::string("the running instance did not answer within 5 s"));
        if (ready < 0) return tl::unexpected(system_text(errno));
        const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    if (answer != LAUNCH_TAKEN) return tl::unexpected(std::string("the running instance refused the message"));
    return {};
}

void Claim::serve(std::function<void(SecondInstance)> deliver) {
    State& s = *m_state;
    if (s.role != Role::First || s.server.joinable()) return;
    s.server = std::thread([&s, deliver = std::move(deliver)] { s.run(deliver); });
}

void Claim::State::run(const std::function<void(SecondInstance)>& deliver) {
    std::vector<LaunchConnection> open;
    std::vector<pollfd> fds;
    while (!stopping) {
        fds.clear();
        fds.push_back({wake_read.get(), POLLIN, 0});
        // A full house leaves later launches queued in the socket until a connection ends.
        fds.push_back({open.size() < LAUNCH_CONNECTIONS ? socket.get() : -1, POLLIN, 0});
        auto until = std::chrono::steady_clock::now() + std::chrono::hours(1);
        for (const auto& c : open) {
            fds.push_back({c.fd.get(), POLLIN, 0});
            until = std::min(until, c.until);
        }
        if (launch_poll(fds.data(), fds.size(), until) < 0) {
            kiv_core::log::error(LAUNCH_LOG, "second launches are no longer heard: {}", system_text(errno));
            return;
        }
        if (fds[0].revents) return;
        // The connections first, in the order they came, then the ones waiting.
        const auto now = std::chrono::steady_clock::now();
        std::vector<LaunchConnection> still;
        for (size_t i = 0; i < open.size(); ++i) {
            auto& c = open[i];
            bool keep = true;
            if (fds[i + 2].revents)
                keep = read_launch(c, deliver);
            else if (now >= c.until) {
                launch_dropped(fmt::format("its message did not arrive whole within 5 s ({} bytes came)", c.bytes.size()));
                keep = false;
            }
            if (keep) still.push_back(std::move(c));
        }
        open = std::move(still);
        if (fds[1].revents) accept_launches(open);
    }
}

void Claim::State::accept_launches(std::vector<LaunchConnection>& open) {
    while (open.size() < LAUNCH_CONNECTIONS) {
        LaunchFd fd(::accept4(socket.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        if (!fd) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            return;
        }
        auto peer = peer_credentials(fd.get());
        if (!peer) {
            launch_dropped(fmt::format("its credentials are unknown: {}", peer.error()));
            continue;
        }
        if (auto refused = peer_refusal(*peer, ::getuid())) {
            launch_dropped(*refused);
            continue;
        }
        open.push_back(LaunchConnection{std::move(fd), {}, launch_deadline()});
    }
}

bool Claim::State::read_launch(LaunchConnection& c, const std::function<void(SecondInstance)>& deliver) {
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t n = ::recv(c.fd.get(), buffer, sizeof buffer, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return true;
        if (n < 0) {
            launch_dropped(fmt::format("its connection failed: {}", system_text(errno)));
            return false;
        }
        if (n == 0) break;
        if (c.bytes.size() + size_t(n) > MAX_MESSAGE_BYTES) {
            launch_dropped("its message is over 1 MiB");
            return false;
        }
        c.bytes.append(buffer, size_t(n));
    }
    auto launch = read_message(c.bytes);
    if (!launch) {
        launch_dropped(launch.error());
        return false;
    }
    // Taken before the launch hears so, and it may end once it does. The answer cannot block this
    // thread: a launch that reads nothing loses only the answer.
    deliver(std::move(*launch));
    ::send(c.fd.get(), LAUNCH_TAKEN.data(), LAUNCH_TAKEN.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    return false;
}

}  // namespace kiv_core::single_instance
