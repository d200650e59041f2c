#pragma once
// The jobs of the file-system module: admission against the runtime's "fs.pending" counter
// (`start`), one job body run off the engine thread (`blocking`), and the operations on a grant,
// each a future that settles on the engine thread.

#include "kiv-core/element/later.h"
#include "kiv-core/element/task/future.h"
#include "kiv-core/reactive/function.h"
#include "kiv-core/runtime/fs/grant.h"
#include "kiv-core/runtime/fs/values.h"

#include <memory>
#include <mutex>
#include <string>

namespace kiv_core::runtime::fs {

using element::system::Later;
using element::system::Quotas;
using element::task::BoxFuture;
using element::task::Unit;
using reactive::UniqueFunction;

template <class T>
using Outcome = tl::expected<T, JsError>;

namespace detail {

template <class T>
struct Channel {
    std::mutex lock;
    std::optional<Outcome<T>> value;
    std::optional<element::task::Waker> waker;
};

// Runs `work` on the worker runtime current on this thread, else on a new detached "kiv-files"
// thread with a 2 MiB stack; a thread that cannot start gives its error text.
std::optional<std::string> run_off_thread(UniqueFunction<void()> work);

template <class T>
void deliver(const std::shared_ptr<Channel<T>>& channel, Outcome<T> value) {
    std::optional<element::task::Waker> waker;
    {
        std::lock_guard guard(channel->lock);
        channel->value.emplace(std::move(value));
        waker = std::exchange(channel->waker, std::nullopt);
    }
    if (waker) waker->wake();
}

}  // namespace detail

// A future that runs `body` once off the engine thread, at its first poll, and yields its result.
template <class T>
BoxFuture<Outcome<T>> blocking(UniqueFunction<Outcome<T>()> body) {
    auto channel = std::make_shared<detail::Channel<T>>();
    auto started = std::make_shared<bool>(false);
    return element::task::poll_fn<Outcome<T>>(
        [channel, started, body = std::move(body)](element::task::Context& cx) mutable -> std::optional<Outcome<T>> {
            {
                std::lock_guard guard(channel->lock);
                if (channel->value) return std::exchange(channel->value, std::nullopt);
                channel->waker = cx.waker;
            }
            if (*started) return std::nullopt;
            *started = true;
            auto failure = detail::run_off_thread([channel, body = std::move(body)]() mutable {
                Outcome<T> result = [&]() -> Outcome<T> {
                    try {
                        return body();
                    } catch (const std::exception& e) {
                        return tl::unexpected(JsError::error(e.what()));
                    } catch (...) {
                        return tl::unexpected(JsError::error("a file-system job ended without a result"));
                    }
                }();
                detail::deliver(channel, std::move(result));
            });
            if (failure) return Outcome<T>(tl::unexpected(JsError::error(std::move(*failure))));
            return std::nullopt;
        });
}

// The refusal of a call while 1024 of the runtime's calls are outstanding.
JsError pending_refusal();

// Admits `job` against "fs.pending": a deferred answer that owns the unit until it ends or is
// dropped, or the quota refusal without running anything.
template <class T>
tl::expected<Later<T>, JsError> start(const System& system, BoxFuture<Outcome<T>> job) {
    auto unit = system.quotas.take(FS_PENDING, FS_PENDING_LIMIT);
    if (!unit) return tl::unexpected(pending_refusal());
    auto held = std::make_shared<std::optional<Held>>(std::move(*unit));
    return Later<T>(element::task::poll_fn<Outcome<T>>(
        [job = std::move(job), held](element::task::Context& cx) mutable -> std::optional<Outcome<T>> {
            auto ready = job->poll(cx);
            if (!ready) return std::nullopt;
            job.reset();
            held->reset();
            return ready;
        }));
}

// The small operations.
BoxFuture<Outcome<Stats>> stat(Grant grant, bool lstat);
BoxFuture<Outcome<bool>> exists(Grant grant);
BoxFuture<Outcome<Unit>> mkdir(Grant grant, bool recursive);
BoxFuture<Outcome<Unit>> rmdir(Grant grant);
BoxFuture<Outcome<Unit>> unlink(Grant grant);
BoxFuture<Outcome<Unit>> rename(Grant from, Grant to);
BoxFuture<Outcome<std::string>> readlink(Grant grant);

// Whole files: read (as text or bytes, counted in "fs.bytes" until the script has them) and written
// in place.
inline constexpr uint64_t READ_GROWTH_STEP = 1'048'576;
BoxFuture<Outcome<Holding<FileData>>> read(Grant grant, Quotas quotas, bool text);
BoxFuture<Outcome<Unit>> write(Grant grant, std::vector<uint8_t> bytes);

// Sorted listings.
inline constexpr size_t READDIR_MAX_ENTRIES = 10'000;
inline constexpr uint64_t READDIR_MAX_NAME_BYTES = 1'048'576;
inline constexpr uint64_t READDIR_STEP = 65'536;
BoxFuture<Outcome<Holding<Entries>>> entries(Grant grant, Quotas quotas, bool file_types);

// The detail of the first malformed UTF-8 sequence of `bytes`, none when they are valid.
std::optional<std::string> utf8_error(std::string_view bytes);

}  // namespace kiv_core::runtime::fs
