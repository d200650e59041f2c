#include "kiv-base/text_view/view_read.h"

#if __has_include("kiv-base/text_view/markdown/reader.h")
#include "kiv-base/text_view/markdown/reader.h"
#define KIV_TEXT_VIEW_HAS_MARKDOWN 1
#endif

namespace kiv_base::text_view::view {

document::Document read_markdown([[maybe_unused]] const extension::Parser& parser,
                                 [[maybe_unused]] std::string_view text) {
#ifdef KIV_TEXT_VIEW_HAS_MARKDOWN
    return markdown::parse(parser, text);
#else
    return {};
#endif
}

}  // namespace kiv_base::text_view::view
