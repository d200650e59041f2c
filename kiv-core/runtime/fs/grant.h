#pragma once
// A path a script names, turned into the granted roots that hold it (`grant`), and the confined
// opening of one of those roots on a worker (`Grant::open`). Roots resolve once per runtime
// (`Roots`); afterwards a grant is computed from text alone, on the engine thread.

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/fs/fd.h"

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::runtime::fs {

using element::system::IoError;
using element::system::JsError;
using element::system::System;

// The per-runtime cache of resolved roots: lexical root → resolved root, or none when it did not
// resolve. Entries stay for the runtime's life, failures included.
class Roots {
public:
    // The (lexical, resolved) root of one pattern, or none.
    std::optional<std::pair<std::string, std::string>> get(const System& system, std::string_view pattern);

private:
    std::unordered_map<std::string, std::optional<std::string>> m_cache;
};

// How `Grant::open` treats the last component: resolved like the rest, or kept as written so that a
// link there is acted on itself.
enum class Mode : uint8_t { Resolved, Literal };

struct Candidate {
    // The resolved root (absolute) and the path beneath it ("." for the root itself).
    std::string root;
    std::string relative;
    bool operator==(const Candidate&) const = default;
};

struct Grant {
    std::vector<Candidate> candidates;
    // The first candidate's relative path, shown in messages.
    std::string display;
    // The path as the script wrote it.
    std::string requested;
    bool write = false;

    // One candidate's root opened as a confined handle, with the path to use beneath it.
    tl::expected<std::pair<Fd, std::string>, IoError> open(Mode mode) const;
    // The failure report of a job: "cannot {verb} `{display}`: {error}" with "code", "syscall" and
    // "path".
    JsError error(std::string_view verb, std::string_view syscall, const IoError& error) const;
};

// The grant of `path` for reading or writing under the runtime's capabilities.
tl::expected<Grant, JsError> grant(const System& system, std::string_view path, bool write);

}  // namespace kiv_core::runtime::fs
