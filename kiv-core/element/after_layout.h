#pragma once
// Work a component holds back until the layout reports of the current pass have all been heard.
// A layout listener that reacts to each report alone sees the pass half done (one view moved, its
// neighbour not yet); it can queue this action instead, and the engine runs the work once, after
// it delivered the pass's reports and before it commits again.

#include <functional>

namespace kiv_core::element::ambient::action {

struct AfterLayoutReports {
    std::function<void()> run;
};

}  // namespace kiv_core::element::ambient::action
