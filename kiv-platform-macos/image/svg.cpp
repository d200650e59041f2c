#include "kiv-platform-macos/image/svg.h"

#include "kiv-core/log/log.h"
#include "kiv-core/svg/svg.h"
#include "kiv-platform-macos/image/svg_render.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>

extern char** environ;

namespace kiv_platform_macos::image::svg {

using kiv_host::canvas::Image;
namespace core = kiv_core::svg;

bool sniff(std::span<const uint8_t> bytes) { return core::sniff(bytes); }

namespace {

// The helper program: beside the running program, else where this build put it.
const std::string& svg_helper_path() {
    static const std::string path = [] {
        std::error_code error;
        const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
        if (!error) {
            const auto beside = exe.parent_path() / "kiv-svg-helper";
            if (::access(beside.c_str(), X_OK) == 0) return beside.string();
            return (exe.parent_path().parent_path() / KIV_SVG_HELPER).string();
        }
        return std::string(KIV_SVG_HELPER);
    }();
    return path;
}

std::string panicked() { return core::Error::of(core::Error::Kind::Panicked).message(); }
std::string timed_out() { return core::Error::of(core::Error::Kind::TimedOut).message(); }

// The processor time a process has used, or none when it cannot be read.
std::optional<std::chrono::nanoseconds> processor_time(pid_t pid) {
    clockid_t clock{};
    timespec now{};
    if (::clock_getcpuclockid(pid, &clock) != 0 || ::clock_gettime(clock, &now) != 0) return std::nullopt;
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// How many times the draw time a helper may take on the wall clock before it is taken to have
// stopped: a drawing helper is busy, and gets its share of the processor even on a loaded machine.
constexpr int STALLED_FACTOR = 15;

// A sanitized build checks every memory access of the helper's own code: what it draws there takes
// up to four times the processor time of the Debug build (the layers of 20,000 opacity groups: 3 s
// against 0.7 s), while the renderer's libraries, built without the checks, take what they take (a
// busy turbulence filter: 13 s in both). There the draw time is four times as long, so that a document
// meets about the bound it meets in the builds applications run; the message names the bound itself.
#if defined(__SANITIZE_ADDRESS__)
#define KIV_SVG_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KIV_SVG_SANITIZED 1
#endif
#endif
#ifdef KIV_SVG_SANITIZED
constexpr int DRAW_TIME_SCALE = 4;
#else
constexpr int DRAW_TIME_SCALE = 1;
#endif

// The calling thread's helper process: started on first use, and again after one died or was killed.
struct SvgHelperProcess {
    pid_t pid = -1;
    int socket = -1;

    ~SvgHelperProcess() { stop(); }

    void stop() {
        if (socket >= 0) ::close(socket);
        socket = -1;
        if (pid > 0) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        pid = -1;
    }

    bool start() {
        int ends[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) != 0) return false;
        // The helper's end must not already sit where it goes: moving a descriptor onto itself
        // would leave it closed on exec.
        if (ends[1] == helper::SOCKET_FD) {
            const int moved = ::fcntl(ends[1], F_DUPFD_CLOEXEC, helper::SOCKET_FD + 1);
            ::close(ends[1]);
            ends[1] = moved;
            if (moved < 0) {
                ::close(ends[0]);
                return false;
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, ends[1], helper::SOCKET_FD);
        // Nothing else of this process reaches the helper.
        posix_spawn_file_actions_addclosefrom_np(&actions, helper::SOCKET_FD + 1);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const std::string& program = svg_helper_path();
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        pid_t child = -1;
        const int failed = ::posix_spawn(&child, program.c_str(), &actions, &attributes, argv, environ);
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        ::close(ends[1]);
        if (failed != 0) {
            ::close(ends[0]);
            return false;
        }
        pid = child;
        socket = ends[0];
        return true;
    }

    // Whether the last `ask` failed because the helper was still drawing at the deadline.
    bool timed_out = false;

    // Sends the document and waits for the answer, at most the timeout; a helper that dies or does
    // not answer in time is gone (killed), and the document has failed.
    std::optional<std::pair<helper::Reply, std::optional<int>>> ask(int document, const helper::Request& request) {
        timed_out = false;
        if (socket < 0 && !start()) return std::nullopt;
        iovec io{const_cast<helper::Request*>(&request), sizeof request};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
        msghdr message{};
        message.msg_iov = &io;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        cmsghdr* header = CMSG_FIRSTHDR(&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN(sizeof(int));
        std::memcpy(CMSG_DATA(header), &document, sizeof(int));
        ssize_t sent = 0;
        do sent = ::sendmsg(socket, &message, MSG_NOSIGNAL);
        while (sent < 0 && errno == EINTR);
        if (sent != ssize_t(sizeof request)) {
            stop();
            return std::nullopt;
        }
        // The draw time is the helper's own processor time, so that a machine busy with other work
        // does not stop a document that would draw in time; the wall clock only ends a helper that
        // stopped drawing altogether (or counts the draw time where processor times cannot be read).
        const std::chrono::nanoseconds budget = std::chrono::milliseconds(core::DRAW_TIMEOUT_MS) * DRAW_TIME_SCALE;
        const auto since = processor_time(pid);
        const auto wall_end = std::chrono::steady_clock::now() + budget * (since ? STALLED_FACTOR : 1);
        for (;;) {
            const auto used = processor_time(pid);
            const auto left = budget - (since && used ? *used - *since : std::chrono::nanoseconds(0));
            const auto wall_left = wall_end - std::chrono::steady_clock::now();
            if (left.count() <= 0 || wall_left.count() <= 0) {
                timed_out = true;
                stop();
                return std::nullopt;
            }
            // One thread draws: its processor time runs no faster than the wall clock.
            const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::min<std::chrono::nanoseconds>(left, wall_left));
            pollfd ready{socket, POLLIN, 0};
            const int n = ::poll(&ready, 1, int(wait.count()));
            if (n == 0 || (n < 0 && errno == EINTR)) continue;
            if (n < 0) {
                stop();
                return std::nullopt;
            }
            break;
        }
        helper::Reply reply;
        alignas(cmsghdr) char answer_control[CMSG_SPACE(sizeof(int))];
        iovec answer_io{&reply, sizeof reply};
        msghdr answer{};
        answer.msg_iov = &answer_io;
        answer.msg_iovlen = 1;
        answer.msg_control = answer_control;
        answer.msg_controllen = sizeof answer_control;
        ssize_t got = 0;
        do got = ::recvmsg(socket, &answer, MSG_CMSG_CLOEXEC | MSG_DONTWAIT);
        while (got < 0 && errno == EINTR);
        std::optional<int> fd;
        for (cmsghdr* c = CMSG_FIRSTHDR(&answer); c; c = CMSG_NXTHDR(&answer, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_RIGHTS && c->cmsg_len == CMSG_LEN(sizeof(int))) {
                int received = -1;
                std::memcpy(&received, CMSG_DATA(c), sizeof received);
                fd = received;
            }
        }
        if (got != ssize_t(sizeof reply) || reply.magic != helper::REPLY_MAGIC || (answer.msg_flags & MSG_CTRUNC)) {
            if (fd) ::close(*fd);
            stop();
            return std::nullopt;
        }
        return std::pair{reply, fd};
    }
};

thread_local SvgHelperProcess svg_helper;

// The document in a sealed memory file: the helper maps it, and nobody can change it meanwhile.
std::optional<int> sealed_document(std::span<const uint8_t> bytes) {
    const int fd = ::memfd_create("kiv-svg-document", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) return std::nullopt;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ::close(fd);
            return std::nullopt;
        }
        done += size_t(n);
    }
    if (::fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE | F_SEAL_SEAL) != 0) {
        ::close(fd);
        return std::nullopt;
    }
    return fd;
}

// The helper's answer, or the failure it stands for.
tl::expected<std::pair<helper::Reply, std::optional<int>>, std::string> ask_helper(std::span<const uint8_t> bytes,
                                                                                   helper::Request request) {
    request.magic = helper::REQUEST_MAGIC;
    auto document = sealed_document(bytes);
    if (!document) return tl::unexpected(std::string("cannot hand the SVG document to its renderer"));
    auto answer = svg_helper.ask(*document, request);
    ::close(*document);
    if (!answer) return tl::unexpected(svg_helper.timed_out ? timed_out() : panicked());
    if (!answer->first.ok) {
        if (answer->second) ::close(*answer->second);
        const auto& reply = answer->first;
        if (reply.kind > uint8_t(core::Error::Kind::Panicked)) return tl::unexpected(panicked());
        core::Error error = core::Error::of(core::Error::Kind(reply.kind));
        error.pixels = reply.pixels;
        error.bytes = reply.bytes;
        error.detail.assign(reply.detail, strnlen(reply.detail, sizeof reply.detail));
        // A document refused for what drawing it would cost is logged with its price.
        if (error.kind == core::Error::Kind::TooManyElements || error.kind == core::Error::Kind::OverDrawBudget ||
            error.kind == core::Error::Kind::TooManyLayerPixels)
            kiv_core::log::info("kiv::image", "the SVG is not drawn: {}", error.message());
        return tl::unexpected(error.message());
    }
    return std::move(*answer);
}

// The pixels of a raster reply, checked: a sealed memory file of exactly the announced size.
std::shared_ptr<Image> raster_image(int fd, uint32_t width, uint32_t height) {
    if (width == 0 || height == 0 || width > core::MAX_SIDE || height > core::MAX_SIDE ||
        uint64_t(width) * height > core::MAX_RASTER_PIXELS)
        return nullptr;
    const size_t length = size_t(width) * height * 4;
    struct stat st {};
    const int seals = ::fcntl(fd, F_GET_SEALS);
    constexpr int NEEDED = F_SEAL_SHRINK | F_SEAL_GROW | F_SEAL_WRITE;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) != length || seals < 0 ||
        (seals & NEEDED) != NEEDED)
        return nullptr;
    void* mapped = ::mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto image = std::make_shared<Image>(int(width), int(height));
    if (uint32_t(image->width()) != width || uint32_t(image->height()) != height) {
        ::munmap(mapped, length);
        return nullptr;
    }
    image->flush();
    const auto* rows = static_cast<const uint8_t*>(mapped);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(image->row(int(y)), rows + size_t(y) * width * 4, size_t(width) * 4);
    ::munmap(mapped, length);
    image->mark_dirty();
    return image;
}

}  // namespace

tl::expected<Raster, std::string> rasterize(std::span<const uint8_t> bytes, uint32_t longest) {
    helper::Request request;
    request.longest = longest;
    auto answer = ask_helper(bytes, request);
    if (!answer) return tl::unexpected(answer.error());
    const auto& [reply, fd] = *answer;
    if (!fd) return tl::unexpected(panicked());
    auto image = raster_image(*fd, reply.width, reply.height);
    ::close(*fd);
    if (!image) return tl::unexpected(panicked());
    if (reply.shrunk != 0 && reply.shrunk <= uint8_t(core::DrawPlan::Shrunk::Layers)) {
        core::DrawPlan plan;
        plan.width = reply.width;
        plan.height = reply.height;
        plan.asked_width = reply.asked_width;
        plan.asked_height = reply.asked_height;
        plan.shrunk = core::DrawPlan::Shrunk(reply.shrunk);
        plan.asked_cost = reply.asked_cost;
        kiv_core::log::info("kiv::image", "{}", plan.message());
    }
    return Raster{std::move(image), reply.natural_width, reply.natural_height};
}

tl::expected<std::pair<float, float>, std::string> size(std::span<const uint8_t> bytes) {
    helper::Request request;
    request.size_only = 1;
    auto answer = ask_helper(bytes, request);
    if (!answer) return tl::unexpected(answer.error());
    if (answer->second) ::close(*answer->second);
    return std::pair{answer->first.natural_width, answer->first.natural_height};
}

}  // namespace kiv_platform_macos::image::svg
