#include "kiv-core/runtime/fs/jobs.h"

#include "kiv-core/access/paths.h"
#include "kiv-core/element/task/executor.h"
#include "kiv-core/runtime/fs/confined.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv_core::runtime::fs {

namespace detail {

namespace {

void* run_job(void* raw) {
    // Named by itself before the work starts: named by its creator, it could run the work unnamed.
    pthread_setname_np(pthread_self(), "kiv-files");
    std::unique_ptr<UniqueFunction<void()>> work(static_cast<UniqueFunction<void()>*>(raw));
    (*work)();
    return nullptr;
}

}  // namespace

std::optional<std::string> run_off_thread(UniqueFunction<void()> work) {
    if (auto* runtime = element::task::WorkerRuntime::current()) {
        runtime->spawn_blocking(std::move(work));
        return std::nullopt;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, 2 * 1024 * 1024);
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    auto* owned = new UniqueFunction<void()>(std::move(work));
    pthread_t thread;
    const int failed = pthread_create(&thread, &attributes, run_job, owned);
    pthread_attr_destroy(&attributes);
    if (failed) {
        delete owned;
        return access::os_error_text(failed);
    }
    return std::nullopt;
}

}  // namespace detail

JsError pending_refusal() {
    return JsError::error(fmt::format("fs exceeded the per-runtime outstanding host task limit of {}", FS_PENDING_LIMIT))
        .with_code("ERR_KIV_QUOTA_EXCEEDED");
}

std::optional<std::string> utf8_error(std::string_view bytes) {
    for (size_t i = 0; i < bytes.size();) {
        const text::Utf8Char c = text::read_utf8(bytes, i);
        if (c.valid) {
            i += c.length;
            continue;
        }
        const auto lead = static_cast<unsigned char>(bytes[i]);
        if (i + c.length == bytes.size() && lead >= 0xC2 && lead <= 0xF4)
            return fmt::format("incomplete utf-8 byte sequence from index {}", i);
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", c.length, i);
    }
    return std::nullopt;
}

namespace {

using confined::Io;
using element::system::IoErrorKind;

// The directory that holds the last name of `relative` beneath `root`, and that name ("." when the
// path ends in none, so the call acts on the directory itself and fails as the system says).
Io<std::pair<Fd, std::string>> parent_of(const Fd& root, const std::string& relative) {
    auto split = confined::split_last(relative);
    if (!split) {
        auto dir = confined::open_beneath(root, relative, O_PATH | O_DIRECTORY);
        if (!dir) return tl::unexpected(std::move(dir.error()));
        return std::pair{std::move(*dir), std::string(".")};
    }
    auto dir = confined::open_beneath(root, split->first, O_PATH | O_DIRECTORY);
    if (!dir) return tl::unexpected(std::move(dir.error()));
    return std::pair{std::move(*dir), std::move(split->second)};
}

IoError last_error() { return IoError::os(errno); }

Outcome<Stats> stat_now(const Grant& grant, bool lstat) {
    const std::string_view syscall = lstat ? "lstat" : "stat";
    auto opened = grant.open(lstat ? Mode::Literal : Mode::Resolved);
    if (!opened) return tl::unexpected(grant.error("stat", syscall, opened.error()));
    auto& [root, relative] = *opened;
    Io<confined::Metadata> info = [&]() -> Io<confined::Metadata> {
        if (!lstat) return confined::metadata_at(root, relative, true);
        auto parent = parent_of(root, relative);
        if (!parent) return tl::unexpected(std::move(parent.error()));
        return confined::metadata_at(parent->first, parent->second, false);
    }();
    if (!info) return tl::unexpected(grant.error("stat", syscall, info.error()));
    return confined::stats(*info);
}

bool exists_now(const Grant& grant) {
    auto opened = grant.open(Mode::Literal);
    if (!opened) return false;
    auto parent = parent_of(opened->first, opened->second);
    return parent && confined::metadata_at(parent->first, parent->second, false).has_value();
}

Io<Unit> make_directories(const Fd& root, const std::string& relative) {
    Fd current;
    auto start = confined::open_beneath(root, ".", O_PATH | O_DIRECTORY);
    if (!start) return tl::unexpected(std::move(start.error()));
    current = std::move(*start);
    size_t from = 0;
    while (from <= relative.size()) {
        size_t slash = relative.find('/', from);
        if (slash == std::string::npos) slash = relative.size();
        const std::string name = relative.substr(from, slash - from);
        from = slash + 1;
        if (name.empty() || name == ".") continue;
        if (::mkdirat(current.get(), name.c_str(), 0777) != 0 && errno != EEXIST) return tl::unexpected(last_error());
        // An existing entry that is no directory fails here with the system's own error.
        auto next = confined::open_beneath(current, name, O_PATH | O_DIRECTORY);
        if (!next) return tl::unexpected(std::move(next.error()));
        current = std::move(*next);
    }
    return Unit{};
}

Outcome<Unit> mkdir_now(const Grant& grant, bool recursive) {
    auto opened = grant.open(Mode::Resolved);
    if (!opened) return tl::unexpected(grant.error("create", "mkdir", opened.error()));
    if (recursive) {
        auto made = make_directories(opened->first, opened->second);
        if (!made) return tl::unexpected(grant.error("create", "mkdir", made.error()));
        return Unit{};
    }
    auto parent = parent_of(opened->first, opened->second);
    if (!parent) return tl::unexpected(grant.error("create", "mkdir", parent.error()));
    if (::mkdirat(parent->first.get(), parent->second.c_str(), 0777) != 0)
        return tl::unexpected(grant.error("create", "mkdir", last_error()));
    return Unit{};
}

Outcome<Unit> remove_now(const Grant& grant, bool directory) {
    const std::string_view syscall = directory ? "rmdir" : "unlink";
    auto opened = grant.open(Mode::Literal);
    if (!opened) return tl::unexpected(grant.error("remove", syscall, opened.error()));
    auto parent = parent_of(opened->first, opened->second);
    if (!parent) return tl::unexpected(grant.error("remove", syscall, parent.error()));
    if (::unlinkat(parent->first.get(), parent->second.c_str(), directory ? AT_REMOVEDIR : 0) != 0)
        return tl::unexpected(grant.error("remove", syscall, last_error()));
    return Unit{};
}

Outcome<Unit> rename_now(const Grant& from, const Grant& to) {
    const auto fail = [&](const IoError& e) { return tl::unexpected(from.error("rename", "rename", e)); };
    auto source = from.open(Mode::Literal);
    if (!source) return fail(source.error());
    auto target = to.open(Mode::Literal);
    if (!target) return fail(target.error());
    auto source_parent = parent_of(source->first, source->second);
    if (!source_parent) return fail(source_parent.error());
    auto target_parent = parent_of(target->first, target->second);
    if (!target_parent) return fail(target_parent.error());
    if (::renameat(source_parent->first.get(), source_parent->second.c_str(), target_parent->first.get(),
                   target_parent->second.c_str()) != 0)
        return fail(last_error());
    return Unit{};
}

Outcome<std::string> readlink_now(const Grant& grant) {
    auto opened = grant.open(Mode::Literal);
    if (!opened) return tl::unexpected(grant.error("read link", "readlink", opened.error()));
    auto parent = parent_of(opened->first, opened->second);
    if (!parent) return tl::unexpected(grant.error("read link", "readlink", parent.error()));
    std::string target(256, '\0');
    for (;;) {
        const ssize_t n = ::readlinkat(parent->first.get(), parent->second.c_str(), target.data(), target.size());
        if (n < 0) return tl::unexpected(grant.error("read link", "readlink", last_error()));
        if (static_cast<size_t>(n) < target.size()) {
            target.resize(static_cast<size_t>(n));
            return text::to_valid_utf8(target);
        }
        target.resize(target.size() * 2);
    }
}

}  // namespace

BoxFuture<Outcome<Stats>> stat(Grant grant, bool lstat) {
    return blocking<Stats>([grant = std::move(grant), lstat] { return stat_now(grant, lstat); });
}

BoxFuture<Outcome<bool>> exists(Grant grant) {
    return blocking<bool>([grant = std::move(grant)]() -> Outcome<bool> { return exists_now(grant); });
}

BoxFuture<Outcome<Unit>> mkdir(Grant grant, bool recursive) {
    return blocking<Unit>([grant = std::move(grant), recursive] { return mkdir_now(grant, recursive); });
}

BoxFuture<Outcome<Unit>> rmdir(Grant grant) {
    return blocking<Unit>([grant = std::move(grant)] { return remove_now(grant, true); });
}

BoxFuture<Outcome<Unit>> unlink(Grant grant) {
    return blocking<Unit>([grant = std::move(grant)] { return remove_now(grant, false); });
}

BoxFuture<Outcome<Unit>> rename(Grant from, Grant to) {
    return blocking<Unit>([from = std::move(from), to = std::move(to)] { return rename_now(from, to); });
}

BoxFuture<Outcome<std::string>> readlink(Grant grant) {
    return blocking<std::string>([grant = std::move(grant)] { return readlink_now(grant); });
}

}  // namespace kiv_core::runtime::fs
