#include "kiv-base/editor/edit/commands.h"

#include <algorithm>
#include <tuple>

#include "kiv-base/kit/sort/sort.h"
#include "kiv-core/log/log.h"

namespace kiv_base::editor::commands {
namespace {

constexpr std::string_view COMMANDS_LOG = "kiv_base::editor::commands";

// One edit after merging: its range in the old text, its new text and where that text begins in
// the new text.
struct CommitMerged {
    uint64_t start = 0;
    uint64_t end = 0;
    std::string text;
    uint64_t new_start = 0;

    bool insertion() const { return start == end; }
    // Old offsets past this edit move by this much (as unsigned arithmetic, wrapping).
    uint64_t shift() const { return new_start + text.size() - end; }
};

// Maps one old offset through the merged edits, which are sorted and do not overlap.
uint64_t commit_map_old(const std::vector<CommitMerged>& merged, uint64_t p, bool after) {
    // The edits that lie before p form a prefix of the list.
    const auto first_not_before =
        after ? std::partition_point(merged.begin(), merged.end(), [&](const CommitMerged& m) { return m.end <= p; })
              : std::partition_point(merged.begin(), merged.end(), [&](const CommitMerged& m) {
                    return m.end < p || (m.end == p && !m.insertion());
                });
    if (first_not_before != merged.end() && first_not_before->start < p && p < first_not_before->end)
        return after ? first_not_before->new_start + first_not_before->text.size() : first_not_before->new_start;
    if (first_not_before == merged.begin()) return p;
    return p + std::prev(first_not_before)->shift();
}

}  // namespace

std::string normalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

size_t Plan::edit(uint64_t start, uint64_t end, std::string_view text) {
    edits.push_back(buffer::Replacement{start, end, std::string(text)});
    return edits.size() - 1;
}

void Plan::follow(uint64_t anchor, uint64_t head) {
    if (anchor == head) {
        follows.emplace_back(Anchor::old(anchor, true), Anchor::old(head, true));
        return;
    }
    follows.emplace_back(Anchor::old(anchor, anchor > head), Anchor::old(head, head > anchor));
}

Outcome Editing::commit(Plan plan, buffer::EditKind kind) {
    const uint64_t old_len = buffer.len();
    // Ranges from stale offsets are clipped to the text first.
    for (buffer::Replacement& r : plan.edits) {
        r.start = buffer.clip(r.start);
        r.end = std::max(buffer.clip(r.end), r.start);
    }

    // 1. Order: indices sorted stably by (start, end); the edits stay where they are.
    std::vector<size_t> order(plan.edits.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    sort::sort_by_key(order, [&](size_t i) { return std::make_tuple(plan.edits[i].start, plan.edits[i].end); });

    // 2. Merge, remembering where each plan edit's text lands inside its merged edit. Texts are
    // normalised here, as the buffer would, so that the lengths the selections are mapped with are
    // the lengths that go in.
    std::vector<CommitMerged> merged;
    merged.reserve(order.size());
    std::vector<std::pair<size_t, uint64_t>> placed(plan.edits.size());
    std::string storage;
    for (const size_t index : order) {
        buffer::Replacement& p = plan.edits[index];
        const std::string_view clean = buffer::normalize(p.text, storage);
        if (!merged.empty()) {
            CommitMerged& q = merged.back();
            if (p.start == q.start && p.end == q.end && clean == q.text) {
                placed[index] = {merged.size() - 1, 0};
                continue;
            }
            if (p.start < q.end || (p.start == q.start && q.insertion())) {
                placed[index] = {merged.size() - 1, q.text.size()};
                q.text.append(clean);
                q.end = std::max(q.end, p.end);
                continue;
            }
        }
        placed[index] = {merged.size(), 0};
        merged.push_back(CommitMerged{p.start, p.end, clean.data() == p.text.data() ? std::move(p.text) : std::string(clean), 0});
    }

    // 3. New starts and the new length.
    int64_t delta = 0;
    for (CommitMerged& m : merged) {
        m.new_start = uint64_t(int64_t(m.start) + delta);
        delta += int64_t(m.text.size()) - int64_t(m.end - m.start);
    }
    const uint64_t new_len = uint64_t(int64_t(old_len) + delta);

    // 4. The resulting selections.
    const auto map = [&](const Anchor& a) -> uint64_t {
        uint64_t at = 0;
        if (a.kind == Anchor::InEdit) {
            if (a.edit >= placed.size()) return new_len;
            const auto [m, t] = placed[a.edit];
            at = merged[m].new_start + t + a.offset;
        } else {
            at = commit_map_old(merged, a.offset, a.after);
        }
        return std::min(at, new_len);
    };
    Selections next;
    next.list.reserve(plan.follows.size());
    for (const auto& [anchor, head] : plan.follows) next.list.push_back(Selection{std::nullopt, map(anchor), map(head)});
    next.primary = plan.primary;
    next.normalize();

    // 5. Edits that do nothing go.
    std::erase_if(merged, [](const CommitMerged& m) { return m.start >= m.end && m.text.empty(); });

    // 6. Nothing to apply: only the selections may change.
    if (merged.empty() || options.read_only) return replace_selections(std::move(next));
    if (new_len > buffer::MAX_TEXT_BYTES) {
        kiv_core::log::warn(COMMANDS_LOG, "a command was refused: the text would grow to {} bytes, at most {}", new_len,
                            buffer::MAX_TEXT_BYTES);
        return Outcome{};
    }

    // 7. Apply as one step.
    std::vector<buffer::Replacement> edits;
    edits.reserve(merged.size());
    for (CommitMerged& m : merged) edits.push_back(buffer::Replacement{m.start, m.end, std::move(m.text)});
    const Selections before = selections;
    std::vector<buffer::Change> changes = buffer.edit(edits, before, next, kind);
    selections = std::move(next);
    if (!changes.empty()) return Outcome{Outcome::Edited, std::move(changes)};
    return Outcome{selections == before ? Outcome::Unchanged : Outcome::Moved, {}};
}

Outcome Editing::replace_selections(Selections next) {
    if (next == selections) return Outcome{};
    selections = std::move(next);
    return Outcome{Outcome::Moved, {}};
}

Outcome Editing::set_selections(std::vector<Selection> list) {
    Selections next{std::move(list), 0};
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::replace(std::vector<buffer::Replacement> edits) {
    if (options.read_only) return Outcome{};
    Plan plan;
    plan.edits.reserve(edits.size());
    for (buffer::Replacement& e : edits) {
        const uint64_t start = buffer.clip(e.start);
        const uint64_t end = buffer.clip(e.end);
        plan.edits.push_back(buffer::Replacement{start, std::max(start, end), normalize(e.text)});
    }
    plan.follows.reserve(selections.list.size());
    for (const Selection& s : selections.list) plan.follow(s.anchor, s.head);
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

std::vector<Block> Editing::blocks(const Buffer& buffer, const std::vector<Selection>& list) {
    std::vector<Block> out;
    for (const Selection& s : list) {
        const uint64_t lo = buffer.clip(s.start());
        const uint64_t hi = buffer.clip(s.end());
        const uint64_t first = buffer.line_of(lo);
        uint64_t last = buffer.line_of(hi);
        if (last > first && buffer.line_start(last) == hi) --last;
        if (!out.empty() && out.back().last_line + 1 >= first) {
            out.back().selections.push_back(s);
            out.back().last_line = std::max(out.back().last_line, last);
            continue;
        }
        out.push_back(Block{{s}, first, last});
    }
    return out;
}

std::pair<std::string, bool> Editing::copy(const Buffer& buffer, const Selections& selections) {
    const bool any_range = std::any_of(selections.list.begin(), selections.list.end(), [](const Selection& s) { return !s.empty(); });
    std::string out;
    if (any_range) {
        bool first = true;
        for (const Selection& s : selections.list) {
            if (s.empty()) continue;
            if (!first) out.push_back('\n');
            first = false;
            out += buffer.slice(s.start(), s.end());
        }
        return {std::move(out), false};
    }
    for (const Block& b : blocks(buffer, selections.list)) {
        out += buffer.slice(buffer.line_start(b.first_line), buffer.line_end(b.last_line));
        out.push_back('\n');
    }
    return {std::move(out), true};
}

}  // namespace kiv_base::editor::commands
