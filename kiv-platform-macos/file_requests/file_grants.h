#pragma once
// What an application may do with local files: its capability rules and the directories their root
// patterns are anchored at. The file manager's actions (opening, revealing, trashing a path) check
// each path against them.

#include "kiv-core/access/access.h"

#include <tl/expected.hpp>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_platform_macos::file_requests {

struct FileGrants {
    // None, or rules without limits (an application that declares no capabilities): every path.
    std::shared_ptr<const kiv_core::access::Access> access;
    // Where "${dataDir}" points; none without a data directory.
    std::optional<std::string> data_dir;
    kiv_core::access::TrustedPaths trusted;

    // Nothing when the rules grant reading (or writing) `path`, else the message that says why not.
    std::optional<std::string> refusal(std::string_view path, bool write) const;
};

}  // namespace kiv_platform_macos::file_requests
