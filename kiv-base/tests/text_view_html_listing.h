#pragma once
// A compact listing of text document records for the HTML reader's tables of cases: one line per
// value, kinds as short words, texts quoted.

#include <string>
#include <vector>

#include "kiv-base/text_view/document.h"

namespace text_view_html_testing {

std::string listing(const std::vector<kiv_base::text_view::document::Inline>& inlines);
std::string listing(const std::vector<kiv_base::text_view::document::Block>& blocks);

}  // namespace text_view_html_testing
