#pragma once
// How the updater's operations run a job: once, off the engine thread, on the pool of the task
// runtime the calling thread works in (the engine thread works in one while it runs the script),
// else on a "kiv-files" thread of its own. The job's result comes back unchanged; a job that throws
// comes back as a plain error with the exception's text.

#include "kiv-core/runtime/fs/jobs.h"

namespace kiv_core::runtime::updater::native {

template <class T>
element::task::BoxFuture<tl::expected<T, element::system::JsError>> blocking(
    reactive::UniqueFunction<tl::expected<T, element::system::JsError>()> job) {
    return fs::blocking<T>(std::move(job));
}

}  // namespace kiv_core::runtime::updater::native
