#pragma once
// One running instance per application and user: the first launch listens on a socket of its own in
// the user's runtime directory; a later launch finds it there, hands it its arguments and working
// directory as one message (second_instance.h) and ends.
//
// The socket is "kiv-<app id>.sock" in the runtime directory, readable and writable by its owner
// only; a lock file beside it keeps two launches from claiming it at the same moment. Each side
// reads the other's credentials from the connection and deals only with a process of its own user.
// A message is at most 1 MiB and arrives whole within 5 s, or it is dropped with one log line.

#include "kiv-core/single_instance/second_instance.h"

#include <tl/expected.hpp>

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::single_instance {

// Where the launches of `app_id` meet in `runtime_dir`: the socket's path, or why there is none (no
// runtime directory, or a path too long for a socket's address).
tl::expected<std::filesystem::path, std::string> socket_path(std::string_view app_id,
                                                             const std::filesystem::path& runtime_dir);

// Who is at the other end of a local connection, as the system recorded it when the connection was
// made.
struct PeerCredentials {
    pid_t pid = 0;
    uid_t uid = 0;
    gid_t gid = 0;
};
// The credentials of the peer of the connected local socket `fd`; the error is the system's text.
tl::expected<PeerCredentials, std::string> peer_credentials(int fd);
// Whether a process of user `own` deals with that peer: none when it does, else the reason it does
// not, as the log line gives it.
std::optional<std::string> peer_refusal(const PeerCredentials& peer, uid_t own);

// How long a launch waits for the running instance to take its message, and how long the running
// instance waits for a message to arrive whole.
inline constexpr std::chrono::milliseconds HAND_OVER_WAIT{5000};

// The log target of the hand-over.
inline constexpr std::string_view LAUNCH_LOG = "kiv_core::single_instance";

// What a launch found when it claimed the application's socket.
class Claim {
public:
    enum class Role : uint8_t {
        // This launch is the first: it owns the socket and can serve later launches.
        First,
        // Another instance of this user runs and answered: this launch hands over to it.
        Second,
        // No socket could be had (`problem` says why): the launch runs on its own.
        Alone,
    };

    // Claims the socket of `app_id` in `runtime_dir` (the environment's $XDG_RUNTIME_DIR for a
    // launch). Waits only while another launch of the same application claims it, at most 5 s.
    static Claim take(std::string_view app_id, const std::filesystem::path& runtime_dir);

    Claim(Claim&&) noexcept;
    Claim& operator=(Claim&&) noexcept;
    // A first instance stops serving and removes its socket.
    ~Claim();

    Role role() const;
    const std::string& problem() const;
    const std::filesystem::path& path() const;

    // Second: sends `launch` to the running instance and waits for it to take it. The error says
    // why it did not (the message is refused before sending when it is over 1 MiB). Once only.
    tl::expected<void, std::string> hand_over(const SecondInstance& launch);

    // First: serves later launches from a thread of its own until the claim ends; each message
    // taken goes to `deliver` on that thread. Once only.
    void serve(std::function<void(SecondInstance)> deliver);
    // First: stops serving (waiting for the thread); the socket stays until the claim ends, and a
    // launch that reaches it meanwhile is not answered.
    void end_serving();

    struct State;

private:
    explicit Claim(std::unique_ptr<State> state);
    std::unique_ptr<State> m_state;
};

}  // namespace kiv_core::single_instance
