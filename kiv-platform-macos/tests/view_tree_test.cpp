#include "kiv-platform-macos/view/native_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <unordered_set>
#include <vector>

namespace kiv_platform_macos::view {
namespace {

using kiv_host::layer::Layer;

// The layers of `holder`'s subviews in the order its layer holds them, its other sublayers left out.
std::vector<const Layer*> subview_layers(const NativeView& holder) {
    std::unordered_set<const Layer*> of_subviews;
    for (const auto& sub : holder.subviews()) of_subviews.insert(sub->layer().get());
    std::vector<const Layer*> out;
    for (const auto& layer : holder.layer()->sublayers())
        if (of_subviews.count(layer.get())) out.push_back(layer.get());
    return out;
}

// Views placed below a sibling at the front, next to the one placed before, at the end, anywhere,
// moved between two holders and taken out, with sublayers of the holders' own among the views'
// layers: each holder's subviews follow the order of the edits, and its layer holds their layers in
// the same order, beside its own sublayers.
TEST(ViewTree, SubviewsAndTheirLayersFollowEveryRunOfEdits) {
    std::vector<std::shared_ptr<NativeView>> holders = {std::make_shared<NativeView>(ViewClass::Node),
                                                        std::make_shared<NativeView>(ViewClass::Node)};
    std::vector<std::shared_ptr<Layer>> own;
    for (auto& holder : holders)
        for (int i = 0; i < 2; ++i) {
            own.push_back(Layer::create());
            holder->layer()->add_sublayer(own.back());
        }
    std::vector<std::vector<NativeView*>> model(holders.size());
    std::vector<std::shared_ptr<NativeView>> views;
    uint32_t state = 99;
    auto next_random = [&](size_t below) {
        state = state * 1103515245u + 12345u;
        return size_t(state >> 8) % below;
    };
    std::vector<size_t> last(holders.size(), 0);
    for (int step = 0; step < 4000; ++step) {
        const size_t h = next_random(holders.size());
        auto& into = model[h];
        const size_t action = next_random(10);
        if (action == 0 && !into.empty()) {
            NativeView* gone = into[next_random(into.size())];
            gone->remove_from_superview();
            into.erase(std::find(into.begin(), into.end(), gone));
            continue;
        }
        std::shared_ptr<NativeView> view;
        if (action < 3 && !views.empty()) {
            view = views[next_random(views.size())];  // a move, within the holder or from the other
        } else {
            view = std::make_shared<NativeView>(ViewClass::Node);
            views.push_back(view);
        }
        for (auto& list : model) list.erase(std::remove(list.begin(), list.end(), view.get()), list.end());
        // At the front, next to the last place, at the end or anywhere.
        size_t at = into.size();
        switch (next_random(4)) {
            case 0: at = 0; break;
            case 1: at = std::min(into.size(), last[h] + next_random(2)); break;
            case 2: break;
            default: at = next_random(into.size() + 1); break;
        }
        last[h] = at;
        if (at == into.size())
            holders[h]->add_subview(view);
        else
            holders[h]->add_subview_below(view, into[at]);
        into.insert(into.begin() + std::ptrdiff_t(at), view.get());
        if (step % 40 != 0) continue;
        for (size_t k = 0; k < holders.size(); ++k) {
            std::vector<NativeView*> shown;
            std::vector<const Layer*> layers;
            for (const auto& sub : holders[k]->subviews()) {
                shown.push_back(sub.get());
                layers.push_back(sub->layer().get());
                ASSERT_EQ(sub->superview(), holders[k].get());
            }
            ASSERT_EQ(shown, model[k]) << "holder " << k << " after step " << step;
            ASSERT_EQ(subview_layers(*holders[k]), layers) << "holder " << k << " after step " << step;
            ASSERT_EQ(holders[k]->layer()->sublayers().size(), model[k].size() + 2) << "its own layers stay";
        }
    }
}

}  // namespace
}  // namespace kiv_platform_macos::view
