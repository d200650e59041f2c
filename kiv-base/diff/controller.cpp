// The diff controller: construction, the prop-following effects, the reports, the geometry the
// view asks and the highlight loop.

#include "kiv-base/diff/controller.h"

#include "kiv-base/editor/controller.h"
#include "kiv-base/editor/language/language.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kiv_base::diff::controller {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace ambient = kiv_core::element::ambient;
using kiv_core::geometry::Points;
using kiv_core::geometry::Size;

constexpr std::string_view DV_LOG = "kiv_base::diff::controller";
constexpr float DV_DEFAULT_FONT_SIZE = 13;
constexpr float DV_DEFAULT_LINE_HEIGHT = 20;

struct DvFont {
    std::string css;
    float line_height = DV_DEFAULT_LINE_HEIGHT;
    float char_width = 0;
    bool uniform = false;
};

// Whether every character of the font takes one advance: a few of the narrowest and widest
// letters of a proportional face against the digit the character width is measured by.
bool dv_font_uniform(const std::string& css, float char_width) {
    if (!(char_width > 0)) return false;
    for (const char c : {'i', 'm', 'W', '.'})
        if (std::fabs(ambient::measure_text(css, std::string(64, c)) * 0.015625f - char_width) > 0.001f) return false;
    return true;
}

// The drawn font of the font props (read tracked or not) and its character width.
DvFont dv_font(const DiffViewProps& props, bool tracked) {
    const auto family = tracked ? props.font_family.get() : props.font_family.get_untracked();
    const float size = positive_or(tracked ? props.font_size.get() : props.font_size.get_untracked(), DV_DEFAULT_FONT_SIZE);
    const float line_height =
        positive_or(tracked ? props.line_height.get() : props.line_height.get_untracked(), DV_DEFAULT_LINE_HEIGHT);
    return reactive::untracked([&] {
        const editor::state::Font font = editor::controller::drawn_font(
            family ? std::optional<std::string>(std::string(family->str())) : std::nullopt, Points(size),
            Points(line_height));
        DvFont out;
        out.css = font.css();
        out.line_height = font.line_height;
        out.char_width = ambient::measure_text(out.css, std::string(64, '0')) * 0.015625f;
        out.uniform = dv_font_uniform(out.css, out.char_width);
        return out;
    });
}

// The syntax a language name resolves to, reading the engine-wide table tracked.
editor::Syntax dv_syntax(std::string_view name) {
    if (const auto registry = ambient::try_global<editor::Languages>())
        return registry->with([&](const editor::Languages& r) { return editor::language::resolve_in(r, name).second; });
    return editor::language::resolve(name).second;
}

// A copy of the engine-wide language table, read tracked: the pool finds a patch's languages in it,
// and a language added meanwhile reads the content again. Without a table only the built-in one
// applies, which an empty copy resolves to.
editor::Languages dv_languages() {
    editor::Languages table;
    if (const auto registry = ambient::try_global<editor::Languages>())
        registry->with([&](const editor::Languages& r) { table = r; });
    return table;
}

bool dv_over(const std::optional<SharedString>& text) { return text && text->size() > MAX_TEXT_BYTES; }

// Whether either text prop is past the bytes a text may hold. Each such text is warned of once,
// both in one warning when both are new: `warned` holds which texts were (their bytes' place and
// size), so the effect reading them again warns no more.
bool dv_over_bound(const std::optional<SharedString>& old_value, const std::optional<SharedString>& new_value,
                   std::array<std::pair<const char*, size_t>, 2>& warned) {
    const bool old_over = dv_over(old_value), new_over = dv_over(new_value);
    const auto fresh = [&](bool over, const std::optional<SharedString>& text, size_t side) {
        if (!over) {
            warned[side] = {};
            return false;
        }
        const std::pair<const char*, size_t> seen{text->data(), text->size()};
        if (warned[side] == seen) return false;
        warned[side] = seen;
        return true;
    };
    const bool old_new = fresh(old_over, old_value, 0), new_new = fresh(new_over, new_value, 1);
    if (old_new && new_new)
        kiv_core::log::warn(DV_LOG,
                            "DiffView: `oldValue` and `newValue` hold at most {} bytes each (these have {} and {}): "
                            "neither text is shown",
                            MAX_TEXT_BYTES, old_value->size(), new_value->size());
    else if (old_new || new_new)
        kiv_core::log::warn(DV_LOG, "DiffView: `{}` holds at most {} bytes (this one has {}): neither text is shown",
                            old_new ? "oldValue" : "newValue", MAX_TEXT_BYTES,
                            old_new ? old_value->size() : new_value->size());
    return old_over || new_over;
}

bool dv_has_syntax(const editor::Syntax& syntax) { return !std::holds_alternative<editor::Syntax::None>(syntax.kind); }

// Whether the props are the same texts, each absent in both or the same bytes in the same place.
bool dv_same_props(const std::array<std::optional<SharedString>, 4>& a, const std::array<std::optional<SharedString>, 4>& b) {
    for (size_t k = 0; k < a.size(); ++k) {
        if (a[k].has_value() != b[k].has_value()) return false;
        if (a[k] && (a[k]->data() != b[k]->data() || a[k]->size() != b[k]->size())) return false;
    }
    return true;
}

// The languages found anew for a shown content: each segment's syntax as an index into `syntaxes`,
// old side then new, and the view's own.
struct DvResolved {
    std::array<std::vector<uint32_t>, 2> kinds;
    std::vector<editor::Syntax> syntaxes;
    editor::Syntax view;
};

// What the pool read and compared, with the name of the patch's first file that has one.
struct DvLanded {
    State state;
    // Without a `language`: the first named file's, which the view's own syntax follows.
    editor::Syntax first_syntax;
};

// Takes over what a state made on the pool read and compared, keeping the files collapsed here.
// What the live state held goes into `made` in exchange, to be given back with it off this thread.
void dv_adopt(State& live, State& made) {
    std::swap(live.model, made.model);
    std::swap(live.old, made.old);
    std::swap(live.new_, made.new_);
    live.largest_number = made.largest_number;
    live.first_path = std::move(made.first_path);
    live.fixed = made.fixed;
    std::swap(live.headers, made.headers);
    std::swap(live.expansions, made.expansions);
    std::swap(live.inline_cache, made.inline_cache);
    std::swap(live.pairings, made.pairings);
    std::vector<std::pair<std::string, bool>> collapsed;
    for (const std::string& path : made.files.collapsed())
        if (!live.files.is_collapsed(path)) collapsed.emplace_back(path, false);
    for (const std::string& path : live.files.collapsed()) collapsed.emplace_back(path, true);
    for (const auto& [path, on] : collapsed) (void)made.files.set_collapsed(path, on);
    std::swap(live.files, made.files);
}

// Texts of an accepted or reverted hunk the pool compared, with the change they came from.
struct DvChanged {
    State state;
    DiffChange change;
};

bool dv_range_same(const std::optional<DiffLineRange>& a, const std::optional<DiffLineRange>& b) { return a == b; }

}  // namespace

bool dv_pool_content(std::string_view a, std::string_view b) {
    if (a.size() + b.size() > POOL_CONTENT_BYTES) return true;
    const size_t lines = size_t(std::count(a.begin(), a.end(), '\n')) + size_t(std::count(b.begin(), b.end(), '\n'));
    return lines > POOL_CONTENT_LINES;
}

std::optional<uint32_t> line_on(const layout::Row& row, DiffSide side) {
    const auto* line = std::get_if<layout::LineRow>(&row);
    if (!line) return std::nullopt;
    return side == DiffSide::Old ? line->old : line->new_;
}

size_t row_at(const State& state, float y) {
    const size_t n = std::min(state.geometry.heights.size(), state.rows.size());
    if (n == 0) return 0;
    const auto& tops = state.geometry.tops;
    const auto end = tops.begin() + std::min(n, tops.size());
    const auto it = std::upper_bound(tops.begin(), end, y);
    if (it == tops.begin()) return 0;
    return std::min<size_t>(size_t(it - tops.begin()) - 1, n - 1);
}

std::optional<uint32_t> wrap_columns(float char_width, float width, bool soft_wrap) {
    const float w = width - 16;
    if (char_width <= 0 || w <= 0 || !soft_wrap) return std::nullopt;
    return std::max<uint32_t>(uint32_t(std::floor(w / char_width)), 1);
}

Dv Dv::make(const DiffViewProps& props, uint32_t target) {
    Dv dv(props);
    dv.target = target;
    dv.owner = reactive::Owner::current();
    const DvFont font = dv_font(props, false);
    dv.window = &dv.cells->window;
    dv.content_stamp = &dv.cells->content_stamp;
    dv.state = &dv.cells->state;
    {
        StateCell::Write st(*dv.state);
        st->old = Side::make(std::string(), {});
        st->new_ = Side::make(std::string(), {});
        st->model = model::DiffModel::compute("", "");
        st->font_css = font.css;
        st->line_height = font.line_height;
        st->char_width = font.char_width;
        st->uniform_advance = font.uniform;
    }
    dv.highlight_queued = &dv.cells->highlight_queued;
    dv.reported_stats = &dv.cells->reported_stats;
    dv.drag = &dv.cells->drag;
    dv.anchor = &dv.cells->anchor;
    dv.hovered = &dv.cells->hovered;
    dv.scroll_x = &dv.cells->scroll_x;
    dv.current_hunk = &dv.cells->current_hunk;
    dv.revision = Sig<uint64_t>::new_(0);
    dv.highlight_revision = Sig<uint64_t>::new_(0);
    dv.scroll_y = Sig<float>::new_(0.0f);
    dv.viewport = Sig<Size<Points>>::new_(Size<Points>{});
    dv.scroller = ambient::element_ref();
    dv.measure_revision = Sig<uint64_t>::new_(0);
    dv.selection = Sig<std::optional<DiffLineRange>>::new_(std::nullopt);
    dv.hover = Sig<std::optional<std::pair<uint32_t, DiffSide>>>::new_(std::nullopt);
    dv.old_scroller = ambient::element_ref();
    dv.new_scroller = ambient::element_ref();
    dv.follow_props();
    dv.report_scroll();
    dv.report_hunk_bounds();
    // What the view shows (of any size) is given back on the pool when the view goes: an empty
    // state stays for whatever still reads it while the owner is disposed.
    reactive::cleanup_boxed([weak = std::weak_ptr<DvCells>(dv.cells)] {
        const Shared<DvCells> cells = weak.lock();
        if (!cells || !ambient::has_runtime() || !ambient::state().executor) return;
        auto gone = std::make_shared<State>();
        gone->old = Side::make(std::string(), {});
        gone->new_ = Side::make(std::string(), {});
        gone->model = model::DiffModel::compute("", "");
        {
            StateCell::Write st(cells->state);
            std::swap(*st, *gone);
        }
        (void)ambient::blocking([gone = std::move(gone)]() mutable {
            gone.reset();
            return ambient::Unit{};
        });
    });
    return dv;
}

void Dv::bump(const Sig<uint64_t>& counter) const { counter.set(counter.get_untracked() + 1); }

void Dv::emit(DiffViewEvent event) const { reactive::emit(target, std::make_unique<DiffViewEvent>(std::move(event))); }

RelayoutProps Dv::relayout_props() const {
    return reactive::untracked([&] {
        RelayoutProps p;
        p.layout = props.layout.get();
        p.context = props.context_lines.get();
        p.expand_all = props.expand_all.get();
        p.soft_wrap = props.soft_wrap.get();
        p.file_header_renderer = props.render_file_header.get().has_value();
        return p;
    });
}

void Dv::end_interaction() const {
    *anchor = std::nullopt;
    *drag = std::nullopt;
    *current_hunk = std::nullopt;
    reactive::untracked([&] { select(std::nullopt); });
}

void Dv::follow_props() const {
    const Dv dv = *this;
    // 1. The font.
    reactive::create_effect([dv] {
        const DvFont font = dv_font(dv.props, true);
        reactive::untracked([&] {
            {
                StateCell::Write st(*dv.state);
                st->char_width = font.char_width;
                st->uniform_advance = font.uniform;
                st->font_css = font.css;
                st->line_height = font.line_height;
                st->wrap = wrap_columns(st->char_width, st->width, dv.props.soft_wrap.get_untracked());
                st->measure_rows();
            }
            dv.bump(dv.revision);
        });
    });
    // 2. A line of room after each hunk for its actions, in the terminal idiom only.
    reactive::create_effect([dv] {
        bool flag = false;
        if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) flag = dv.props.render_hunk_actions.get().has_value();
        reactive::untracked([&] {
            {
                StateCell::Write st(*dv.state);
                if (st->hunk_action_rows == flag) return;
                st->hunk_action_rows = flag;
                st->place();
            }
            dv.bump(dv.revision);
        });
    });
    // 3. The texts or the patch, and the language.
    reactive::create_effect([dv] {
        auto old_value = dv.props.old_value.get();
        auto new_value = dv.props.new_value.get();
        const auto patch = dv.props.patch.get();
        const auto language = dv.props.language.get();
        const bool patch_mode = patch && !old_value && !new_value;
        if (!patch_mode && dv_over_bound(old_value, new_value, dv.cells->warned_over)) {
            // Neither text is shown cut: the view is empty until the texts fit.
            old_value.reset();
            new_value.reset();
        }
        const bool pooled = patch_mode ? dv_pool_content(patch->view(), {})
                                       : dv_pool_content(old_value ? old_value->view() : std::string_view(),
                                                         new_value ? new_value->view() : std::string_view());
        std::optional<std::array<std::optional<SharedString>, 4>> from;
        if (pooled)
            from = std::array<std::optional<SharedString>, 4>{patch_mode ? patch : std::nullopt,
                                                              patch_mode ? std::nullopt : old_value,
                                                              patch_mode ? std::nullopt : new_value, language};
        const bool same = from && dv.cells->pooled_from && dv_same_props(*dv.cells->pooled_from, *from);
        dv.cells->pooled_from = std::move(from);
        if (same) {
            // The same large content again: only the language table changed (read tracked here).
            editor::Languages table = dv_languages();
            ++dv.cells->languages_stamp;
            reactive::untracked([&] { dv.resolve_on_pool(std::move(table)); });
            return;
        }
        const uint64_t stamp = ++*dv.content_stamp;
        // A change on its way, and the actions waiting for it, are of the content replaced here.
        dv.cells->change_pending = false;
        if (!dv.cells->waiting_actions.empty())
            kiv_core::log::warn(DV_LOG, "DiffView: {} review actions waiting for a change were dropped: a new content "
                                "was given", dv.cells->waiting_actions.size());
        dv.cells->waiting_actions.clear();
        dv.cells->load_pending = pooled;
        if (pooled) {
            // The shown rows stay until the job lands; a newer content makes it stale. The language
            // table is read here either way: a language added meanwhile finds the languages anew.
            editor::Languages table = dv_languages();
            const std::optional<editor::Syntax> syntax =
                language || !patch_mode
                    ? std::optional<editor::Syntax>(
                          editor::language::resolve_in(table, language ? language->view() : "").second)
                    : std::nullopt;
            reactive::untracked([&] {
                dv.load_on_pool(stamp, patch_mode ? patch : std::nullopt, patch_mode ? std::nullopt : old_value,
                                patch_mode ? std::nullopt : new_value, language, syntax, std::move(table));
            });
            return;
        }
        std::optional<files::Joined> joined;
        std::string name = language ? std::string(language->str()) : std::string();
        if (patch_mode) {
            joined = reactive::untracked([&] {
                return files::join(patch->str(),
                                   language ? std::optional<std::string_view>(language->str()) : std::nullopt);
            });
            if (!language && joined->first_path) name = *joined->first_path;
        }
        const editor::Syntax syntax = dv_syntax(name);
        reactive::untracked([&] {
            const RelayoutProps layout = dv.relayout_props();
            {
                StateCell::Write st(*dv.state);
                st->syntax = syntax;
                if (joined)
                    st->set_patch(std::move(*joined));
                else
                    st->set_texts(old_value ? std::string(old_value->str()) : std::string(),
                                  new_value ? std::string(new_value->str()) : std::string(), {}, {});
                st->relayout(layout);
            }
            dv.bump(dv.revision);
            dv.end_interaction();
            dv.report_stats();
            dv.load_syntaxes();
        });
    });
    // 4. The row layout.
    reactive::create_effect([dv] {
        (void)dv.props.layout.get();
        (void)dv.props.context_lines.get();
        (void)dv.props.expand_all.get();
        (void)dv.props.soft_wrap.get();
        (void)dv.props.render_file_header.get();
        reactive::untracked([&] {
            const RelayoutProps layout = dv.relayout_props();
            {
                StateCell::Write st(*dv.state);
                st->relayout(layout);
            }
            dv.bump(dv.revision);
        });
    });
    // 5. The annotations.
    reactive::create_effect([dv] {
        DiffAnnotations list = dv.props.annotations.get();
        reactive::untracked([&] {
            {
                StateCell::Write st(*dv.state);
                st->annotations = std::move(list);
                st->place();
            }
            dv.bump(dv.revision);
        });
    });
}

void Dv::report_scroll() const {
    const Dv dv = *this;
    auto last = std::make_shared<std::optional<DiffScroll>>();
    reactive::create_effect([dv, last] {
        const float y = dv.scroll_y.get();
        const Size<Points> view = dv.viewport.get();
        const float content = dv.rows_height();
        if (view.width.value == 0 && view.height.value == 0) return;
        DiffScroll report;
        report.offset = {Points(0), Points(y)};
        report.content_size = {view.width, Points(content)};
        report.size = view;
        if (*last == report) return;
        *last = report;
        dv.emit(DiffViewEvent::scrolled(report));
    });
}

void Dv::report_hunk_bounds() const {
    const Dv dv = *this;
    const Sig<Size<Points>> viewport_signal = viewport;
    const auto width = reactive::computed([viewport_signal] { return viewport_signal.get().width.value; });
    // The spans and the width of the bounds sent last: the same spans at the same width, or no
    // spans at any width, give the same bounds.
    auto last = std::make_shared<std::optional<std::pair<std::shared_ptr<const std::vector<review::HunkSpan>>, float>>>();
    reactive::create_effect([dv, width, last] {
        (void)dv.revision.get();
        (void)dv.measure_revision.get();
        (void)width.get();
        const Size<Points> view = dv.viewport.get_untracked();
        if (view.width.value == 0 && view.height.value == 0) return;
        std::shared_ptr<const std::vector<review::HunkSpan>> spans;
        {
            StateCell::Read st(*dv.state);
            spans = st->hunk_spans;
        }
        if (*last) {
            const auto& [sent, sent_width] = **last;
            const bool same_spans = sent == spans || *sent == *spans;
            if (same_spans && (sent_width == view.width.value || spans->empty())) return;
        }
        *last = std::pair(spans, view.width.value);
        dv.emit(DiffViewEvent::hunk_bounds_change(review::hunk_bounds(*spans, view.width.value)));
    });
}

void Dv::report_stats() const {
    DiffStats stats;
    {
        StateCell::Read st(*state);
        for (const model::Hunk& h : st->model.hunks) {
            stats.added += h.new_.end > h.new_.begin ? h.new_.end - h.new_.begin : 0;
            stats.deleted += h.old.end > h.old.begin ? h.old.end - h.old.begin : 0;
        }
        stats.hunks = uint32_t(std::min<size_t>(st->model.hunks.size(), UINT32_MAX));
    }
    const std::optional<DiffStats> previous = std::exchange(*reported_stats, stats);
    if (previous && *previous == stats) return;
    emit(DiffViewEvent::stats_change(stats));
}

void Dv::changed(DiffChange change) const {
    {
        StateCell::Read st(*state);
        if (st->fixed) return;
    }
    if (dv_pool_content(change.old_value, change.new_value)) {
        // The shown rows stay until the texts are compared on the pool.
        changed_later([change = std::move(change)]() mutable { return std::move(change); });
        return;
    }
    const RelayoutProps layout = relayout_props();
    {
        StateCell::Write st(*state);
        st->set_texts(change.old_value, change.new_value, {}, {});
        st->relayout(layout);
    }
    bump(revision);
    load_syntaxes();
    emit(DiffViewEvent::changed(std::move(change)));
    end_interaction();
    report_stats();
}

std::pair<size_t, size_t> Dv::visible_rows() const {
    (void)measure_revision.get();
    const float y = scroll_y.get();
    const Size<Points> view = viewport.get();
    size_t first = 0, end = 0, n = 0;
    {
        StateCell::Read st(*state);
        n = std::min(st->geometry.heights.size(), st->rows.size());
        if (n == 0) return {0, 0};
        const float y0 = std::max(y, 0.0f);
        const float span = std::max(view.height.value, 40 * std::max(st->line_height, 1.0f));
        first = row_at(*st, y0);
        const size_t last = row_at(*st, y0 + span);
        end = std::min(last + 1, n);
        first = std::min(first, end);
    }
    const size_t visible = end - first;
    const size_t margin = std::max(visible / 2, window_margin);
    const size_t want_start = first > margin ? first - margin : 0;
    const size_t want_end = std::min(end + margin, n);
    Window& w = *window;
    if (w.end <= n && w.start <= want_start && want_end <= w.end && w.end - w.start <= 3 * window_chunk + 4 * visible)
        return {w.start, w.end};
    const size_t near = std::max(visible / 2, window_chunk / 2);
    const size_t far = std::max(visible + visible / 2, window_chunk);
    const bool up = first < w.first;
    const size_t before = up ? far : near;
    const size_t after = up ? near : far;
    w.start = std::min(first > before ? first - before : 0, n);
    w.end = std::min(end + after, n);
    w.first = first;
    return {w.start, w.end};
}

size_t Dv::window_length() const {
    (void)measure_revision.get();
    const float y = scroll_y.get();
    const Size<Points> view = viewport.get();
    size_t visible = 0;
    {
        StateCell::Read st(*state);
        const size_t n = std::min(st->geometry.heights.size(), st->rows.size());
        if (n == 0) return 0;
        const float span = std::max(view.height.value, 40 * std::max(st->line_height, 1.0f));
        // The span where it fits whole, nearest the scroll position.
        const float y0 = std::max(0.0f, std::min(y, st->geometry.content_height() - span));
        const size_t first = row_at(*st, y0);
        // Every row whose top is at or above the span's end, as `visible_rows` counts them: the
        // content's end counts as the top of one more, as the next row's does between the ends,
        // so that a window the bottom cuts holds as many rows as one it does not.
        const auto& tops = st->geometry.tops;
        const auto through = std::upper_bound(tops.begin(), tops.begin() + std::min(n + 1, tops.size()), y0 + span);
        visible = size_t(through - tops.begin()) - std::min(first, size_t(through - tops.begin()));
    }
    const size_t near = std::max(visible / 2, window_chunk / 2);
    const size_t far = std::max(visible + visible / 2, window_chunk);
    return near + visible + far;
}

float Dv::row_top(size_t row) const {
    (void)revision.get();
    (void)measure_revision.get();
    StateCell::Read st(*state);
    return st->geometry.top(row);
}

float Dv::row_height(size_t row) const {
    (void)revision.get();
    (void)measure_revision.get();
    StateCell::Read st(*state);
    return st->geometry.height(row);
}

float Dv::rows_height() const {
    (void)revision.get();
    (void)measure_revision.get();
    StateCell::Read st(*state);
    return st->geometry.content_height();
}

std::vector<DiffHunkBounds> Dv::hunk_bounds() const {
    const float w = viewport.get_untracked().width.value;
    StateCell::Read st(*state);
    return review::hunk_bounds(*st->hunk_spans, w);
}

std::vector<DiffHunk> Dv::hunks() const {
    StateCell::Read st(*state);
    std::vector<DiffHunk> out;
    out.reserve(st->model.hunks.size());
    for (size_t i = 0; i < st->model.hunks.size(); ++i) {
        const model::Hunk& h = st->model.hunks[i];
        DiffHunk d;
        d.index = uint32_t(i);
        d.old_start = h.old.begin;
        d.old_lines = h.old.end > h.old.begin ? h.old.end - h.old.begin : 0;
        d.new_start = h.new_.begin;
        d.new_lines = h.new_.end > h.new_.begin ? h.new_.end - h.new_.begin : 0;
        for (const files::FileSection& f : st->files.sections()) {
            if (i < f.first_hunk || i >= size_t(f.first_hunk) + f.hunks) continue;
            d.file = f.index;
            d.old_start = d.old_start > f.old_offset ? uint32_t(d.old_start - f.old_offset) : 0;
            d.new_start = d.new_start > f.new_offset ? uint32_t(d.new_start - f.new_offset) : 0;
            break;
        }
        out.push_back(d);
    }
    return out;
}

void Dv::set_scroll_offset(float y) const {
    const float total = reactive::untracked([&] { return rows_height(); });
    const float vh = viewport.get_untracked().height.value;
    const float limited = std::clamp(y, 0.0f, std::max(total - vh, 0.0f));
    scroll_y.set(limited);
    (void)scroller.scroll_to(0, limited, false);
}

void Dv::load_on_pool(uint64_t stamp, std::optional<SharedString> patch, std::optional<SharedString> old_value,
                      std::optional<SharedString> new_value, std::optional<SharedString> language,
                      std::optional<editor::Syntax> syntax, editor::Languages languages) const {
    if (!owner.is_live()) return;
    const Dv dv = *this;
    // Laid out on the pool too, with what the rows are made of now; when any of it changes
    // meanwhile, the rows are laid out again as the content lands.
    LayoutInputs inputs;
    {
        StateCell::Read st(*state);
        inputs = st->layout_inputs(relayout_props());
    }
    const uint64_t languages_at = cells->languages_stamp;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>(
            [](Dv dv, uint64_t stamp, uint64_t languages_at, std::optional<SharedString> patch,
               std::optional<SharedString> old_value, std::optional<SharedString> new_value,
               std::optional<SharedString> language, std::optional<editor::Syntax> syntax, LayoutInputs inputs,
               std::shared_ptr<const editor::Languages> table) -> ambient::Async<ambient::Unit> {
                // Named locals only across the suspension point (see the highlight loop).
                ambient::Blocking<std::shared_ptr<DvLanded>> pending =
                    ambient::blocking([patch, old_value, new_value, language, inputs, table]() {
                        auto made = std::make_shared<DvLanded>();
                        if (patch) {
                            // The files' languages are found here, in the copy of the table the
                            // effect read: a patch of many files lands in a turn that looks up none.
                            files::Joined joined = files::join(
                                patch->view(), language ? std::optional<std::string_view>(language->view()) : std::nullopt,
                                false);
                            const auto syntax_of = [&](std::string_view name) {
                                return editor::language::resolve_in(*table, name).second;
                            };
                            made->first_syntax = syntax_of(joined.first_path ? std::string_view(*joined.first_path) : "");
                            files::resolve_segments(joined.old_segments, joined.new_segments, syntax_of);
                            made->state.set_patch(std::move(joined));
                        } else {
                            made->state.set_texts(old_value ? std::string(old_value->view()) : std::string(),
                                                  new_value ? std::string(new_value->view()) : std::string(), {}, {});
                        }
                        made->state.lay_out_with(inputs);
                        return made;
                    });
                std::shared_ptr<DvLanded> made = co_await std::move(pending);
                if (*dv.content_stamp != stamp) co_return;
                dv.cells->load_pending = false;
                // Without a language the view's follows the first file that has a name.
                if (!syntax) syntax = made->first_syntax;
                const RelayoutProps layout = dv.relayout_props();
                {
                    StateCell::Write st(*dv.state);
                    const bool same = st->layout_inputs(layout) == inputs;
                    dv_adopt(*st, made->state);
                    st->syntax = *syntax;
                    if (same)
                        st->take_layout(made->state);
                    else
                        st->relayout(layout);
                }
                // What the state held before (a content of any size) is given back on the pool.
                (void)ambient::blocking([made = std::move(made)]() mutable {
                    made.reset();
                    return ambient::Unit{};
                });
                dv.bump(dv.revision);
                dv.end_interaction();
                dv.report_stats();
                dv.load_syntaxes();
                // The language table changed while the content was read: its languages are found
                // again in the table now.
                if (dv.cells->languages_stamp != languages_at)
                    dv.resolve_on_pool(reactive::untracked([] { return dv_languages(); }));
                co_return;
            }(dv, stamp, languages_at, std::move(patch), std::move(old_value), std::move(new_value), std::move(language),
              std::move(syntax), std::move(inputs), std::make_shared<const editor::Languages>(std::move(languages))));
    });
}

bool Dv::wait_for_change(bool accept, uint32_t index) const {
    if (cells->load_pending) {
        kiv_core::log::warn(DV_LOG, "DiffView.{}: a new content is being compared: hunk {} is left as it is",
                            accept ? "acceptHunk" : "revertHunk", index);
        return true;
    }
    if (!cells->change_pending) return false;
    if (cells->waiting_actions.size() >= MAX_WAITING_ACTIONS) {
        kiv_core::log::warn(DV_LOG, "DiffView.{}: {} actions already wait for a change to be compared: "
                            "hunk {} is left as it is", accept ? "acceptHunk" : "revertHunk", MAX_WAITING_ACTIONS,
                            index);
        return true;
    }
    cells->waiting_actions.emplace_back(accept, index);
    return true;
}

void Dv::changed_later(std::function<DiffChange()> make) const {
    if (!owner.is_live()) return;
    // The change lands only on the content it was made of: a content given meanwhile moves the
    // stamp on and drops it.
    cells->change_pending = true;
    change_on_pool(*content_stamp, std::move(make));
}

void Dv::change_on_pool(uint64_t stamp, std::function<DiffChange()> make) const {
    if (!owner.is_live()) return;
    const Dv dv = *this;
    LayoutInputs inputs;
    {
        StateCell::Read st(*state);
        inputs = st->layout_inputs(relayout_props());
    }
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>(
            [](Dv dv, uint64_t stamp, std::function<DiffChange()> make,
               LayoutInputs inputs) -> ambient::Async<ambient::Unit> {
                // Named locals only across the suspension point (see the highlight loop).
                ambient::Blocking<std::shared_ptr<DvChanged>> pending =
                    ambient::blocking([make = std::move(make), inputs]() mutable {
                        DiffChange change = make();
                        auto made = std::make_shared<DvChanged>();
                        made->state.set_texts(change.old_value, change.new_value, {}, {});
                        made->state.lay_out_with(inputs);
                        made->change = std::move(change);
                        return made;
                    });
                std::shared_ptr<DvChanged> made = co_await std::move(pending);
                if (*dv.content_stamp != stamp) {
                    (void)ambient::blocking([made = std::move(made)]() mutable {
                        made.reset();
                        return ambient::Unit{};
                    });
                    co_return;
                }
                dv.cells->change_pending = false;
                const RelayoutProps layout = dv.relayout_props();
                {
                    StateCell::Write st(*dv.state);
                    const bool same = st->layout_inputs(layout) == inputs;
                    dv_adopt(*st, made->state);
                    if (same)
                        st->take_layout(made->state);
                    else
                        st->relayout(layout);
                }
                DiffChange shown = std::move(made->change);
                // What the state held before is given back on the pool.
                (void)ambient::blocking([made = std::move(made)]() mutable {
                    made.reset();
                    return ambient::Unit{};
                });
                dv.bump(dv.revision);
                dv.load_syntaxes();
                dv.emit(DiffViewEvent::changed(std::move(shown)));
                dv.end_interaction();
                dv.report_stats();
                // The actions called meanwhile, in order, on what is shown now; one that compares
                // large texts again keeps the rest waiting for it.
                std::vector<std::pair<bool, uint32_t>> waiting = std::exchange(dv.cells->waiting_actions, {});
                size_t next = 0;
                while (next < waiting.size() && !dv.cells->change_pending) {
                    const auto [accept, index] = waiting[next++];
                    if (accept)
                        dv.accept_hunk(index);
                    else
                        dv.revert_hunk(index);
                }
                if (next < waiting.size())
                    dv.cells->waiting_actions.insert(dv.cells->waiting_actions.begin(), waiting.begin() + ptrdiff_t(next),
                                                     waiting.end());
                co_return;
            }(dv, stamp, std::move(make), std::move(inputs)));
    });
}

void Dv::resolve_on_pool(editor::Languages languages) const {
    if (!owner.is_live()) return;
    // What the languages are found for: the shown texts (held, so they are known again by where
    // their bytes are), each segment's name and the view's own name.
    auto names = std::make_shared<std::array<std::vector<SharedString>, 2>>();
    std::pair<editor::SharedText, editor::SharedText> texts;
    std::string view_name;
    {
        StateCell::Read st(*state);
        texts = {st->old.text, st->new_.text};
        for (size_t k = 0; k < 2; ++k) {
            const Side& side = k == 0 ? st->old : st->new_;
            (*names)[k].reserve(side.segments.size());
            for (const files::Segment& s : side.segments) (*names)[k].push_back(s.language);
        }
        const std::optional<SharedString> language = reactive::untracked([&] { return props.language.get(); });
        view_name = language ? std::string(language->view()) : st->first_path.value_or(std::string());
    }
    const Dv dv = *this;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>(
            [](Dv dv, uint64_t stamp, uint64_t languages_at, std::pair<editor::SharedText, editor::SharedText> texts,
               std::shared_ptr<std::array<std::vector<SharedString>, 2>> names, std::string view_name,
               std::shared_ptr<const editor::Languages> table) -> ambient::Async<ambient::Unit> {
                // Named locals only across the suspension point (see the highlight loop).
                ambient::Blocking<std::shared_ptr<DvResolved>> pending =
                    ambient::blocking([names, view_name, table]() {
                        auto found = std::make_shared<DvResolved>();
                        std::unordered_map<std::string_view, uint32_t> known;
                        const auto kind_of = [&](std::string_view name) {
                            auto at = known.find(name);
                            if (at == known.end()) {
                                at = known.emplace(name, uint32_t(found->syntaxes.size())).first;
                                found->syntaxes.push_back(editor::language::resolve_in(*table, name).second);
                            }
                            return at->second;
                        };
                        for (size_t k = 0; k < 2; ++k) {
                            found->kinds[k].reserve((*names)[k].size());
                            for (const SharedString& name : (*names)[k]) found->kinds[k].push_back(kind_of(name.view()));
                        }
                        found->view = editor::language::resolve_in(*table, view_name).second;
                        return found;
                    });
                names.reset();
                std::shared_ptr<DvResolved> found = co_await std::move(pending);
                if (*dv.content_stamp != stamp || dv.cells->languages_stamp != languages_at) co_return;
                bool any = false;
                {
                    StateCell::Write st(*dv.state);
                    const auto same_text = [](const editor::SharedText& a, const editor::SharedText& b) {
                        return a.view().data() == b.view().data() && a.size() == b.size();
                    };
                    // Another content shown meanwhile keeps what it found.
                    if (!same_text(st->old.text, texts.first) || !same_text(st->new_.text, texts.second) ||
                        st->old.segments.size() != found->kinds[0].size() ||
                        st->new_.segments.size() != found->kinds[1].size())
                        co_return;
                    for (size_t k = 0; k < 2; ++k) {
                        Side& side = k == 0 ? st->old : st->new_;
                        for (size_t i = 0; i < side.segments.size(); ++i) {
                            const editor::Syntax& syntax = found->syntaxes[found->kinds[k][i]];
                            if (!(side.segments[i].syntax == syntax)) side.segments[i].syntax = syntax;
                        }
                        side.segments_syntax =
                            std::any_of(found->kinds[k].begin(), found->kinds[k].end(),
                                        [&](uint32_t kind) { return dv_has_syntax(found->syntaxes[kind]); });
                    }
                    st->syntax = found->view;
                    // Fresh highlighters: every token and result found in the languages before goes.
                    st->make_highlighters();
                    any = dv_has_syntax(st->syntax) || st->old.segments_syntax || st->new_.segments_syntax;
                }
                texts = {};
                dv.bump(dv.highlight_revision);
                if (any) dv.request_highlight();
                co_return;
            }(dv, *content_stamp, cells->languages_stamp, std::move(texts), std::move(names), std::move(view_name),
              std::make_shared<const editor::Languages>(std::move(languages))));
    });
}

// --- highlighting ---

void Dv::load_syntaxes() const {
    {
        StateCell::Write st(*state);
        if (!dv_has_syntax(st->syntax) && !st->old.segments_syntax && !st->new_.segments_syntax) return;
        st->make_highlighters();
    }
    request_highlight();
}

void Dv::request_highlight() const {
    if (*highlight_queued) return;
    *highlight_queued = true;
    schedule_highlight();
}

void Dv::schedule_highlight() const {
    if (!owner.is_live()) {
        *highlight_queued = false;
        return;
    }
    const Dv dv = *this;
    owner.scope([&] {
        (void)ambient::spawn<ambient::Unit>([](Dv dv) -> ambient::Async<ambient::Unit> {
            // Named locals only across the suspension points: the compiler mishandles temporaries
            // (and structured bindings) kept alive over a co_await in a loop.
            while (true) {
                const std::pair<size_t, size_t> window = reactive::untracked([&] { return dv.visible_rows(); });
                std::shared_ptr<std::vector<HighlightWork>> items = std::make_shared<std::vector<HighlightWork>>();
                {
                    StateCell::Write st(*dv.state);
                    *items = st->highlight_work(window.first, std::min(window.second, st->rows.size()));
                }
                if (items->empty()) break;
                ambient::Blocking<std::vector<HighlightResult>> pending =
                    ambient::blocking([items]() { return run_highlight(std::move(*items)); });
                items.reset();
                std::vector<HighlightResult> results = co_await std::move(pending);
                bool changed = false;
                {
                    StateCell::Write st(*dv.state);
                    changed = st->apply_highlight(std::move(results));
                }
                if (changed) dv.bump(dv.highlight_revision);
            }
            *dv.highlight_queued = false;
            co_return;
        }(dv));
    });
}

// --- selection ---

void Dv::select(std::optional<DiffLineRange> range) const {
    if (dv_range_same(selection.get_untracked(), range)) return;
    selection.set(range);
    emit(DiffViewEvent::line_selection_change(range));
}

void Dv::line_press(DiffSide side, bool other_side_allowed, bool extend, bool start_drag, float y,
                    float pointer_y) const {
    uint32_t line = 0;
    {
        StateCell::Read st(*state);
        const size_t n = std::min(st->geometry.heights.size(), st->rows.size());
        if (n == 0) return;
        const size_t row = row_at(*st, y);
        if (row >= n || y >= st->geometry.top(row) + st->geometry.height(row)) return;
        if (const auto l = line_on(st->rows[row], side)) {
            line = *l;
        } else {
            const DiffSide other = side == DiffSide::Old ? DiffSide::New : DiffSide::Old;
            const auto o = other_side_allowed ? line_on(st->rows[row], other) : std::nullopt;
            if (!o) return;
            line = *o;
            side = other;
        }
    }
    uint32_t a = line;
    if (extend && *anchor && (*anchor)->first == side) a = (*anchor)->second;
    *anchor = std::pair(side, a);
    select(DiffLineRange{side, std::min(a, line), std::max(a, line)});
    if (start_drag) {
        review::LineDrag d;
        d.anchor = a;
        d.current = line;
        d.grab = y - pointer_y;
        d.scroll_at_press = scroll_y.get_untracked();
        d.side = side;
        d.extending = extend;
        *drag = d;
        return;
    }
    if (!extend) emit(DiffViewEvent::line_number_press(DiffLine{side, line}));
}

void Dv::line_drag_to(float pointer_y) const {
    if (!*drag) return;
    review::LineDrag& d = **drag;
    const float y = pointer_y + d.grab + (scroll_y.get_untracked() - d.scroll_at_press);
    uint32_t line = 0;
    {
        StateCell::Read st(*state);
        if (st->rows.empty()) return;
        const size_t row = std::min(row_at(*st, y), st->rows.size() - 1);
        const auto l = line_on(st->rows[row], d.side);
        if (!l) return;
        line = *l;
    }
    if (line == d.current) return;
    d.current = line;
    d.moved = true;
    const DiffLineRange range{d.side, std::min(d.anchor, line), std::max(d.anchor, line)};
    select(range);
}

void Dv::line_release(bool completed) const {
    const std::optional<review::LineDrag> d = std::exchange(*drag, std::nullopt);
    if (!d) return;
    if (completed && !d->moved && !d->extending) emit(DiffViewEvent::line_number_press(DiffLine{d->side, d->current}));
}

void Dv::number_press(size_t row, DiffSide side) const {
    uint32_t line = 0;
    {
        StateCell::Read st(*state);
        if (row >= st->rows.size()) return;
        const auto l = line_on(st->rows[row], side);
        if (!l) return;
        line = *l;
    }
    *anchor = std::pair(side, line);
    select(DiffLineRange{side, line, line});
    emit(DiffViewEvent::line_number_press(DiffLine{side, line}));
}

void Dv::set_selected_lines(std::optional<DiffLineRange> range) const {
    if (range) {
        size_t n = 0;
        {
            StateCell::Read st(*state);
            n = range->side == DiffSide::Old ? st->old.lines() : st->new_.lines();
        }
        const uint32_t lo = std::min(range->start, range->end);
        if (lo >= n) {
            range.reset();
        } else {
            const uint32_t hi = uint32_t(std::min<size_t>(std::max(range->start, range->end), n - 1));
            *anchor = std::pair(range->side, lo);
            selection.set(DiffLineRange{range->side, lo, hi});
            return;
        }
    }
    *anchor = std::nullopt;
    selection.set(std::nullopt);
}

std::string Dv::selected_text() const {
    const auto range = selection.get_untracked();
    if (!range) return {};
    StateCell::Read st(*state);
    const Side& side = range->side == DiffSide::Old ? st->old : st->new_;
    const size_t n = side.lines();
    if (n == 0) return {};
    const size_t last = std::min<size_t>(range->end, n - 1);
    std::string out;
    for (size_t i = range->start; i <= last; ++i) {
        if (i > range->start) out += '\n';
        out += side.line(i);
    }
    return out;
}

bool Dv::row_selected(size_t row, std::optional<DiffSide> side) const {
    const auto range = selection.get();
    if (!range || (side && *side != range->side)) return false;
    StateCell::Read st(*state);
    if (row >= st->rows.size()) return false;
    const auto line = line_on(st->rows[row], range->side);
    return line && range->start <= *line && *line <= range->end;
}

// --- hover ---

void Dv::hover_in(size_t row, review::HoverPart part, std::optional<DiffSide> side) const {
    auto& list = *hovered;
    std::erase_if(list, [row](const auto& e) { return e.first != row; });
    const std::pair<uint32_t, review::HoverPart> entry(uint32_t(row), part);
    if (std::find(list.begin(), list.end(), entry) == list.end()) list.push_back(entry);
    if (!side) {
        StateCell::Read st(*state);
        if (row >= st->rows.size()) return;
        if (line_on(st->rows[row], DiffSide::New)) side = DiffSide::New;
        else if (line_on(st->rows[row], DiffSide::Old)) side = DiffSide::Old;
        else return;
    }
    const std::pair<uint32_t, DiffSide> now(uint32_t(row), *side);
    if (hover.get_untracked() == now) return;
    hover.set(now);
}

void Dv::hover_out(size_t row, review::HoverPart part) const {
    auto& list = *hovered;
    if (!list.empty()) {
        const std::pair<uint32_t, review::HoverPart> entry(uint32_t(row), part);
        const auto it = std::find(list.begin(), list.end(), entry);
        if (it == list.end()) return;
        list.erase(it);
        if (!list.empty()) return;
    }
    if (!owner.is_live()) return;
    owner.scope([&] {
        // One frame's time: a frame callback alone would wait for a frame nothing else asks for.
        (void)ambient::set_timeout(kiv_core::time::Duration::from_millis(16), [cells = cells, shown = hover] {
            if (cells->hovered.empty() && shown.get_untracked()) shown.set(std::nullopt);
        });
    });
}

// --- add controls and measurements ---

std::vector<review::AddControl> Dv::add_controls() const {
    if (!props.render_add_annotation.get()) return {};
    (void)revision.get();
    const auto range = selection.get();
    const auto hovering = hover.get();
    std::vector<review::AddControl> out;
    StateCell::Read st(*state);
    if (range) {
        for (size_t r = 0; r < st->rows.size(); ++r) {
            if (line_on(st->rows[r], range->side) != range->end) continue;
            out.push_back({uint32_t(r), range->side, review::ADD_SELECTION, *range});
            break;
        }
    }
    if (hovering && hovering->first < st->rows.size()) {
        if (const auto line = line_on(st->rows[hovering->first], hovering->second)) {
            const bool covered =
                range && range->side == hovering->second && range->start <= *line && *line <= range->end;
            if (!covered)
                out.push_back({hovering->first, hovering->second, review::ADD_HOVER,
                               DiffLineRange{hovering->second, *line, *line}});
        }
    }
    return out;
}

std::optional<float> Dv::annotation_top(std::string_view id) const {
    (void)revision.get();
    (void)measure_revision.get();
    StateCell::Read st(*state);
    for (size_t i = 0; i < st->annotations.size(); ++i) {
        if (st->annotations[i].id.str() != id) continue;
        if (i < st->placed.size() && st->placed[i]) return st->placed[i]->second;
        return std::nullopt;
    }
    return std::nullopt;
}

void Dv::annotation_laid_out(std::string_view id, float height) const {
    {
        StateCell::Write st(*state);
        const std::string key(id);
        const auto it = st->annotation_heights.find(key);
        if (it != st->annotation_heights.end() && std::fabs(it->second - height) < 0.5f) return;
        st->annotation_heights[key] = height;
        st->place();
    }
    bump(measure_revision);
}

void Dv::text_box_laid_out(float width) const {
    const bool soft_wrap = props.soft_wrap.get_untracked();
    {
        StateCell::Write st(*state);
        if (std::fabs(st->width - width) < 0.5f) return;
        st->width = width;
        const auto columns = wrap_columns(st->char_width, width, soft_wrap);
        if (columns == st->wrap) return;
        st->wrap = columns;
        st->measure_rows();
    }
    bump(revision);
}

}  // namespace kiv_base::diff::controller
