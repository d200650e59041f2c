#include "kiv-base/text_view/view_read.h"

#include "kiv-base/text_view/markdown/reader.h"

namespace kiv_base::text_view::view {

document::Document read_markdown(const extension::Parser& parser, std::string_view text) {
    return markdown::parse(parser, text);
}

}  // namespace kiv_base::text_view::view
