#include "kiv-base/kit/keys/keys.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"

#include <utility>

namespace kiv_base::keys {

std::string directed(std::string_view chord, bool rtl) {
    if (!rtl) return std::string(chord);
    const size_t plus = chord.rfind('+');
    const size_t start = plus == std::string_view::npos ? 0 : plus + 1;
    const std::string_view last = chord.substr(start);
    std::string out(chord.substr(0, start));
    if (last == "left")
        out += "right";
    else if (last == "right")
        out += "left";
    else
        out += last;
    return out;
}

namespace detail {

void bind_rows(std::function<bool()> enabled, When when, bool mirrored, std::vector<Row> rows,
               std::function<void(size_t)> handler) {
    namespace ambient = kiv_core::element::ambient;
    auto shared = std::make_shared<const std::function<void(size_t)>>(std::move(handler));
    kiv_core::element::reactive::create_effect(
        [enabled = std::move(enabled), when, mirrored, rows = std::move(rows), shared] {
            if (!enabled()) return;
            const bool rtl = mirrored && ambient::layout_rtl();
            for (size_t i = 0; i < rows.size(); ++i) {
                const ambient::KeyOptions options{when, rows[i].repeat, false};
                ambient::on_key_with(directed(rows[i].chord, rtl), options,
                                     [shared, i](std::string_view) { (*shared)(i); });
            }
        });
}

}  // namespace detail

void bind_while(Memo<bool> condition, std::span<const std::string_view> chords, std::function<void()> action) {
    std::vector<detail::Row> rows;
    rows.reserve(chords.size());
    for (std::string_view chord : chords) rows.push_back(detail::Row{std::string(chord), false});
    detail::bind_rows([condition] { return condition.get(); }, When::Auto, false, std::move(rows),
                      [action = std::move(action)](size_t) { action(); });
}

}  // namespace kiv_base::keys
