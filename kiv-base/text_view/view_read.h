#pragma once
// The one place the text view reads a Markdown text into a document.

#include "kiv-base/text_view/document.h"
#include "kiv-base/text_view/extension.h"

#include <string_view>

namespace kiv_base::text_view::view {

document::Document read_markdown(const extension::Parser& parser, std::string_view text);

}  // namespace kiv_base::text_view::view
