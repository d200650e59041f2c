// Numbers a script passes at the edges of what they mean, on the application stage: dock ids that a
// script number cannot hold exactly get fresh ones while the layout stays (and one that reads as
// 2^64 refuses it, naming the id), and data tables given font sizes past any sense lay out finite
// frames (the infinities and NaN reach a prop as null, refused; 1e38 and -5 reach it as numbers).

#include "kiv-core/element/component/root.h"
#include "kiv-platform-macos/testing/app_stage.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json.h"
#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::script_number_bounds_test {
namespace {

using kiv_platform_macos::testing::AppStage;

constexpr std::string_view NUMBER_BOUNDS_BUNDLE = R"js(
import { element, append, prop } from "kiv:rt";
import { mount } from "kiv";
import { DockArea, DataTable } from "kiv/base";

let dock;
function area(child) {
  const view = element("view");
  prop(view, "style", { height: 60, display: "grid", gridTemplateColumns: "1fr", gridTemplateRows: "1fr" });
  append(view, child);
  return view;
}
function Page() {
  const page = element("view");
  prop(page, "style", { flexGrow: 1, flexDirection: "column", backgroundColor: "#ffffff" });
  append(page, area(DockArea({
    ref: (a) => { dock = a; },
    defaultLayout: { center: { type: "split", id: 1, axis: "horizontal", children: [
      { type: "tabs", id: 2 ** 53, panels: ["a"] },
      { type: "tabs", id: 2 ** 53 + 2, panels: ["b"] },
      { type: "tabs", id: 7, panels: ["c"] }] } },
  })));
  append(page, area(DockArea({
    defaultLayout: { center: { type: "tabs", id: 18446744073709551615, panels: ["d"] } },
  })));
  for (const size of [1e38, Infinity, -Infinity, -5, NaN]) {
    append(page, DataTable({
      style: { height: 64 },
      columns: [{ key: "n", title: "Size " + size, width: 120 }],
      data: [{ n: 1 }, { n: 2 }],
      rowHeader: true,
      fontSize: size,
    }));
  }
  return page;
}
mount(Page);
setTimeout(async () => {
  const layout = await dock.layout();
  log("ids", JSON.stringify(layout.center.children.map((c) => c.id)));
  log("done");
}, 0);
)js";

TEST(ScriptNumberBounds, DockIdsPastExactScriptNumbersAndFontSizesPastSense) {
    namespace services = kiv_platform_macos::testing::services;
    services::AppDir dir;
    kiv_core::log::Capture capture;
    auto options = services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(NUMBER_BOUNDS_BUNDLE), dir,
                                        std::nullopt);
    options.width = 480;
    options.height = 520;
    AppStage stage(kiv_core::element::component::Root{}, std::move(options));
    ASSERT_TRUE(stage.started()) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "done")) << services::console_text(capture);
    ASSERT_TRUE(stage.settle());

    // 2^53 and 2^53 + 2 get fresh ids below 2^53; 7 stays.
    std::string ids;
    for (const std::string& line : services::console_lines(capture))
        if (line.starts_with("ids ")) ids = line.substr(4);
    ASSERT_FALSE(ids.empty()) << services::console_text(capture);
    std::vector<double> numbers;
    for (const auto& n : kiv_core::element::Json::parse(ids)) numbers.push_back(n.get<double>());
    ASSERT_EQ(numbers.size(), 3u) << ids;
    EXPECT_LT(numbers[0], 9007199254740992.0) << ids;
    EXPECT_LT(numbers[1], 9007199254740992.0) << ids;
    EXPECT_NE(numbers[0], numbers[1]) << ids;
    EXPECT_EQ(numbers[2], 7) << ids;
    // 18446744073709551615 is the script number 2^64: no u64, and the second area says why.
    std::string all;
    for (const auto& line : capture.lines()) all += line.target + ": " + line.message + "\n";
    EXPECT_NE(all.find("DockArea.defaultLayout: `center`: `id`: expected an integer that fits u64, got "
                       "18446744073709551616"),
              std::string::npos)
        << all;
    // Of the font sizes only 1e38 and -5 reach the table as numbers: the infinities and NaN arrive
    // as null and are refused, keeping the default.
    size_t refused = 0;
    for (const auto& line : capture.lines())
        if (line.message == "DataTable.fontSize: expected a number, got null") ++refused;
    EXPECT_EQ(refused, 3u) << all;

    // Every table's frames are finite and near the window, whatever its font size.
    for (const auto& v : stage.mounted()) {
        const auto& f = v.frame;
        for (const double n : {double(f.x), double(f.y), double(f.width), double(f.height)})
            EXPECT_TRUE(std::isfinite(n) && std::fabs(n) < 100'000) << v.id << " \"" << v.text << "\" " << f.x << ","
                                                                     << f.y << " " << f.width << "x" << f.height;
    }
    // The sizes held at 1 point or at the default still show their titles (at 512 points the row
    // numbers may take the whole width).
    const auto views = stage.mounted();
    for (const char* title : {"Size -Infinity", "Size -5", "Size NaN"})
        EXPECT_TRUE(std::any_of(views.begin(), views.end(), [&](const auto& v) { return v.text == title; }))
            << title << "\n" << stage.listing();
}

}  // namespace
}  // namespace kiv_base::script_number_bounds_test
