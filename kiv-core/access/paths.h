#pragma once
// File-root patterns and the path primitives that keep every file access inside a root: pattern
// validation, joining under an anchor, lexical normalisation, containment by whole components, and
// the resolution of symbolic links for paths whose tail may not exist yet. Validation, joining,
// `lexical` and `inside` are text only; the resolving functions read the file system and may
// block.

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::access {

// None when `pattern` is a well-formed root pattern, else why not.
std::optional<std::string> validate_path_pattern(std::string_view pattern);

// `relative` appended to the absolute `anchor` component by component; a component that is a root,
// a drive or ".." refuses with a text naming `pattern`.
tl::expected<std::string, std::string> within(std::string_view anchor, std::string_view relative,
                                              std::string_view pattern);

// The path with "." and empty components dropped and each ".." taking away the component before
// it (none at the root or at the start of a relative path). Touches no file.
std::string lexical(std::string_view path);

// The rest of `path` below `base` ("" when they are equal), compared by whole components: the base
// /data holds /data/x but not /database. None when `base` does not hold `path`.
std::optional<std::string> inside(std::string_view path, std::string_view base);

// `rest` appended to `base` with one "/" between them; "." and "" add nothing.
std::string joined(std::string_view base, std::string_view rest);

// An absolute path without ".." with its symbolic links resolved through its longest existing
// ancestor, the missing names appended as written.
tl::expected<std::string, std::string> resolved_path(std::string_view path);
// As `resolved_path` without its conditions on the path: any level that cannot be made canonical
// moves one level up.
tl::expected<std::string, std::string> resolved(std::string_view path);
// The system's canonical path, or its error text.
tl::expected<std::string, std::string> canonicalize(std::string_view path);

// "{description} (os error {n})".
std::string os_error_text(int errno_value);

}  // namespace kiv_core::access
