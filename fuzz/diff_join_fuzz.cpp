// Any bytes joined as a multi-file patch: a patch that reads gives one section per file whose
// offsets run on from the file before, joined hunks inside the joined texts and in order, anchors
// and segments inside their side, valid UTF-8 paths, and rows (split and unified, with file
// headers) whose lines lie inside the joined texts; one that does not read joins to nothing.
#include "kiv-base/diff/files.h"
#include "kiv-base/diff/patch.h"
#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    namespace files = kiv_base::diff::files;
    namespace layout = kiv_base::diff::layout;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const files::Joined j = files::join(text, std::string_view("plain"));
    const auto read = kiv_base::diff::patch::parse_patch(text);
    if (!read) {
        if (!j.files.empty() || !j.old_text.empty() || !j.new_text.empty() || j.first_path) std::abort();
        return 0;
    }
    if (j.files.size() != read->size()) std::abort();
    size_t old_at = 0, new_at = 0, headers = 0;
    uint32_t hunks = 0;
    for (size_t i = 0; i < j.files.size(); ++i) {
        const files::FileSection& s = j.files[i];
        if (s.index != i || s.old_offset != old_at || s.new_offset != new_at || s.header_offset != headers ||
            s.first_hunk != hunks || !kiv_core::text::is_valid_utf8(s.path.view()))
            std::abort();
        if (s.old_path && !kiv_core::text::is_valid_utf8(s.old_path->view())) std::abort();
        if (s.headers.size() > (*read)[i].hunks.size()) std::abort();
        old_at += s.model.old_lines;
        new_at += s.model.new_lines;
        headers += (*read)[i].hunks.size();
        hunks += s.hunks;
    }
    if (j.model.old_lines != old_at || j.model.new_lines != new_at || j.model.hunks.size() != hunks) std::abort();
    uint32_t last_old = 0, last_new = 0;
    for (const kiv_base::diff::model::Hunk& h : j.model.hunks) {
        if (h.old.begin < last_old || h.new_.begin < last_new || h.old.end > old_at || h.new_.end > new_at) std::abort();
        last_old = h.old.end;
        last_new = h.new_.end;
    }
    for (const auto* anchors : {&j.old_anchors, &j.new_anchors})
        for (const files::Anchor& a : *anchors)
            if (a.first > (anchors == &j.old_anchors ? old_at : new_at)) std::abort();
    for (const auto* segments : {&j.old_segments, &j.new_segments})
        for (const files::Segment& seg : *segments)
            if (seg.start + seg.lines > (segments == &j.old_segments ? old_at : new_at)) std::abort();
    files::Files list;
    list.set(j.files);
    for (const auto mode : {kiv_base::diff::DiffLayout::Split, kiv_base::diff::DiffLayout::Unified}) {
        for (const layout::Row& row : list.rows(mode, true)) {
            if (const auto* l = std::get_if<layout::LineRow>(&row)) {
                if ((l->old && *l->old >= old_at) || (l->new_ && *l->new_ >= new_at) || (!l->old && !l->new_))
                    std::abort();
                if (l->hunk && *l->hunk >= hunks) std::abort();
            } else if (const auto* f = std::get_if<layout::FileHeaderRow>(&row)) {
                if (f->file >= j.files.size()) std::abort();
            }
        }
    }
    return 0;
}
