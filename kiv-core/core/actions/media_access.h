#pragma once
// The capability rules the core judges node properties and media sources by, with the media
// answers it has worked out so far.

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

namespace kiv_core::core {

// What the media rules answer for one URL: a location to load instead, a refusal, or nothing to
// change (the URL loads as written).
struct MediaSource {
    enum class Kind : uint8_t { None, Source, Refused };
    Kind kind = Kind::None;
    std::shared_ptr<const std::string> source;
    bool refused() const { return kind == Kind::Refused; }
};

struct MediaAccess {
    // Unrestricted until the driver hands the core the application's rules.
    std::shared_ptr<const access::Access> access = access::Access::all();
    // The local media files the user granted; none granted by default.
    std::shared_ptr<const access::MediaFiles> files = std::make_shared<const access::MediaFiles>();
    // What relative media URLs are resolved and judged against; none by default.
    std::shared_ptr<const std::string> base_url;
    // Answers by URL, dropped whenever the rules change.
    std::unordered_map<std::string, MediaSource> sources;
};

}  // namespace kiv_core::core
