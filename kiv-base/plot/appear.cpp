#include "kiv-base/plot/appear.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <bit>
#include <functional>
#include <string_view>

namespace kiv_base::plot::appear {

namespace reactive = kiv_core::element::reactive;
namespace aops = kiv_core::animation::ops;

bool AppearKey::operator==(const AppearKey& o) const {
    if (key.index() != o.key.index()) return false;
    if (const auto* n = std::get_if<double>(&key)) return *n == std::get<double>(o.key);
    return std::get<SharedString>(key) == std::get<SharedString>(o.key);
}

Seen Seen::of(const AppearKey& key) {
    if (const auto* n = std::get_if<double>(&key.key)) {
        const double v = *n == 0.0 ? 0.0 : *n;
        return Seen{std::bit_cast<uint64_t>(v)};
    }
    return Seen{std::get<SharedString>(key.key)};
}

size_t SeenHash::operator()(const Seen& s) const {
    if (const auto* bits = std::get_if<uint64_t>(&s.key)) return std::hash<uint64_t>{}(*bits);
    return std::hash<std::string_view>{}(std::string_view(std::get<SharedString>(s.key))) ^
           0x9e3779b97f4a7c15ull;
}

AppearScope AppearScope::make() {
    return AppearScope{std::make_shared<std::unordered_set<Seen, SeenHash>>(),
                       std::make_shared<std::unordered_map<Seen, Seen, SeenHash>>(),
                       reactive::Signal<uint64_t>::new_(0)};
}

AppearMemory::AppearMemory()
    : m_scope(reactive::use_context<AppearScope>()),
      m_last(reactive::stored<std::optional<Seen>>(std::nullopt)) {}

bool AppearMemory::finished(const AppearKey& key) const {
    if (!m_scope) return false;
    (void)m_scope->epoch.get();
    const Seen seen = Seen::of(key);
    if (m_scope->seen->contains(seen)) {
        m_last.replace(seen);
        return true;
    }
    const std::optional<Seen> last = m_last.get();
    if (last && !(*last == seen)) (*m_scope->replaced)[seen] = *last;
    return false;
}

void AppearMemory::finish(const AppearKey& key) const {
    if (!m_scope) return;
    const Seen seen = Seen::of(key);
    std::optional<Seen> replaced;
    if (auto it = m_scope->replaced->find(seen); it != m_scope->replaced->end()) {
        replaced = it->second;
        m_scope->replaced->erase(it);
    }
    const std::optional<Seen> previous = m_last.replace(seen);
    for (const std::optional<Seen>& gone : {replaced, previous})
        if (gone && !(*gone == seen)) m_scope->seen->erase(*gone);
    m_scope->seen->insert(seen);
}

StaggerWindow stagger_window(uint32_t index, uint32_t count, float stagger) {
    if (count < 2) return {};
    // NaN clamps to 0 as a stagger below 0 does.
    const float s = stagger > 0.0f ? std::min(stagger, 0.95f) : 0.0f;
    const uint32_t k = std::min(index, count - 1);
    const float start = s * static_cast<float>(k) / static_cast<float>(count - 1);
    return {start, start + (1.0f - s)};
}

Appear Appear::make() {
    return Appear{reactive::Signal<aops::Easing>::new_(aops::easing::Linear{}),
                  kiv_core::element::ambient::animated_value(1.0f)};
}

kiv_core::element::animated::AnimatedNode Appear::staggered(uint32_t index, uint32_t count,
                                                            float stagger) const {
    const StaggerWindow w = stagger_window(index, count, stagger);
    const float input[] = {w.start, w.end};
    kiv_core::element::animated::Interpolation settings;
    settings.easing = easing.get();
    return progress.interpolate_with(input, std::vector<float>{0.0f, 1.0f}, settings);
}

}  // namespace kiv_base::plot::appear
