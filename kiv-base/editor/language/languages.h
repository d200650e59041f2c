#pragma once
// The code editor's built-in table of 56 languages, in lookup order; Plain Text comes first.

#include <vector>

#include "kiv-base/editor/language/language.h"

namespace kiv_base::editor::languages {

const std::vector<language::LanguageConfig>& builtin();

}  // namespace kiv_base::editor::languages
