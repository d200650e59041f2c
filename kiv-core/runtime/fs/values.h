#pragma once
// The values of the file-system jobs: the data of a read or a write, a result whose bytes stay
// counted in "fs.bytes" until the script has them, a directory listing, and the metadata record
// and listed entry that scripts see as `Stats` and `Dirent`.

#include "kiv-core/element/system.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace kiv_core::runtime::fs {

using element::system::Held;

// Most bytes one "writeFile" takes (a write of exactly this many is allowed).
inline constexpr uint64_t WRITE_FILE_LIMIT = 8'388'608;
// Most bytes of file data one runtime holds in flight, and so the largest file "readFile" reads.
inline constexpr uint64_t FS_BYTES_LIMIT = 67'108'864;
inline constexpr uint64_t READ_FILE_LIMIT = FS_BYTES_LIMIT;
// Most calls of the module one runtime has outstanding.
inline constexpr uint64_t FS_PENDING_LIMIT = 1024;
inline constexpr std::string_view FS_PENDING = "fs.pending";
inline constexpr std::string_view FS_BYTES = "fs.bytes";

// The data of a read result or a write argument.
struct FileData {
    struct Text {
        std::string text;
    };
    struct Bytes {
        std::vector<uint8_t> bytes;
    };
    // A write argument over the write limit, known only by its length: its bytes were never copied.
    struct TooLarge {
        uint64_t length = 0;
    };
    std::variant<Text, Bytes, TooLarge> form;

    uint64_t length() const;
};

struct Stats {
    double size = 0;
    double mtime_ms = 0;
    double atime_ms = 0;
    double birthtime_ms = 0;
    uint32_t mode = 0;
    bool is_file = false;
    bool is_directory = false;
    bool is_symbolic_link = false;
    bool operator==(const Stats&) const = default;
};

struct Dirent {
    std::string name;
    bool is_directory = false;
    bool operator==(const Dirent&) const = default;
};

// A listing: names, or entries with their directory mark.
struct Entries {
    std::variant<std::vector<std::string>, std::vector<Dirent>> form;
};

// A result with the "fs.bytes" reservations its bytes stay counted under; they are given back
// when the holding is dropped, converted or not.
template <class T>
struct Holding {
    T value;
    std::vector<Held> held;
};

// The time point `ms` milliseconds after 1970-01-01T00:00:00Z at nanosecond precision; negative
// and NaN read as 0.
std::chrono::sys_time<std::chrono::nanoseconds> time(double ms);
// The milliseconds since the epoch of a Date made for `ms`: whole seconds and nanoseconds of
// `time(ms)`.
double date_ms(double ms);

}  // namespace kiv_core::runtime::fs
