#include "kiv-core/runtime/fs/fs.h"

#include <fmt/format.h>

namespace kiv_core::runtime::fs {

namespace {

// Grants the path, then admits the job the grant makes.
template <class T, class Job>
Answer<T> granted(const System& system, const std::string& path, bool write, Job&& job) {
    auto permission = grant(system, path, write);
    if (!permission) return tl::unexpected(std::move(permission.error()));
    return start<T>(system, job(std::move(*permission)));
}

}  // namespace

Answer<Holding<FileData>> Fs::read_file(const System& system, std::string path, bool text) {
    return granted<Holding<FileData>>(system, path, false,
                                      [&](Grant g) { return fs::read(std::move(g), system.quotas, text); });
}

Answer<Unit> Fs::write_file(const System& system, std::string path, FileData data) {
    auto permission = grant(system, path, true);
    if (!permission) return tl::unexpected(std::move(permission.error()));
    const uint64_t length = data.length();
    if (std::holds_alternative<FileData::TooLarge>(data.form) || length > WRITE_FILE_LIMIT)
        return tl::unexpected(JsError::range_error(fmt::format("`{}` write is {} bytes, over the {}-byte fs.writeFile limit",
                                                               permission->display, length, WRITE_FILE_LIMIT))
                                  .with_code("ERR_OUT_OF_RANGE"));
    auto unit = system.quotas.take(FS_PENDING, FS_PENDING_LIMIT);
    if (!unit) return tl::unexpected(pending_refusal());
    auto bytes_held = system.quotas.reserve(FS_BYTES, length, FS_BYTES_LIMIT);
    if (!bytes_held)
        return tl::unexpected(
            JsError::error(fmt::format("fs exceeded the per-runtime limit of {} bytes of file data in flight", FS_BYTES_LIMIT))
                .with_code("ERR_KIV_QUOTA_EXCEEDED"));
    std::vector<uint8_t> bytes;
    if (auto* text = std::get_if<FileData::Text>(&data.form))
        bytes.assign(text->text.begin(), text->text.end());
    else
        bytes = std::move(std::get<FileData::Bytes>(data.form).bytes);
    auto job = fs::write(std::move(*permission), std::move(bytes));
    auto held = std::make_shared<std::vector<Held>>();
    held->push_back(std::move(*unit));
    held->push_back(std::move(*bytes_held));
    return Later<Unit>(element::task::poll_fn<Outcome<Unit>>(
        [job = std::move(job), held](element::task::Context& cx) mutable -> std::optional<Outcome<Unit>> {
            auto ready = job->poll(cx);
            if (!ready) return std::nullopt;
            job.reset();
            held->clear();
            return ready;
        }));
}

Answer<Holding<Entries>> Fs::readdir(const System& system, std::string path, std::optional<ReaddirOptions> options) {
    const bool types = options && options->with_file_types.value_or(false);
    return granted<Holding<Entries>>(system, path, false,
                                     [&](Grant g) { return fs::entries(std::move(g), system.quotas, types); });
}

Answer<bool> Fs::exists(const System& system, std::string path) {
    return granted<bool>(system, path, false, [](Grant g) { return fs::exists(std::move(g)); });
}

Answer<Unit> Fs::unlink(const System& system, std::string path) {
    return granted<Unit>(system, path, true, [](Grant g) { return fs::unlink(std::move(g)); });
}

Answer<Unit> Fs::rmdir(const System& system, std::string path) {
    return granted<Unit>(system, path, true, [](Grant g) { return fs::rmdir(std::move(g)); });
}

Answer<Unit> Fs::mkdir(const System& system, std::string path, std::optional<MakeDirectoryOptions> options) {
    const bool recursive = options && options->recursive.value_or(false);
    return granted<Unit>(system, path, true, [&](Grant g) { return fs::mkdir(std::move(g), recursive); });
}

Answer<Stats> Fs::stat(const System& system, std::string path) {
    return granted<Stats>(system, path, false, [](Grant g) { return fs::stat(std::move(g), false); });
}

Answer<Stats> Fs::lstat(const System& system, std::string path) {
    return granted<Stats>(system, path, false, [](Grant g) { return fs::stat(std::move(g), true); });
}

Answer<Unit> Fs::rename(const System& system, std::string from, std::string to) {
    auto source = grant(system, from, true);
    if (!source) return tl::unexpected(std::move(source.error()));
    auto target = grant(system, to, true);
    if (!target) return tl::unexpected(std::move(target.error()));
    return start<Unit>(system, fs::rename(std::move(*source), std::move(*target)));
}

Answer<std::string> Fs::readlink(const System& system, std::string path) {
    return granted<std::string>(system, path, false, [](Grant g) { return fs::readlink(std::move(g)); });
}

}  // namespace kiv_core::runtime::fs
