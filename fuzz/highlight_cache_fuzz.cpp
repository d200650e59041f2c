// The code highlighter's cache over hostile text: the first line names a language, the second a cut
// (a decimal byte offset), the rest is the code. The code's prefix up to the cut is highlighted
// and stored, then the whole code is highlighted resuming from it: the spans must be those of a
// whole parse, sorted, not overlapping, inside the code, and the text runs built from them must
// spell the code exactly. The cache then holds the whole code only. The block shown at the cut and
// then whole (copying the runs of the lines it showed) shows the runs of a first showing.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "kiv-base/text_view/highlight.h"
#include "kiv-core/element/builder/el_node.h"

namespace {

void require_highlight(bool holds) {
    if (!holds) std::abort();
}

std::string_view take_line(std::string_view& text) {
    const auto end = text.find('\n');
    const auto line = text.substr(0, end == std::string_view::npos ? text.size() : end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace highlight = kiv_base::text_view::highlight;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto language = take_line(text);
    const auto cut_text = take_line(text);
    const highlight::Syntax* grammar = kiv_base::syntax::find_syntax(language);
    if (!grammar) return 0;
    size_t cut = 0;
    for (char c : cut_text.substr(0, 9)) {
        if (c >= '0' && c <= '9') cut = cut * 10 + size_t(c - '0');
    }
    const std::string code(text);
    if (code.size() > highlight::MAX_CODE_BYTES) return 0;
    cut = std::min(cut, code.size());

    highlight::Job fresh = highlight::Cache().job(*grammar, code);
    fresh.run();

    highlight::Cache cache;
    highlight::Job first = cache.job(*grammar, code.substr(0, cut));
    first.run();
    const highlight::Spans first_spans = first.spans;
    cache.finish(std::move(first));
    highlight::Job resumed = cache.job(*grammar, code);
    require_highlight(resumed.start <= cut);
    resumed.run();
    require_highlight(resumed.spans == fresh.spans);
    size_t last = 0;
    for (const auto& span : resumed.spans) {
        require_highlight(span.start >= last && span.start < span.end && span.end <= code.size());
        last = span.end;
    }
    cache.finish(std::move(resumed));
    require_highlight(cache.entries().size() == 1 && cache.entries()[0].code == code);

    std::string spelled;
    for (const auto& run : highlight::spans(code, fresh.spans)) {
        require_highlight(run.text.has_value());
        spelled += run.text->view();
    }
    require_highlight(spelled == code);

    (void)highlight::shown_runs(*grammar, code.substr(0, cut), first_spans);
    const auto shown = highlight::shown_runs(*grammar, code, fresh.spans);
    const auto runs = highlight::spans(code, fresh.spans);
    require_highlight(shown.size() == runs.size());
    for (size_t i = 0; i < runs.size(); ++i) {
        require_highlight(shown[i].text == runs[i].text && shown[i].style.entries == runs[i].style.entries);
    }
    return 0;
}
