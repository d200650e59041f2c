// The explicit grid: track templates with their repetitions expanded and their lines named
// (CSS Grid Layout sections 7.2 and 7.3).
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/compute/grid_p.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace kiv_layout::detail {

namespace {

// The size a track takes for counting auto repetitions: its fixed maximum, else its fixed minimum.
OptF fixed_size(const TrackSize& t, OptF basis) {
    switch (t.max.kind) {
    case MaxTrackKind::Points: return t.max.value;
    case MaxTrackKind::Percent:
        if (basis) return t.max.value * *basis;
        break;
    default: break;
    }
    switch (t.min.kind) {
    case MinTrackKind::Points: return t.min.value;
    case MinTrackKind::Percent:
        if (basis) return t.min.value * *basis;
        break;
    default: break;
    }
    return std::nullopt;
}

void check_track_count(long long count) {
    if (count > MAX_GRID_TRACKS)
        throw LayoutError("A grid template expands to " + std::to_string(count) + " tracks; the limit is " +
                          std::to_string(MAX_GRID_TRACKS) + ".");
}

}  // namespace

ExplicitAxis expand_template(const GridTemplate& tmpl, OptF size, OptF min_size, OptF max_size, float gap) {
    ExplicitAxis axis;
    // How many times the auto repetition (at most one is meaningful) repeats.
    long long auto_count = 1;
    const GridRepeat* auto_repeat = nullptr;
    long long fixed_tracks = 0;
    for (const auto& c : tmpl.tracks) {
        if (!c.is_repeat)
            ++fixed_tracks;
        else if (c.repeat.kind == RepeatKind::Count)
            fixed_tracks += static_cast<long long>(c.repeat.count) * c.repeat.tracks.size();
        else if (!auto_repeat)
            auto_repeat = &c.repeat;
    }
    check_track_count(fixed_tracks);
    if (auto_repeat && !auto_repeat->tracks.empty()) {
        OptF room = size ? size : (max_size ? max_size : min_size);
        OptF basis = size ? size : max_size;
        if (room) {
            float used = 0;
            bool all_fixed = true;
            for (const auto& c : tmpl.tracks) {
                if (c.is_repeat && c.repeat.kind != RepeatKind::Count) continue;
                const std::vector<TrackSize> single{c.track};
                const auto& list = c.is_repeat ? c.repeat.tracks : single;
                long long times = c.is_repeat ? c.repeat.count : 1;
                for (const auto& t : list) {
                    OptF f = fixed_size(t, basis);
                    if (!f) f = 0.0f;
                    used += *f * static_cast<float>(times);
                }
            }
            float per = 0;
            for (const auto& t : auto_repeat->tracks) {
                OptF f = fixed_size(t, basis);
                if (!f) all_fixed = false;
                per += std::max(0.0f, f.value_or(0.0f));
            }
            float n = static_cast<float>(auto_repeat->tracks.size());
            float fixed_gaps = fixed_tracks > 0 ? gap * static_cast<float>(fixed_tracks) : 0.0f;
            float step = per + gap * n;
            if (all_fixed && step > 0) {
                float free = *room - used - fixed_gaps + gap;
                if (size || max_size) {
                    auto_count = static_cast<long long>(std::floor(free / step + 1e-4f));
                } else {
                    // Only a minimum: the smallest count that reaches it.
                    auto_count = static_cast<long long>(std::ceil(free / step - 1e-4f));
                }
                auto_count = std::max<long long>(1, auto_count);
            }
        }
        check_track_count(fixed_tracks + auto_count * static_cast<long long>(auto_repeat->tracks.size()));
    }

    // Names per explicit line, collected while expanding.
    auto name_line = [&](const LineNames& names, int line) {
        for (const auto& n : names) axis.names[n].push_back(line);
    };
    auto group = [](const std::vector<LineNames>& groups, std::size_t i) -> const LineNames* {
        return i < groups.size() ? &groups[i] : nullptr;
    };
    int line = 1;
    if (auto g = group(tmpl.line_names, 0)) name_line(*g, line);
    for (std::size_t ci = 0; ci < tmpl.tracks.size(); ++ci) {
        const auto& c = tmpl.tracks[ci];
        if (!c.is_repeat) {
            axis.tracks.push_back(c.track);
            axis.auto_fit.push_back(false);
            ++line;
        } else {
            long long times = c.repeat.kind == RepeatKind::Count
                                  ? c.repeat.count
                                  : (&c.repeat == auto_repeat ? auto_count : 0);
            bool fit = c.repeat.kind == RepeatKind::AutoFit;
            for (long long r = 0; r < times; ++r) {
                if (auto g = group(c.repeat.line_names, 0)) name_line(*g, line);
                for (std::size_t ti = 0; ti < c.repeat.tracks.size(); ++ti) {
                    axis.tracks.push_back(c.repeat.tracks[ti]);
                    axis.auto_fit.push_back(fit);
                    ++line;
                    if (auto g = group(c.repeat.line_names, ti + 1)) name_line(*g, line);
                }
            }
        }
        if (auto g = group(tmpl.line_names, ci + 1)) name_line(*g, line);
    }
    for (auto& [name, lines] : axis.names) {
        std::sort(lines.begin(), lines.end());
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
    }
    return axis;
}

void add_area_names(const std::vector<GridTemplateArea>& areas, ExplicitAxis& rows, ExplicitAxis& columns) {
    for (const auto& a : areas) {
        auto add = [](ExplicitAxis& axis, const std::string& name, int line) {
            auto& v = axis.names[name];
            v.insert(std::upper_bound(v.begin(), v.end(), line), line);
            v.erase(std::unique(v.begin(), v.end()), v.end());
        };
        add(rows, a.name + "-start", a.row_start);
        add(rows, a.name + "-end", a.row_end);
        add(columns, a.name + "-start", a.column_start);
        add(columns, a.name + "-end", a.column_end);
    }
}

std::vector<GridTrack> build_tracks(const ExplicitAxis& axis, const std::vector<TrackSize>& auto_tracks,
                                    int offset, int count) {
    std::vector<GridTrack> tracks(static_cast<std::size_t>(count));
    int explicit_count = axis.count();
    int n_auto = static_cast<int>(auto_tracks.size());
    for (int i = 0; i < count; ++i) {
        int e = i - offset;
        TrackSize t = TrackSize::automatic();
        if (e >= 0 && e < explicit_count) {
            t = axis.tracks[static_cast<std::size_t>(e)];
        } else if (n_auto > 0) {
            // Implicit tracks repeat the auto track list forwards after the explicit grid and
            // backwards before it.
            int k = e >= explicit_count ? (e - explicit_count) % n_auto : ((e % n_auto) + n_auto) % n_auto;
            t = auto_tracks[static_cast<std::size_t>(k)];
        }
        tracks[static_cast<std::size_t>(i)].sizing = t;
    }
    return tracks;
}

}  // namespace kiv_layout::detail
