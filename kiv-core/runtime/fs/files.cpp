// Whole-file reads and writes, and sorted directory listings. Every blocking call runs as a job off
// the engine thread; the pipelines themselves, with their "fs.bytes" reservations, run on it.

#include "kiv-core/runtime/fs/confined.h"
#include "kiv-core/runtime/fs/jobs.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace kiv_core::runtime::fs {

namespace {

using element::task::Async;

JsError too_large(std::string_view display, uint64_t size) {
    return JsError::error(fmt::format("`{}` is {} bytes, over the {}-byte limit for fs.readFile; read it in pieces or "
                                      "keep it out of the script",
                                      display, size, READ_FILE_LIMIT))
        .with_code("ERR_FS_FILE_TOO_LARGE");
}

JsError in_flight(std::string_view display) {
    return JsError::error(fmt::format("cannot read `{}`: the runtime already holds {} bytes of file data in flight",
                                      display, FS_BYTES_LIMIT))
        .with_code("ERR_KIV_QUOTA_EXCEEDED");
}

struct OpenedFile {
    Fd file;
    uint64_t size = 0;
};

struct Piece {
    Fd file;
    std::string buffer;
    bool full = false;
};

Outcome<OpenedFile> open_for_reading(const Grant& grant) {
    auto opened = grant.open(Mode::Resolved);
    if (!opened) return tl::unexpected(grant.error("read", "open", opened.error()));
    auto file = confined::open_file(opened->first, opened->second, false);
    if (!file) return tl::unexpected(grant.error("read", "open", file.error()));
    opened->first.reset();
    auto info = confined::metadata(*file);
    if (!info) return tl::unexpected(grant.error("read", "fstat", info.error()));
    return OpenedFile{std::move(*file), info->length};
}

// Reads on until the end of the file or until `limit` bytes came in this piece.
Outcome<Piece> read_piece(const Grant& grant, Fd file, std::string buffer, uint64_t limit) {
    uint64_t got = 0;
    while (got < limit) {
        const size_t at = buffer.size();
        const size_t want = static_cast<size_t>(std::min<uint64_t>(limit - got, 1 << 20));
        buffer.resize(at + want);
        const ssize_t n = ::read(file.get(), buffer.data() + at, want);
        if (n < 0) {
            if (errno == EINTR) {
                buffer.resize(at);
                continue;
            }
            return tl::unexpected(grant.error("read", "read", IoError::os(errno)));
        }
        buffer.resize(at + static_cast<size_t>(n));
        if (n == 0) return Piece{std::move(file), std::move(buffer), false};
        got += static_cast<uint64_t>(n);
    }
    return Piece{std::move(file), std::move(buffer), true};
}

Async<Outcome<Holding<FileData>>> read_pipeline(std::shared_ptr<const Grant> grant, Quotas quotas, bool text) {
    // Each job is made before it is awaited: no temporary lives across a suspension.
    auto opening = blocking<OpenedFile>([grant] { return open_for_reading(*grant); });
    auto opened = co_await opening;
    if (!opened) co_return tl::unexpected(std::move(opened.error()));
    const std::string display = grant->display;
    if (opened->size > READ_FILE_LIMIT) co_return tl::unexpected(too_large(display, opened->size));
    std::vector<Held> pieces;
    auto first = quotas.reserve(FS_BYTES, opened->size, FS_BYTES_LIMIT);
    if (!first) co_return tl::unexpected(in_flight(display));
    pieces.push_back(std::move(*first));
    uint64_t held = opened->size;
    std::string buffer;
    buffer.reserve(static_cast<size_t>(opened->size) + 1);
    Fd file = std::move(opened->file);
    for (;;) {
        const uint64_t limit = held - buffer.size() + 1;
        auto reading = blocking<Piece>([grant, file = std::move(file), buffer = std::move(buffer), limit]() mutable {
            return read_piece(*grant, std::move(file), std::move(buffer), limit);
        });
        auto piece = co_await reading;
        if (!piece) co_return tl::unexpected(std::move(piece.error()));
        file = std::move(piece->file);
        buffer = std::move(piece->buffer);
        if (!piece->full) break;
        if (buffer.size() > READ_FILE_LIMIT) co_return tl::unexpected(too_large(display, buffer.size()));
        const uint64_t step = std::min<uint64_t>(READ_GROWTH_STEP, READ_FILE_LIMIT + 1 - held);
        auto more = quotas.reserve(FS_BYTES, step, FS_BYTES_LIMIT);
        if (!more) co_return tl::unexpected(in_flight(display));
        pieces.push_back(std::move(*more));
        held += step;
    }
    file.reset();
    FileData data;
    if (text) {
        auto decoding = blocking<std::string>([grant, buffer = std::move(buffer)]() mutable -> Outcome<std::string> {
            if (auto detail = utf8_error(buffer))
                return tl::unexpected(
                    JsError::error(fmt::format("cannot decode `{}` as UTF-8: {}", grant->display, *detail))
                        .with_code("EILSEQ")
                        .with("path", grant->requested));
            return std::move(buffer);
        });
        auto decoded = co_await decoding;
        if (!decoded) co_return tl::unexpected(std::move(decoded.error()));
        data.form = FileData::Text{std::move(*decoded)};
    } else {
        data.form = FileData::Bytes{std::vector<uint8_t>(buffer.begin(), buffer.end())};
    }
    pieces.clear();
    Holding<FileData> out{std::move(data), {}};
    if (auto last = quotas.reserve(FS_BYTES, out.value.length(), FS_BYTES_LIMIT)) out.held.push_back(std::move(*last));
    co_return out;
}

// The new content goes over the old in place: the file keeps its identity, mode and links. Its new
// length is reserved first where the file system can, so a disk too full for it fails before the
// old content is touched; the file is cut to the new length only once everything is written.
Outcome<Unit> write_now(const Grant& grant, const std::vector<uint8_t>& bytes) {
    auto opened = grant.open(Mode::Resolved);
    if (!opened) return tl::unexpected(grant.error("write", "open", opened.error()));
    auto file = confined::open_file(opened->first, opened->second, true);
    if (!file) return tl::unexpected(grant.error("write", "open", file.error()));
    opened->first.reset();
    if (!bytes.empty() && ::fallocate(file->get(), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS)
        return tl::unexpected(grant.error("write", "fallocate", IoError::os(errno)));
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::pwrite(file->get(), bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(grant.error("write", "write", IoError::os(errno)));
        }
        if (n == 0)
            return tl::unexpected(grant.error("write", "write", IoError::of_kind(element::system::IoErrorKind::WriteZero,
                                                                                "failed to write whole buffer")));
        done += static_cast<size_t>(n);
    }
    if (::ftruncate(file->get(), static_cast<off_t>(bytes.size())) != 0)
        return tl::unexpected(grant.error("write", "ftruncate", IoError::os(errno)));
    return Unit{};
}

struct DirCloser {
    void operator()(DIR* dir) const {
        if (dir) ::closedir(dir);
    }
};
using Directory = std::unique_ptr<DIR, DirCloser>;

struct Listed {
    Directory dir;
    std::vector<Dirent> entries;
    uint64_t total = 0;
    bool done = false;
};

Outcome<Directory> open_directory(const Grant& grant) {
    auto opened = grant.open(Mode::Resolved);
    if (!opened) return tl::unexpected(grant.error("list", "scandir", opened.error()));
    auto fd = confined::open_beneath(opened->first, opened->second, O_RDONLY | O_DIRECTORY);
    if (!fd) return tl::unexpected(grant.error("list", "scandir", fd.error()));
    DIR* dir = ::fdopendir(fd->get());
    if (!dir) return tl::unexpected(grant.error("list", "scandir", IoError::os(errno)));
    (void)fd->release_to_owner();
    return Directory(dir);
}

Outcome<Listed> list_batch(const Grant& grant, Listed listed, uint64_t held) {
    while (listed.total < held) {
        errno = 0;
        const dirent* entry = ::readdir(listed.dir.get());
        if (!entry) {
            if (errno != 0) return tl::unexpected(grant.error("list", "scandir", IoError::os(errno)));
            std::stable_sort(listed.entries.begin(), listed.entries.end(),
                             [](const Dirent& a, const Dirent& b) { return a.name < b.name; });
            listed.done = true;
            return listed;
        }
        const std::string_view raw = entry->d_name;
        if (raw == "." || raw == "..") continue;
        std::string name = text::to_valid_utf8(raw);
        const uint64_t total = listed.total + name.size();
        if (total > READDIR_MAX_NAME_BYTES || listed.entries.size() >= READDIR_MAX_ENTRIES)
            return tl::unexpected(
                JsError::range_error(fmt::format("cannot list `{}`: directory exceeded the {}-entry or {}-name-byte "
                                                 "fs.readdir limit",
                                                 grant.display, READDIR_MAX_ENTRIES, READDIR_MAX_NAME_BYTES))
                    .with_code("ERR_OUT_OF_RANGE")
                    .with("path", grant.requested));
        listed.entries.push_back(Dirent{std::move(name), entry->d_type == DT_DIR});
        listed.total = total;
    }
    return listed;
}

Async<Outcome<Holding<Entries>>> list_pipeline(std::shared_ptr<const Grant> grant, Quotas quotas, bool file_types) {
    auto opening = blocking<Directory>([grant] { return open_directory(*grant); });
    auto dir = co_await opening;
    if (!dir) co_return tl::unexpected(std::move(dir.error()));
    Listed listed{std::move(*dir), {}, 0, false};
    std::vector<Held> batches;
    uint64_t held = 0;
    while (!listed.done) {
        auto batch = quotas.reserve(FS_BYTES, READDIR_STEP, FS_BYTES_LIMIT);
        if (!batch) co_return tl::unexpected(in_flight(grant->display));
        batches.push_back(std::move(*batch));
        held += READDIR_STEP;
        auto listing = blocking<Listed>([grant, listed = std::move(listed), held]() mutable {
            return list_batch(*grant, std::move(listed), held);
        });
        auto next = co_await listing;
        if (!next) co_return tl::unexpected(std::move(next.error()));
        listed = std::move(*next);
    }
    batches.clear();
    listed.dir.reset();
    Holding<Entries> out;
    if (file_types) {
        out.value.form = std::move(listed.entries);
    } else {
        std::vector<std::string> names;
        names.reserve(listed.entries.size());
        for (Dirent& entry : listed.entries) names.push_back(std::move(entry.name));
        out.value.form = std::move(names);
    }
    if (auto last = quotas.reserve(FS_BYTES, listed.total, FS_BYTES_LIMIT)) out.held.push_back(std::move(*last));
    co_return out;
}

}  // namespace

BoxFuture<Outcome<Holding<FileData>>> read(Grant grant, Quotas quotas, bool text) {
    return read_pipeline(std::make_shared<const Grant>(std::move(grant)), std::move(quotas), text).boxed();
}

BoxFuture<Outcome<Unit>> write(Grant grant, std::vector<uint8_t> bytes) {
    return blocking<Unit>(
        [grant = std::move(grant), bytes = std::move(bytes)]() mutable -> Outcome<Unit> {
            auto result = write_now(grant, bytes);
            std::vector<uint8_t>().swap(bytes);
            return result;
        });
}

BoxFuture<Outcome<Holding<Entries>>> entries(Grant grant, Quotas quotas, bool file_types) {
    return list_pipeline(std::make_shared<const Grant>(std::move(grant)), std::move(quotas), file_types).boxed();
}

}  // namespace kiv_core::runtime::fs
