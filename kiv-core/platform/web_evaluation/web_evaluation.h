#pragma once
// Evaluating a script inside a web view's page: the snippets the platform runs in the page (start,
// poll, cleanup) and the strict reading of what the page answers. The page is not trusted: its
// answer is bounded in size and depth and may carry only the four error codes the snippets use.

#include "kiv-core/element/json.h"
#include "kiv-core/element/system.h"

#include <tl/expected.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv_core::platform::web_evaluation {

// The longest answer text read: 1 MiB of result and 1 KiB for its envelope.
inline constexpr size_t MAX_ANSWER_BYTES = 1'049'600;
// The deepest nesting of a result value (the value itself at depth 0).
inline constexpr size_t MAX_DEPTH = 64;

// Runs `source` as a global script of the page and answers its result as a JSON text: finished
// ("ok" with the value, or "error"), or "pending" while a promise runs, its result kept under `key`.
std::string start_script(std::string_view source, std::string_view key);
// Answers the kept result under `key` once (removing it), "pending" before, or an error when the
// page lost it.
std::string poll_script(std::string_view key);
// Removes whatever is kept under `key`.
std::string cleanup_script(std::string_view key);

// A failed evaluation as scripts see it: an `Error` with a "code".
element::system::JsError error(std::string_view code, std::string message);
// The result of an answer text, or the error it reports or that reading it finds.
tl::expected<element::Json, element::system::JsError> decode(std::string_view text);

}  // namespace kiv_core::platform::web_evaluation
