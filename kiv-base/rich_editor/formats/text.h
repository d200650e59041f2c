#pragma once
// Plain text: a whole document read from lines, the text of a fragment (one line per textblock,
// table rows as tab-separated cells), and text turned into the slice that inserting it at a
// position uses.

#include "kiv-base/rich_editor/formats/format.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/model/slice.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::formats::text {

// Every line of the text becomes one block of the type named `block`.
class PlainTextFormat final : public DocFormat {
public:
    PlainTextFormat() = default;
    explicit PlainTextFormat(std::string block_type) : block(std::move(block_type)) {}
    FormatResult<Node> parse(const Schema& schema, std::string_view text) const override;

    std::string block = "paragraph";
};

// One block of the named type holding the text (no content for an empty text).
FormatResult<Node> text_block(const Schema& schema, std::string_view type_name, std::string_view text,
                              const std::vector<Mark>& marks);

// The plain text of a fragment, its lines joined with "\n".
std::string fragment_text(const Fragment& fragment);

// The walk behind `fragment_text`: appends finished lines and extends the pending line `current`.
void collect_lines(const Fragment& fragment, std::vector<std::string>& lines, std::optional<std::string>& current);

// The slice that inserting `text` at `from` uses; the empty slice when a line cannot be made.
model::Slice slice_from_text(const Schema& schema, std::string_view text, const model::ResolvedPos& from);

}  // namespace kiv_base::rich_editor::formats::text
