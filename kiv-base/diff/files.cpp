#include "kiv-base/diff/files.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "kiv-base/diff/patch.h"
#include "kiv-base/diff/state.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-core/text/white_space.h"

namespace kiv_base::diff::files {

namespace {

constexpr std::string_view FILES_LOG = "kiv_base::diff::files";

uint32_t files_cut(size_t n) { return uint32_t(n); }

// A file whose texts reach this size builds its segments on a thread of its own meanwhile.
constexpr size_t FILES_BESIDE_BYTES = size_t(4) << 20;

}  // namespace

DiffFile FileSection::value(bool collapsed) const {
    return {index, path, old_path, status, binary, added, deleted, hunks, first_hunk, collapsed};
}

Segment Segment::make(size_t start, std::string_view text, editor::Syntax syntax) {
    return make(start, editor::SharedText(std::string(text)), std::move(syntax));
}

Segment Segment::make(size_t start, editor::SharedText text, editor::Syntax syntax,
                      std::shared_ptr<const editor::highlighter::FlatLines> marks, SharedString language) {
    Segment s;
    s.syntax = std::move(syntax);
    s.language = std::move(language);
    const bool open_end = !text.empty() && text.view().back() != '\n';
    s.rope = editor::highlighter::EditorText::of(std::move(text), std::move(marks));
    s.start = start;
    // As many as the text's line starts: one after every line feed, and one for a last line
    // without.
    s.lines = size_t(s.rope.line_breaks()) + (open_end ? 1 : 0);
    return s;
}

void engine_text(editor::highlighter::EditorText& text, const editor::Syntax& syntax) {
    if (!text.flat.held() || !std::holds_alternative<editor::Syntax::Factory>(syntax.kind)) return;
    editor::highlighter::EditorText rope{editor::rope::Rope(text.flat.view()), {}, nullptr};
    text = std::move(rope);
}

DiffFileStatus status_of(bool has_old_path, bool has_new_path, bool renamed, bool copied) {
    if (!has_old_path && has_new_path) return DiffFileStatus::Added;
    if (has_old_path && !has_new_path) return DiffFileStatus::Deleted;
    if (renamed) return DiffFileStatus::Renamed;
    if (copied) return DiffFileStatus::Copied;
    return DiffFileStatus::Modified;
}

Joined join(std::string_view patch_text, std::optional<std::string_view> language, bool resolve) {
    Joined out;
    // Every file of a patch given a language shares its name.
    const std::optional<SharedString> shared_language =
        language ? std::optional<SharedString>(SharedString(std::string(*language))) : std::nullopt;
    std::vector<model::Hunk> hunks;
    size_t old_offset = 0, new_offset = 0, header_offset = 0;
    uint32_t counter = 0;
    std::string old_joined, new_joined;
    // A file's segment reads its bytes of the joined text, which is whole only after the last file:
    // where they lie is kept until then, with the line marks counted beside the comparison.
    struct Pending {
        size_t start = 0;
        size_t begin = 0;
        size_t size = 0;
        editor::Syntax syntax;
        std::shared_ptr<const editor::highlighter::FlatLines> marks;
        SharedString language;
    };
    std::vector<Pending> old_pending, new_pending;
    // Each file is joined as soon as it is read: only one file's lines are held at a time.
    const auto take = [&](patch::FilePatch&& read_file) {
        patch::FilePatch fp = std::move(read_file);
        patch::PatchTexts texts = fp.texts();
        FileSection section;
        const std::vector<std::pair<uint32_t, uint32_t>> text_starts = fp.text_starts();
        const size_t shown = std::min({fp.hunks.size(), text_starts.size(), texts.starts.size()});
        for (size_t h = 0; h < shown; ++h) {
            const auto [text_old, text_new] = text_starts[h];
            section.headers.push_back(
                {SharedString(std::string(kiv_core::text::trim(fp.hunks[h].section))), text_old, text_new});
            out.old_anchors.emplace_back(size_t(text_old) + old_offset, size_t(texts.starts[h].first) + 1);
            out.new_anchors.emplace_back(size_t(text_new) + new_offset, size_t(texts.starts[h].second) + 1);
        }
        const size_t file_hunks = fp.hunks.size();
        // The file's lines are in its texts now: what the reader made of them goes before the texts
        // are compared.
        std::vector<patch::PatchHunk>().swap(fp.hunks);
        const std::optional<std::string>& display = fp.new_path ? fp.new_path : fp.old_path;
        const SharedString name = shared_language ? *shared_language : display ? SharedString(*display) : SharedString();
        const editor::Syntax syntax = resolve ? editor::language::resolve(name.view()).second : editor::Syntax{};
        // The line marks and widths only read the texts: a large file's are counted beside its
        // comparison.
        std::shared_ptr<const editor::highlighter::FlatLines> old_marks, new_marks;
        uint32_t old_widest = 0, new_widest = 0;
        std::exception_ptr failed;
        const auto measure = [&] {
            try {
                if (!texts.old_text.empty()) old_marks = editor::highlighter::FlatLines::count(texts.old_text);
                if (!texts.new_text.empty()) new_marks = editor::highlighter::FlatLines::count(texts.new_text);
                old_widest = controller::widest_columns(texts.old_text);
                new_widest = controller::widest_columns(texts.new_text);
            } catch (...) {
                failed = std::current_exception();
            }
        };
        {
            std::optional<std::jthread> beside;
            if (texts.old_text.size() + texts.new_text.size() >= FILES_BESIDE_BYTES) {
                // A thread that cannot be started (a process at its limit) leaves the work here.
                try {
                    beside.emplace(measure);
                } catch (const std::system_error&) {
                    measure();
                }
            } else {
                measure();
            }
            section.model = model::DiffModel::compute(texts.old_text, texts.new_text);
            section.pairings = model::Pairings::make(section.model, texts.old_text, texts.new_text);
        }
        if (failed) std::rethrow_exception(failed);
        // The joined model has the line starts of every file; a section's rows read its pairings.
        std::vector<size_t>().swap(section.model.old_starts);
        std::vector<size_t>().swap(section.model.new_starts);
        out.old_widest = std::max(out.old_widest.value_or(0), old_widest);
        out.new_widest = std::max(out.new_widest.value_or(0), new_widest);
        if (old_marks)
            old_pending.push_back({old_offset, old_joined.size(), texts.old_text.size(), syntax, old_marks, name});
        if (new_marks)
            new_pending.push_back({new_offset, new_joined.size(), texts.new_text.size(), syntax, new_marks, name});
        // The first file's texts become the joined texts; later ones are appended. Every byte of a
        // text (and the line feed a file may get) stands for a byte of the patch: when a second
        // file comes the joined texts are sized once to that bound (pages never written are never
        // resident), not grown file by file to twice their size.
        auto append = [&patch_text](std::string& joined, std::string& text) {
            if (joined.empty() && joined.capacity() < text.size() + 1) {
                joined = std::move(text);
            } else {
                if (joined.capacity() < joined.size() + text.size() + 1)
                    joined.reserve(std::max(patch_text.size() + 1, joined.size() + text.size() + 1));
                joined += text;
            }
            if (!joined.empty() && joined.back() != '\n') joined += '\n';
            std::string().swap(text);
        };
        append(old_joined, texts.old_text);
        append(new_joined, texts.new_text);
        uint64_t added = 0, deleted = 0;
        const auto first_hunk = files_cut(hunks.size());
        for (const model::Hunk& h : section.model.hunks) {
            hunks.push_back({{h.old.begin + files_cut(old_offset), h.old.end + files_cut(old_offset)},
                             {h.new_.begin + files_cut(new_offset), h.new_.end + files_cut(new_offset)}});
            added += h.new_.end > h.new_.begin ? h.new_.end - h.new_.begin : 0;
            deleted += h.old.end > h.old.begin ? h.old.end - h.old.begin : 0;
        }
        section.path = display ? SharedString(*display) : SharedString(std::string());
        if ((fp.renamed || fp.copied) && fp.old_path) section.old_path = SharedString(*fp.old_path);
        section.index = counter;
        section.added = files_cut(added);
        section.deleted = files_cut(deleted);
        section.hunks = files_cut(section.model.hunks.size());
        section.first_hunk = first_hunk;
        section.binary = fp.binary;
        section.status = status_of(fp.old_path.has_value(), fp.new_path.has_value(), fp.renamed, fp.copied);
        section.old_offset = old_offset;
        section.new_offset = new_offset;
        section.header_offset = header_offset;
        if (!out.first_path && display) out.first_path = *display;
        old_offset += section.model.old_lines;
        new_offset += section.model.new_lines;
        header_offset += file_hunks;
        ++counter;
        out.files.push_back(std::move(section));
    };
    const auto read = patch::read_patch(patch_text, take);
    if (!read) {
        kiv_core::log::warn(FILES_LOG, "DiffView: the patch is not a unified diff: {}", read.error());
        return Joined{};
    }
    out.old_text = editor::SharedText(std::move(old_joined));
    out.new_text = editor::SharedText(std::move(new_joined));
    const auto segments = [](const editor::SharedText& joined, std::vector<Pending>& pending) {
        std::vector<Segment> made;
        made.reserve(pending.size());
        for (Pending& p : pending)
            made.push_back(Segment::make(p.start, joined.slice(p.begin, p.begin + p.size), std::move(p.syntax),
                                         std::move(p.marks), std::move(p.language)));
        return made;
    };
    out.old_segments = segments(out.old_text, old_pending);
    out.new_segments = segments(out.new_text, new_pending);
    out.model = model::DiffModel::joined(out.old_text, out.new_text, std::move(hunks));
    return out;
}

void resolve_segments(std::vector<Segment>& old_segments, std::vector<Segment>& new_segments,
                      const std::function<editor::Syntax(std::string_view)>& syntax_of) {
    // A file's old and new segments share its name, and a patch given a language one name for all.
    std::unordered_map<std::string_view, editor::Syntax> found;
    for (std::vector<Segment>* segments : {&old_segments, &new_segments}) {
        for (Segment& s : *segments) {
            auto at = found.find(s.language.view());
            if (at == found.end()) at = found.emplace(s.language.view(), syntax_of(s.language.view())).first;
            s.syntax = at->second;
        }
    }
}

void Files::set(std::vector<FileSection> sections) {
    std::unordered_set<std::string> kept;
    for (const FileSection& s : sections) {
        if (m_collapsed.empty()) break;
        const std::string path(s.path.view());
        if (m_collapsed.count(path)) kept.insert(path);
    }
    m_collapsed = std::move(kept);
    m_sections = std::move(sections);
}

std::optional<DiffFile> Files::file(size_t index) const {
    if (index >= m_sections.size()) return std::nullopt;
    const FileSection& s = m_sections[index];
    return s.value(is_collapsed(s.path.view()));
}

std::vector<DiffFile> Files::list() const {
    std::vector<DiffFile> out;
    out.reserve(m_sections.size());
    for (size_t i = 0; i < m_sections.size(); ++i) out.push_back(*file(i));
    return out;
}

std::optional<DiffFile> Files::set_collapsed(std::string_view path, std::optional<bool> collapse) {
    const std::string key(path);
    const bool now = m_collapsed.count(key) != 0;
    // A file already as asked changes nothing: its section is not searched for (a patch landing
    // applies every collapsed path again, most of them already in place).
    if (collapse && *collapse == now) return std::nullopt;
    const auto found = std::find_if(m_sections.begin(), m_sections.end(),
                                    [&](const FileSection& s) { return s.path.view() == path; });
    if (found == m_sections.end()) return std::nullopt;
    const bool wanted = collapse.value_or(!now);
    if (wanted == now) return std::nullopt;
    if (wanted)
        m_collapsed.insert(key);
    else
        m_collapsed.erase(key);
    return found->value(wanted);
}

std::optional<std::string> Files::collapsed_file_of_hunk(uint32_t hunk) const {
    for (const FileSection& s : m_sections) {
        if (s.first_hunk <= hunk && uint64_t(hunk) < uint64_t(s.first_hunk) + s.hunks) {
            if (is_collapsed(s.path.view())) return std::string(s.path.view());
            return std::nullopt;
        }
    }
    return std::nullopt;
}

const FileSection* Files::section_of_hunk(uint32_t hunk) const {
    // Sections hold their hunks in joined order: the last one starting at or before the hunk.
    const auto after = std::upper_bound(m_sections.begin(), m_sections.end(), hunk,
                                        [](uint32_t h, const FileSection& s) { return h < s.first_hunk; });
    if (after == m_sections.begin()) return nullptr;
    const FileSection& s = *(after - 1);
    return uint64_t(hunk) < uint64_t(s.first_hunk) + s.hunks ? &s : nullptr;
}

std::vector<layout::Row> Files::rows(DiffLayout layout, bool file_headers) const {
    std::vector<layout::Row> out;
    // Sized once for many files, as each file's own list is (every line at most once, and the
    // headers): appended file by file the list would reach up to twice its size, and copy itself on
    // the way.
    if (m_sections.size() > 1) {
        size_t most = 0;
        for (const FileSection& s : m_sections) {
            most += file_headers ? 1 : 0;
            if (is_collapsed(s.path.view())) continue;
            most += s.model.old_lines + s.headers.size();
            for (const model::Hunk& h : s.model.hunks) most += h.new_.size();
        }
        out.reserve(most);
    }
    for (size_t i = 0; i < m_sections.size(); ++i) {
        const FileSection& s = m_sections[i];
        if (file_headers) out.emplace_back(layout::FileHeaderRow{uint32_t(i)});
        if (is_collapsed(s.path.view())) continue;
        layout::Options options;
        options.headers = s.headers;
        options.context = 0;
        options.layout = layout;
        options.expand_all = true;
        // The section's pairings give its hunk rows: its texts are the joined ones, never read here,
        // and its line starts are gone, so rows without them would align every line as empty.
        if (!s.pairings.covers(s.model.hunks.size()))
            kiv_core::fatal("A file section's pairings do not cover its hunks.");
        std::vector<layout::Row> rows = layout::rows(s.model, {}, {}, options, {}, &s.pairings);
        for (layout::Row& row : rows) {
            if (auto* line = std::get_if<layout::LineRow>(&row)) {
                if (line->old) *line->old += files_cut(s.old_offset);
                if (line->new_) *line->new_ += files_cut(s.new_offset);
                if (line->hunk) *line->hunk += s.first_hunk;
            } else if (auto* sep = std::get_if<layout::SeparatorRow>(&row)) {
                sep->gap += files_cut(s.header_offset);
            }
        }
        if (out.empty() && out.capacity() < rows.size())
            out = std::move(rows);
        else
            out.insert(out.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    return out;
}

editor::highlighter::Tokens tokens(const std::vector<Segment>& segments, size_t line) {
    const auto after = std::upper_bound(segments.begin(), segments.end(), line,
                                        [](size_t l, const Segment& s) { return l < s.start; });
    if (after == segments.begin()) return {};
    const Segment& s = *(after - 1);
    if (line >= s.start + s.lines || !s.highlighter) return {};
    const uint64_t local = line - s.start;
    const auto& cache = s.highlighter->lines();
    if (local >= cache.size()) return {};
    const std::optional<editor::highlight::Known> known = cache[local];
    if (!known) return {};
    return known->tokens;
}

editor::highlight::Guessed Guess::run() {
    editor::highlight::Guessed out;
    out.id = id;
    if (engine) out.had_grammar = engine->guess(text, from, from_byte, last, out.results);
    return out;
}

editor::highlight::Done Job::run() {
    editor::highlight::Done out;
    out.id = id;
    out.target = target;
    if (engine) out.complete = engine->highlight(text, target, budget, out.results);
    out.engine = std::move(engine);
    return out;
}

namespace {

// The first segment that may hold line `first` or a later one: segments lie in line order, so
// every one before the last starting at or before it ends before it.
size_t files_first_overlapping(const std::vector<Segment>& segments, size_t first) {
    const auto after = std::upper_bound(segments.begin(), segments.end(), first,
                                        [](size_t l, const Segment& s) { return l < s.start; });
    return after == segments.begin() ? 0 : size_t(after - segments.begin()) - 1;
}

// True when some line of [from, to] has no exact tokens yet.
bool files_wants_exact(const editor::Highlighter& h, uint64_t from, uint64_t to) {
    const auto& cache = h.lines();
    for (uint64_t l = from; l <= to; ++l) {
        if (l >= cache.size()) return true;
        const std::optional<editor::highlight::Known> known = cache[l];
        if (!known || known->provisional) return true;
    }
    return false;
}

}  // namespace

void light(std::vector<Segment>& segments, size_t first, size_t end, std::vector<size_t>& lit) {
    for (size_t i = files_first_overlapping(segments, first); i < segments.size() && segments[i].start < end; ++i) {
        Segment& s = segments[i];
        if (s.highlighter || first >= s.start + s.lines) continue;
        if (std::holds_alternative<editor::Syntax::None>(s.syntax.kind)) continue;
        s.highlighter = editor::Highlighter::with(s.syntax);
        if (s.highlighter) lit.push_back(i);
    }
    if (lit.size() <= KEPT_LIT) return;
    // How many lines lie between a segment and the lines shown; 0 when it overlaps them.
    auto distance = [&](size_t i) -> size_t {
        if (i >= segments.size()) return SIZE_MAX;
        const Segment& s = segments[i];
        if (s.start >= end) return s.start - end + 1;
        if (s.start + s.lines <= first) return first - (s.start + s.lines) + 1;
        return 0;
    };
    std::vector<std::pair<size_t, size_t>> by_distance;
    by_distance.reserve(lit.size());
    for (const size_t i : lit) by_distance.emplace_back(distance(i), i);
    std::sort(by_distance.begin(), by_distance.end());
    lit.clear();
    size_t kept_beyond = 0;
    for (const auto& [d, i] : by_distance) {
        if (d == 0 || kept_beyond++ < KEPT_LIT) {
            lit.push_back(i);
        } else if (i < segments.size()) {
            // Results on their way to it are dropped: they carry the old highlighter's number.
            segments[i].highlighter.reset();
        }
    }
}

std::vector<Work> work(std::vector<Segment>& segments, size_t first, size_t end) {
    std::vector<Work> out;
    for (size_t i = files_first_overlapping(segments, first); i < segments.size(); ++i) {
        Segment& s = segments[i];
        if (s.start >= end) break;
        if (!s.highlighter || first >= s.start + s.lines) continue;
        editor::Highlighter& h = *s.highlighter;
        const uint64_t last = s.lines > 0 ? s.lines - 1 : 0;
        const uint64_t hi = std::min<uint64_t>(end - s.start - 1, last);
        const uint64_t lo = std::min<uint64_t>(first > s.start ? first - s.start : 0, hi);
        const uint64_t from = lo > LOOK_BEHIND ? lo - LOOK_BEHIND : 0;
        Work w{i, std::nullopt, std::nullopt};
        const uint64_t near = h.frontier() > UINT64_MAX - GUESS_DISTANCE ? UINT64_MAX : h.frontier() + GUESS_DISTANCE;
        engine_text(s.rope, h.syntax());
        if (lo > near && h.can_guess() && files_wants_exact(h, std::min(from + LOOK_BEHIND, hi), hi)) {
            if (auto engine = editor::highlight::make(h.syntax()))
                w.guess = Guess{h.id(), from, s.rope.line_start(from), hi, std::move(engine), s.rope};
        }
        const uint64_t e = std::min(hi + LOOK_AHEAD, last);
        if (h.has_engine() && !(h.complete() && h.target() >= e))
            w.job = Job{h.id(), e, h.take_engine(), s.rope, EXACT_BUDGET};
        if (w.guess || w.job) out.push_back(std::move(w));
    }
    return out;
}

bool finish(std::vector<Segment>& segments, size_t index, std::optional<editor::highlight::Guessed> guessed,
            std::optional<editor::highlight::Done> done) {
    if (index >= segments.size() || !segments[index].highlighter) return false;
    editor::Highlighter& h = *segments[index].highlighter;
    bool changed = false;
    if (guessed) changed |= !h.guessed(std::move(*guessed)).empty();
    if (done) changed |= !h.finish(std::move(*done)).first.empty();
    return changed;
}

}  // namespace kiv_base::diff::files
