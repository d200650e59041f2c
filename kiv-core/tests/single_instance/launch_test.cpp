// Launches meeting at the application's socket: the first claims it and serves, a later one hands it
// its launch and hears it was taken; a stale socket is taken over, a claim that ends frees it. What
// a hostile or careless peer sends is bounded: over 1 MiB, another user's, or no launch at all is
// dropped with one log line, and a launch that hangs keeps no other from being heard.

#include "kiv-core/log/log.h"
#include "kiv-core/single_instance/launch.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace kiv_core::single_instance {
namespace {

// A runtime directory of the test's own, private as the user's is.
struct LaunchDir {
    LaunchDir() {
        static std::atomic<int> serial{0};
        path = std::filesystem::temp_directory_path() /
               ("kiv-launch-" + std::to_string(::getpid()) + "-" + std::to_string(serial++));
        std::filesystem::remove_all(path);
        std::filesystem::create_directory(path);
        ::chmod(path.c_str(), 0700);
    }
    ~LaunchDir() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

// What a first instance's serving thread delivered, waited for with a deadline.
struct LaunchInbox {
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<SecondInstance> launches;

    std::function<void(SecondInstance)> deliver() {
        return [this](SecondInstance launch) {
            std::lock_guard<std::mutex> hold(lock);
            launches.push_back(std::move(launch));
            arrived.notify_all();
        };
    }
    bool wait_for(size_t count) {
        std::unique_lock<std::mutex> hold(lock);
        return arrived.wait_for(hold, std::chrono::seconds(20), [&] { return launches.size() >= count; });
    }
    std::vector<SecondInstance> taken() {
        std::lock_guard<std::mutex> hold(lock);
        return launches;
    }
};

sockaddr_un launch_address_of(const std::filesystem::path& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    return address;
}

// A peer that speaks no protocol of ours: it connects and sends raw bytes.
int raw_launch_connection(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto address = launch_address_of(path);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Sends `bytes` (as far as the peer reads them), ends the sending side and answers what came back
// before the peer closed.
std::string raw_launch(const std::filesystem::path& path, const std::string& bytes) {
    int fd = raw_launch_connection(path);
    if (fd < 0) return "<no connection>";
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += size_t(n);
    }
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16];
    for (;;) {
        ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, size_t(n));
    }
    ::close(fd);
    return answer;
}

std::vector<std::string> launch_lines(const log::Capture& capture) { return capture.messages(LAUNCH_LOG); }

TEST(SingleInstanceLaunch, ALaterLaunchHandsItsArgumentsAndDirectoryToTheFirst) {
    LaunchDir dir;
    LaunchInbox inbox;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    EXPECT_EQ(first.path(), dir.path / "kiv-org.example.Feeds.sock");
    struct stat info{};
    ASSERT_EQ(::lstat(first.path().c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    first.serve(inbox.deliver());

    const SecondInstance launch{{"/usr/bin/feeds", "--new", "feed://x"}, "/home/someone/notes"};
    auto second = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(second.role(), Claim::Role::Second) << second.problem();
    auto handed = second.hand_over(launch);
    ASSERT_TRUE(handed) << handed.error();
    // Heard before the launch is told it was taken.
    EXPECT_EQ(inbox.taken(), std::vector<SecondInstance>{launch});

    // Another application's launch claims a socket of its own.
    auto other = Claim::take("org.example.Other", dir.path);
    EXPECT_EQ(other.role(), Claim::Role::First) << other.problem();
}

TEST(SingleInstanceLaunch, TheSocketIsFreeAgainOnceTheFirstEnds) {
    LaunchDir dir;
    std::filesystem::path path;
    {
        LaunchInbox inbox;
        auto first = Claim::take("org.example.Feeds", dir.path);
        ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
        first.serve(inbox.deliver());
        path = first.path();
    }
    EXPECT_FALSE(std::filesystem::exists(path));
    auto next = Claim::take("org.example.Feeds", dir.path);
    EXPECT_EQ(next.role(), Claim::Role::First) << next.problem();
}

TEST(SingleInstanceLaunch, ASocketLeftByAnInstanceThatDiedIsTakenOver) {
    LaunchDir dir;
    auto path = socket_path("org.example.Feeds", dir.path);
    ASSERT_TRUE(path) << path.error();
    // Bound and never listened on: what a crashed instance leaves behind.
    int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    auto address = launch_address_of(*path);
    ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::close(stale);
    ASSERT_TRUE(std::filesystem::exists(*path));

    LaunchInbox inbox;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    first.serve(inbox.deliver());
    auto second = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(second.role(), Claim::Role::Second);
    ASSERT_TRUE(second.hand_over({{"feeds"}, "/"}));
    EXPECT_EQ(inbox.taken().size(), 1u);
}

TEST(SingleInstanceLaunch, WithoutARuntimeDirectoryALaunchRunsAlone) {
    auto claim = Claim::take("org.example.Feeds", "");
    EXPECT_EQ(claim.role(), Claim::Role::Alone);
    EXPECT_EQ(claim.problem(), "there is no runtime directory ($XDG_RUNTIME_DIR)");
    auto missing = Claim::take("org.example.Feeds", "/nonexistent/kiv-runtime");
    EXPECT_EQ(missing.role(), Claim::Role::Alone);
    EXPECT_EQ(missing.problem(), "cannot open /nonexistent/kiv-runtime/kiv-org.example.Feeds.lock: No such file or directory");
}

TEST(SingleInstanceLaunch, EveryIdGetsASocketNameOfItsOwnInTheDirectory) {
    const std::filesystem::path dir = "/run/user/1000";
    struct NameCase {
        std::string id;
        std::string name;
    };
    const std::vector<NameCase> cases = {
        {"org.example.Feeds", "kiv-org.example.Feeds.sock"},
        {"../../etc/x", "kiv-.._.._etc_x-"},
        {"a b", "kiv-a_b-"},
        {"a_b", "kiv-a_b.sock"},
        {"", "kiv--"},
        {std::string(200, 'x'), "kiv-" + std::string(40, 'x') + "-"},
    };
    std::vector<std::string> names;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto path = socket_path(c.id, dir);
        ASSERT_TRUE(path) << path.error();
        EXPECT_EQ(path->parent_path(), dir);
        const std::string name = path->filename().string();
        EXPECT_EQ(name.substr(0, c.name.size()), c.name);
        EXPECT_EQ(name.substr(name.size() - 5), ".sock");
        names.push_back(name);
    }
    // "a b" and "a_b" do not meet.
    EXPECT_NE(names[2], names[3]);
    auto long_dir = socket_path("org.example.Feeds", "/" + std::string(100, 'd'));
    ASSERT_FALSE(long_dir);
    EXPECT_EQ(long_dir.error().substr(0, 35), "the socket's path is over 107 bytes");
}

TEST(SingleInstanceBounds, AMessageOverOneMebibyteIsDroppedWithOneLine) {
    LaunchDir dir;
    LaunchInbox inbox;
    log::Capture capture;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    first.serve(inbox.deliver());
    const std::string head = R"({"args":["big"],"cwd":"/"})";
    auto sized = [&](size_t size) { return head + std::string(size - head.size(), ' '); };

    // 1 MiB exactly is a launch; one byte more is not, and the launch hears no answer.
    EXPECT_EQ(raw_launch(first.path(), sized(MAX_MESSAGE_BYTES)), "ok");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(raw_launch(first.path(), sized(MAX_MESSAGE_BYTES + 1)), "");
    EXPECT_EQ(raw_launch(first.path(), sized(8 * MAX_MESSAGE_BYTES)), "");
    EXPECT_EQ(launch_lines(capture), (std::vector<std::string>{"a second launch was dropped: its message is over 1 MiB",
                                                               "a second launch was dropped: its message is over 1 MiB"}));
    EXPECT_EQ(inbox.taken().size(), 1u);

    // The launch's own side refuses to send what would be dropped.
    auto second = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(second.role(), Claim::Role::Second);
    auto handed = second.hand_over({{std::string(MAX_MESSAGE_BYTES, 'a')}, "/"});
    ASSERT_FALSE(handed);
    EXPECT_EQ(handed.error(), "this launch's message is over 1 MiB (1048599 bytes)");
}

TEST(SingleInstanceBounds, WhatIsNoLaunchIsDroppedWithOneLineAndTheNextIsHeard) {
    LaunchDir dir;
    LaunchInbox inbox;
    log::Capture capture;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    first.serve(inbox.deliver());
    EXPECT_EQ(raw_launch(first.path(), "GET / HTTP/1.1\r\n\r\n"), "");
    EXPECT_EQ(raw_launch(first.path(), R"({"args":[1]})"), "");
    // The engine gives a launch without "cwd" an empty one.
    EXPECT_EQ(raw_launch(first.path(), R"({"args":[]})"), "ok");
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.taken(), (std::vector<SecondInstance>{{{}, ""}}));
    EXPECT_EQ(launch_lines(capture),
              (std::vector<std::string>{"a second launch was dropped: the message is not JSON",
                                        "a second launch was dropped: the message has no \"args\" list of strings"}));
}

TEST(SingleInstanceBounds, ALaunchThatSendsNothingKeepsNoOtherFromBeingHeard) {
    LaunchDir dir;
    LaunchInbox inbox;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    first.serve(inbox.deliver());
    // Connections that never send wait for their deadline while the launch beside them is heard.
    std::vector<int> silent;
    for (int i = 0; i < 8; ++i) silent.push_back(raw_launch_connection(first.path()));
    auto second = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(second.role(), Claim::Role::Second);
    auto handed = second.hand_over({{"feeds", "--new"}, "/"});
    EXPECT_TRUE(handed) << handed.error();
    EXPECT_EQ(inbox.taken().size(), 1u);
    for (int fd : silent) ::close(fd);
}

TEST(SingleInstancePeers, ThePeerOfAConnectionIsJudgedByItsUser) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    auto peer = peer_credentials(pair[0]);
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(peer) << peer.error();
    EXPECT_EQ(peer->uid, ::getuid());
    EXPECT_EQ(peer->pid, ::getpid());
    EXPECT_EQ(peer_refusal(*peer, ::getuid()), std::nullopt);
    // The same credentials judged by a process of another user.
    const uid_t other = ::getuid() + 1;
    EXPECT_EQ(peer_refusal(*peer, other), "it comes from user " + std::to_string(::getuid()) + " (process " +
                                              std::to_string(::getpid()) + "), not from user " +
                                              std::to_string(other));
    EXPECT_FALSE(peer_credentials(-1));
}

// Connects to `path` as user `uid` from a child process and sends a launch; answers the child's
// exit status: 0 sent, 2 the connection was refused.
int launch_as_user(const std::filesystem::path& path, uid_t uid) {
    const auto address = launch_address_of(path);
    static constexpr char MESSAGE[] = R"({"args":["intruder"],"cwd":"/"})";
    const pid_t child = ::fork();
    if (child == 0) {
        // Only calls that are safe after a fork of a threaded process.
        if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(3);
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(2);
        // The first may drop the connection as soon as it takes it, before the message goes.
        if (::send(fd, MESSAGE, sizeof MESSAGE - 1, MSG_NOSIGNAL) < 0 && errno != EPIPE && errno != ECONNRESET)
            ::_exit(4);
        ::shutdown(fd, SHUT_WR);
        char answer[4];
        while (::read(fd, answer, sizeof answer) > 0) {
        }
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstancePeers, AnotherUsersLaunchIsKeptOutAndDroppedWithOneLine) {
    if (::getuid() != 0) GTEST_SKIP() << "another user's process can only be started by root";
    constexpr uid_t NOBODY = 65534;
    LaunchDir dir;
    LaunchInbox inbox;
    log::Capture capture;
    auto first = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(first.role(), Claim::Role::First) << first.problem();
    first.serve(inbox.deliver());
    // Even in a directory anyone may pass through, the socket's own mode keeps the other user out.
    ::chmod(dir.path.c_str(), 0711);
    EXPECT_EQ(launch_as_user(first.path(), NOBODY), 2);
    // Opened to everyone (as a careless hand might), the socket lets the connection in, and its
    // credentials drop it.
    ::chmod(first.path().c_str(), 0666);
    EXPECT_EQ(launch_as_user(first.path(), NOBODY), 0);
    auto second = Claim::take("org.example.Feeds", dir.path);
    ASSERT_EQ(second.role(), Claim::Role::Second);
    ASSERT_TRUE(second.hand_over({{"feeds"}, "/"}));
    EXPECT_EQ(inbox.taken(), (std::vector<SecondInstance>{{{"feeds"}, "/"}}));
    const auto lines = launch_lines(capture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 53), "a second launch was dropped: it comes from user 65534");
    EXPECT_NE(lines[0].find("), not from user 0"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace kiv_core::single_instance
