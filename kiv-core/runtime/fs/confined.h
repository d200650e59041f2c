#pragma once
// Work beneath a directory handle that no path can leave. A root is opened from "/" one component
// at a time without following links, so a root path with a link in it does not open; beneath the
// handle every path is resolved by the kernel under the rule that it stays beneath (openat2 with
// RESOLVE_BENEATH and no magic links), links included, and a path that would lead outside fails
// with "a path led outside of the filesystem" (EACCES). Operations on an entry itself (lstat,
// unlink, rename, …) open its parent that way and act on the last name with the *at calls.

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/fs/fd.h"
#include "kiv-core/runtime/fs/values.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::runtime::fs::confined {

using element::system::IoError;

template <class T>
using Io = tl::expected<T, IoError>;

// The refusal of a path that leads outside its handle.
IoError outside();

// A root directory, opened from "/" one component at a time without following links.
Io<Fd> open_root(std::string_view path);

// A missing root directory made one component at a time from "/": each missing name is created
// with `mkdirat` (0777 less the creation mask) and opened without following links, so a link
// planted on the way does not redirect the creation. The handle of the last one.
Io<Fd> create_root(std::string_view path);

// `path` opened beneath `dir` with `flags` (close-on-exec always), every component and link
// resolved beneath it.
Io<Fd> open_beneath(const Fd& dir, std::string_view path, int flags, unsigned mode = 0);

// A regular file beneath `dir`: read-only, or write-only created with 0644 when missing. Never
// truncates, never blocks on a FIFO or a device; a directory gives "not a regular file" (EISDIR),
// any other kind of entry the same text (EINVAL).
Io<Fd> open_file(const Fd& dir, std::string_view path, bool write);

enum class FileType : uint8_t { Other, Symlink, BlockDevice, CharDevice, Fifo, Socket, Directory, Regular };

struct Timestamp {
    int64_t seconds = 0;
    uint32_t nanoseconds = 0;
};

// What a handle reports of an entry.
struct Metadata {
    uint64_t length = 0;
    std::optional<Timestamp> modified;
    std::optional<Timestamp> accessed;
    std::optional<Timestamp> created;
    uint32_t mode = 0;
    FileType type = FileType::Other;
};

// The metadata of an open file.
Io<Metadata> metadata(const Fd& file);
// The metadata of `name` in the directory `dir`, its final link followed or not.
Io<Metadata> metadata_at(const Fd& dir, std::string_view name, bool follow);

// The record scripts see.
Stats stats(const Metadata& metadata);

// The parent part and the last name of a relative path ("a/b" → "a", "b"; "b" → ".", "b"). None
// when the path ends in no name (".", "", "a/..").
std::optional<std::pair<std::string, std::string>> split_last(std::string_view path);

}  // namespace kiv_core::runtime::fs::confined
