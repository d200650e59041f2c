#pragma once
// Rewrites positions in error texts ("bundle.js:1:2345") into positions in the application's own
// sources, through the source maps of the bundle, its code-split chunks and hot updates.

#include "kiv-engine/symbolicate/source_map.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_engine::symbolicate {

// One registered source map: `key` is the generated file's name followed by ":".
struct Script {
    struct Unparsed {};
    struct Failed {};
    std::string key;
    std::shared_ptr<const std::string> map;
    std::variant<Unparsed, Failed, SourceMap> parsed = Unparsed{};
};

class Symbolicator {
public:
    // With the bundle's map, registered as "bundle.js"; none registers nothing.
    explicit Symbolicator(std::shared_ptr<const std::string> bundle_map = nullptr);

    // Registers the map of another generated file. A name registered twice keeps both entries.
    void add(std::string_view name, std::shared_ptr<const std::string> map);

    // The text with every mappable position of a registered file replaced by its source position.
    // Maps are parsed the first time their file occurs in a text; a map that does not parse leaves its
    // positions as they are.
    std::string rewrite(std::string_view text);

private:
    std::vector<Script> m_scripts;
};

}  // namespace kiv_engine::symbolicate
