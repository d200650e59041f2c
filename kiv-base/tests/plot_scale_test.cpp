// The plot's scale descriptions (every decoder, its field order and its messages), the axis maps
// built from them, the ordinal and colour lookups and the alignment of two value axes' ticks.

#include "kiv-base/plot/axis/scale.h"
#include "kiv-base/plot/plot.h"
#include "kiv-base/plot/values.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/json_host.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kiv_base::plot {
namespace {

using kiv_core::element::Json;
using kiv_core::element::json_host::from_json;
using scale::AxisMap;
using scale::ColorScale;
using scale::Domain;
using scale::Hsla;

constexpr double PLOT_INF = std::numeric_limits<double>::infinity();
constexpr double PLOT_NAN = std::numeric_limits<double>::quiet_NaN();

template <class T>
std::string plot_scale_error(const char* json) {
    auto decoded = from_json<T>(Json::parse(json));
    return decoded ? std::string("ok") : decoded.error().message();
}

std::string plot_scale_describe(const scale::Scale& s) {
    if (const auto* p = std::get_if<scale::PointScale>(&s.kind)) return fmt::format("point r={}", p->reverse);
    if (const auto* l = std::get_if<scale::LinearScale>(&s.kind)) {
        if (!l->domain) return fmt::format("linear - r={}", l->reverse);
        return fmt::format("linear {},{} r={}", l->domain->first, l->domain->second, l->reverse);
    }
    const auto& b = std::get<scale::BandScale>(s.kind);
    std::string names = "-";
    if (b.domain) {
        names.clear();
        for (const auto& n : *b.domain) names += n.str() + ";";
    }
    return fmt::format("band {} pi={} po={} max={} count={} gp={} r={}", names, b.padding_inner,
                       b.padding_outer, b.max_band_width ? fmt::format("{}", *b.max_band_width) : "-",
                       b.band_count ? fmt::format("{}", *b.band_count) : "-", b.group_padding, b.reverse);
}

std::string plot_scale_outcome(const char* json) {
    auto decoded = from_json<scale::Scale>(Json::parse(json));
    return decoded ? plot_scale_describe(*decoded) : decoded.error().message();
}

TEST(PlotScaleDecode, ValueScaleTakesOnlyTheTwoExactNames) {
    EXPECT_EQ(from_json<ValueScale>(Json::parse(R"("y")")).value(), ValueScale::Y);
    EXPECT_EQ(from_json<ValueScale>(Json::parse(R"("y2")")).value(), ValueScale::Y2);
    for (const char* bad : {R"("Y")", R"(" y")", "1", "null", R"("y3")"})
        EXPECT_EQ(plot_scale_error<ValueScale>(bad),
                  fmt::format(R"(expected one of "y" | "y2", got {})", bad))
            << bad;
    EXPECT_EQ(axis_of(ValueScale::Y2), Axis::Y2);
}

TEST(PlotScaleDecode, PositionScalesInTheirFieldOrder) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {R"({"type":"point"})", "point r=false"},
        {R"({"type":"point","reverse":true,"domain":"ignored"})", "point r=true"},
        {R"({"type":"linear"})", "linear - r=false"},
        {R"({"type":"linear","domain":[10,0],"reverse":null})", "linear 10,0 r=false"},
        {R"({"type":"linear","domain":[3,3]})", "linear 3,3 r=false"},
        {R"({"type":"linear","reverse":"yes"})", R"(expected `reverse`: a boolean, got "yes")"},
        // The reverse check comes before the type is looked at.
        {R"({"type":"log","reverse":1})", "expected `reverse`: a boolean, got 1"},
        {R"("linear")",
         R"(expected `{ type: "point" }`, `{ type: "linear" }` or `{ type: "band" }`, got "linear")"},
        {R"({"type":"Linear"})",
         R"(expected `{ type: "point" }`, `{ type: "linear" }` or `{ type: "band" }`, got {"type":"Linear"})"},
        {R"({"reverse":true})",
         R"(expected `{ type: "point" }`, `{ type: "linear" }` or `{ type: "band" }`, got {"reverse":true})"},
        {R"({"type":"linear","domain":[0,1,2]})", "`domain`: two finite numbers, `[min, max]`"},
        {R"({"type":"linear","domain":[1]})", "`domain`: two finite numbers, `[min, max]`"},
        {R"({"type":"linear","domain":[0,null]})", "[1]: expected a number, got null"},
        {R"({"type":"linear","domain":"0..1"})", R"(expected an array, got "0..1")"},
        {R"({"type":"band","domain":["a","b","a"]})", "band a;b; pi=0 po=0 max=- count=- gp=0 r=false"},
        {R"({"type":"band","paddingInner":2,"paddingOuter":2,"groupPadding":1.5})",
         "band - pi=1 po=2 max=- count=- gp=1 r=false"},
        {R"({"type":"band","bandCount":3.9,"maxBandWidth":24,"reverse":true})",
         "band - pi=0 po=0 max=24 count=3 gp=0 r=true"},
        {R"({"type":"band","bandCount":1e12})", "band - pi=0 po=0 max=- count=4294967295 gp=0 r=false"},
        {R"({"type":"band","paddingInner":-0.1})",
         "expected `paddingInner`: a number of 0 or more, got -0.1"},
        {R"({"type":"band","paddingOuter":"1"})",
         R"(expected `paddingOuter`: a number of 0 or more, got "1")"},
        {R"({"type":"band","bandCount":-1})", "expected `bandCount`: a number of 0 or more, got -1"},
        {R"({"type":"band","domain":["a",2]})", "[1]: expected a string, got 2"},
        // The domain is read before the paddings: its error wins.
        {R"({"type":"band","domain":[1],"paddingInner":-1})", "[0]: expected a string, got 1"},
    };
    for (const auto& [json, outcome] : rows) EXPECT_EQ(plot_scale_outcome(json), outcome) << json;
}

TEST(PlotScaleDecode, TheSecondaryAxisTakesOnlyALinearScale) {
    auto linear =
        from_json<scale::LinearScale>(Json::parse(R"({"type":"linear","domain":[5,-5],"reverse":true})"));
    ASSERT_TRUE(linear);
    EXPECT_EQ(*linear, (scale::LinearScale{Domain{5, -5}, true}));
    EXPECT_EQ(plot_scale_error<scale::LinearScale>(R"({"type":"band"})"),
              R"(a linear scale, `{ type: "linear", domain?, reverse? }`)");
    EXPECT_EQ(plot_scale_error<scale::LinearScale>(R"({"type":"linear","reverse":0})"),
              "expected `reverse`: a boolean, got 0");
    EXPECT_NE(scale::LinearScale{}, (scale::LinearScale{Domain{0, 1}, false}));
}

TEST(PlotScaleDecode, ColorScalesInTheirFieldOrder) {
    const std::vector<std::pair<const char*, std::string>> rows = {
        {R"({"type":"ordinal","range":["red"]})", "ok"},
        {R"({"type":"ordinal"})", "expected an array, got undefined"},
        {R"({"type":"ordinal","range":["red","nope"]})", R"([1]: expected a color, got "nope")"},
        {R"({"type":"ordinal","range":[],"unknown":5})", "expected a color, got 5"},
        {R"({"type":"ordinal","domain":"a","range":[]})", R"(expected an array, got "a")"},
        {R"({"type":"rainbow"})",
         R"(expected `{ type: "ordinal" }`, `{ type: "sequential" }` or `{ type: "diverging" }`, got {"type":"rainbow"})"},
        {R"({"type":"sequential","range":["#000","#fff"],"pivot":"ignored"})", "ok"},
        {R"({"type":"sequential","domain":[1,2,3],"range":[]})",
         "`domain`: two finite numbers, `[min, max]`"},
        {R"({"type":"diverging","range":["#000"],"pivot":"0"})",
         R"(expected `pivot`: a finite number, got "0")"},
        // The pivot is read last: a bad range is reported first.
        {R"({"type":"diverging","range":"x","pivot":"0"})", R"(expected an array, got "x")"},
        {R"({"type":"diverging","range":[],"unknown":"bad","pivot":"0"})", R"(expected a color, got "bad")"},
    };
    for (const auto& [json, outcome] : rows) EXPECT_EQ(plot_scale_error<ColorScale>(json), outcome) << json;
    EXPECT_EQ(plot_scale_error<scale::OrdinalScale>(R"({"type":"sequential","range":[]})"),
              R"(expected `{ type: "ordinal", range }`, got {"type":"sequential","range":[]})");
    // Scripts can give infinities, which no JSON text holds.
    Json infinite = Json::parse(R"({"type":"diverging","range":[]})");
    infinite["domain"] = Json::array({0.0, PLOT_INF});
    EXPECT_EQ(from_json<ColorScale>(infinite).error().message(),
              "`domain`: two finite numbers, `[min, max]`");
    infinite = Json::parse(R"({"type":"linear"})");
    infinite["domain"] = Json::array({-PLOT_INF, 1.0});
    EXPECT_EQ(from_json<scale::Scale>(infinite).error().message(),
              "`domain`: two finite numbers, `[min, max]`");

    auto seq = from_json<ColorScale>(Json::parse(R"({"type":"sequential","domain":[5,1],"range":["red"]})"));
    ASSERT_TRUE(seq);
    EXPECT_EQ(std::get<scale::SequentialScale>(seq->kind).domain, (Domain{1, 5}));
    auto ord =
        from_json<ColorScale>(Json::parse(R"({"type":"ordinal","domain":["a","b","a"],"range":["red"]})"));
    ASSERT_TRUE(ord);
    EXPECT_EQ(std::get<scale::OrdinalScale>(ord->kind).domain.size(), 3u) << "repeats are kept as given";
    auto div = from_json<ColorScale>(Json::parse(R"({"type":"diverging","range":["red"],"pivot":2.5})"));
    ASSERT_TRUE(div);
    EXPECT_EQ(std::get<scale::DivergingScale>(div->kind).pivot, 2.5);
}

// --- axis maps ---

std::optional<float> plot_tick(const AxisMap& map, double v) { return map.tick(v); }

TEST(PlotAxisMap, PointAndLinearPositions) {
    const AxisMap six{scale::PointMap{6, 0, 100}};
    const AxisMap one{scale::PointMap{1, 0, 100}};
    const AxisMap none{scale::PointMap{0, 0, 100}};
    const AxisMap lin{scale::Linear{std::nullopt, 0, 10, 300, 0}};
    const AxisMap flat{scale::Linear{std::nullopt, 4, 0, 0, 200}};
    struct Row {
        const AxisMap* map;
        double value;
        std::optional<float> at;
    };
    const Row rows[] = {
        {&six, 2.5, 50.0f},  {&six, 5, 100.0f},        {&six, -1, -20.0f},      {&one, 0, 50.0f},
        {&one, 7, 50.0f},    {&none, 0, std::nullopt}, {&lin, 5, 150.0f},       {&lin, 20, -300.0f},
        {&lin, -10, 600.0f}, {&flat, 4, 100.0f},       {&flat, -1e300, 100.0f},
    };
    for (const Row& r : rows) EXPECT_EQ(plot_tick(*r.map, r.value), r.at) << r.value;
    for (const AxisMap* m : {&six, &one, &lin, &flat})
        for (double bad : {PLOT_NAN, PLOT_INF, -PLOT_INF}) EXPECT_EQ(m->tick(bad), std::nullopt);
}

TEST(PlotAxisMap, BandCentresWithPaddingsAndReversal) {
    const auto band = [](size_t n, float width, float pi, float po, std::optional<float> max, bool reverse) {
        return AxisMap{scale::BandMap{max, n, 0, width, pi, po, 0, reverse}};
    };
    struct Row {
        AxisMap map;
        std::vector<float> centres;
    };
    const Row rows[] = {
        {band(4, 400, 0, 0, std::nullopt, false), {50, 150, 250, 350}},
        {band(4, 400, 0, 0, std::nullopt, true), {350, 250, 150, 50}},
        {band(4, 400, 0.2f, 0.1f, std::nullopt, false), {50, 150, 250, 350}},
        {band(4, 400, 0.2f, 0.1f, 20.0f, false), {50, 150, 250, 350}},
        // The denominator is held at 1: one band with full inner padding takes the whole width.
        {band(1, 300, 1, 0, std::nullopt, false), {150}},
        {band(3, 300, 0, 0.5f, std::nullopt, false), {75, 150, 225}},
    };
    for (const Row& r : rows)
        for (size_t i = 0; i < r.centres.size(); ++i) {
            auto at = r.map.tick(static_cast<double>(i));
            ASSERT_TRUE(at);
            EXPECT_FLOAT_EQ(*at, r.centres[i]) << i;
        }
    EXPECT_EQ(band(0, 400, 0, 0, std::nullopt, false).tick(0), std::nullopt);
}

TEST(PlotAxisMap, TicksBackwardAndBuilding) {
    const AxisMap lin{scale::Linear{std::nullopt, 0, 10, 0, 100}};
    const auto on_lin = lin.ticks(share(std::vector<double>{0, 5, PLOT_NAN}), 9);
    ASSERT_EQ(on_lin->size(), 3u);
    EXPECT_EQ((*on_lin)[0], 0.0f);
    EXPECT_EQ((*on_lin)[1], 50.0f);
    EXPECT_TRUE(std::isnan((*on_lin)[2]));
    EXPECT_EQ(lin.ticks(nullptr, 3)->size(), 3u) << "without values a linear map ticks the indices";
    EXPECT_EQ((*lin.ticks(nullptr, 3))[2], 20.0f);
    const AxisMap band{scale::BandMap{std::nullopt, 4, 0, 400, 0, 0, 0, false}};
    EXPECT_EQ(*band.ticks(share(std::vector<double>{7}), 4), (std::vector<float>{50, 150, 250, 350}));
    EXPECT_TRUE(AxisMap::point({}, 0, 0, 0).ticks(nullptr, 2)->at(0) !=
                AxisMap::point({}, 0, 0, 0).ticks(nullptr, 2)->at(0))
        << "no position is NaN";

    // A y map from the bottom (300) to the top (0) runs backward; reversed it does not.
    EXPECT_TRUE(AxisMap::linear({}, {0, 1}, 300, 0, std::nullopt).backward());
    EXPECT_FALSE(AxisMap::linear({std::nullopt, true}, {0, 1}, 300, 0, std::nullopt).backward());
    EXPECT_FALSE(AxisMap::point({}, 3, 0, 100).backward());
    EXPECT_TRUE(AxisMap::point({true}, 3, 0, 100).backward());
    EXPECT_FALSE((AxisMap{scale::PointMap{3, 0, std::numeric_limits<float>::quiet_NaN()}}).backward());
    scale::BandScale reversed;
    reversed.reverse = true;
    EXPECT_TRUE(AxisMap::band(reversed, 3, 400).backward());
    EXPECT_TRUE(AxisMap::band(reversed, 3, -400).backward());
    EXPECT_FALSE(AxisMap::band({}, 3, -400).backward());

    // Building: the scale's domain over the fallback, ends exchanged on reversal, band counts.
    EXPECT_EQ(AxisMap::linear({Domain{10, 0}, false}, {5, 6}, 0, 100, 2.0),
              (AxisMap{scale::Linear{2.0, 0, 10, 0, 100}}));
    EXPECT_EQ(AxisMap::linear({std::nullopt, true}, {5, 6}, 0, 100, std::nullopt),
              (AxisMap{scale::Linear{std::nullopt, 5, 1, 100, 0}}));
    scale::BandScale counted;
    counted.band_count = 6;
    counted.padding_inner = 0.25f;
    EXPECT_EQ(AxisMap::band(counted, 4, -200),
              (AxisMap{scale::BandMap{std::nullopt, 6, -200, 200, 0.25f, 0, 0, false}}));
    EXPECT_EQ(std::get<scale::BandMap>(AxisMap::band(counted, 9, 200).kind).count, 9u);
}

TEST(PlotAxisMap, ExtentAndCategories) {
    EXPECT_EQ(scale::extent(std::vector<double>{PLOT_NAN, 3, -1, PLOT_INF}), (Domain{-1, 3}));
    EXPECT_EQ(scale::extent(std::vector<double>{}), std::nullopt);
    EXPECT_EQ(scale::extent(std::vector<double>{PLOT_NAN, -PLOT_INF}), std::nullopt);
    scale::Extent chained;
    chained.add(std::vector<double>{2, 4});
    chained.add(std::vector<double>{PLOT_NAN});
    chained.add(-7);
    EXPECT_EQ(chained.result(), (Domain{-7, 4}));

    const auto names = [](std::vector<SharedString> in) {
        std::string out;
        const auto kept = scale::categories(in);
        for (const auto& n : *kept) out += n.str() + ",";
        return out;
    };
    EXPECT_EQ(names({"a", "b", "a", "c"}), "a,b,c,");
    EXPECT_EQ(names({}), "");
    // A long list goes the other way through the code: the same rule.
    std::vector<SharedString> many;
    for (int i = 0; i < 100; ++i) many.emplace_back(fmt::format("n{}", (i * 7) % 40));
    std::string expected;
    for (int i = 0; i < 40; ++i) expected += fmt::format("n{},", (i * 7) % 40);
    EXPECT_EQ(names(many), expected);
}

// --- colours ---

Hsla plot_color(const char* css) { return Hsla::from_str(css).value(); }

TEST(PlotColorScale, OrdinalNamesTakeTheRangeInOrderThenContinue) {
    scale::OrdinalScale s{
        {"a", "b", "a", "c"}, {plot_color("red"), plot_color("lime"), plot_color("blue")}, {}};
    std::vector<SharedString> extra;
    EXPECT_EQ(s.color(extra, "a"), plot_color("red"));
    EXPECT_EQ(s.color(extra, "b"), plot_color("lime"));
    EXPECT_EQ(s.color(extra, "c"), plot_color("blue")) << "the repeated a does not count";
    EXPECT_EQ(s.color(extra, "x"), plot_color("red"));
    EXPECT_EQ(s.color(extra, "y"), plot_color("lime"));
    EXPECT_EQ(s.color(extra, "x"), plot_color("red"));
    EXPECT_EQ(extra, (std::vector<SharedString>{"x", "y"}));
    EXPECT_EQ(s.color(extra, ""), std::nullopt);

    s.unknown = plot_color("gray");
    std::vector<SharedString> none;
    EXPECT_EQ(s.color(none, "z"), plot_color("gray"));
    EXPECT_TRUE(none.empty());
    s.range.clear();
    EXPECT_EQ(s.color(none, "a"), std::nullopt);
}

// The plot's colour cache gives every name the scale's colour, with one look-up a name: domain names
// (repeats skipped), the unknown colour, names placed beyond the domain in their order of arrival,
// forgotten when another scale comes.
TEST(PlotColorScale, ThePlotsCacheNamesAsTheScaleDoes) {
    scale::OrdinalScale s{{"a", "b", "a", "c"},
                          {plot_color("red"), plot_color("lime"), plot_color("blue"), plot_color("black")},
                          {}};
    std::vector<SharedString> names{"c", "x", "a", "", "y", "x", "b", "z"};
    for (int i = 0; i < 1'000; ++i) names.emplace_back(fmt::format("n{}", (i * 7) % 300));
    ColorCache cache;
    cache.use(s);
    std::vector<SharedString> extra;
    for (const SharedString& name : names)
        EXPECT_EQ(cache.color(name.view()), s.color(extra, name.view())) << name.view();
    EXPECT_EQ(cache.extra, extra);
    EXPECT_EQ(cache.extra.size(), 303u);

    cache.use(s);
    EXPECT_EQ(cache.extra.size(), 303u) << "the same scale keeps its names";
    scale::OrdinalScale other = s;
    other.unknown = plot_color("gray");
    cache.use(other);
    EXPECT_TRUE(cache.extra.empty());
    EXPECT_EQ(cache.color("x"), plot_color("gray"));
    EXPECT_EQ(cache.color("b"), plot_color("lime"));
    other.range.clear();
    cache.use(other);
    EXPECT_EQ(cache.color("a"), std::nullopt);
}

TEST(PlotColorScale, SequentialAndDivergingShadeInOklab) {
    const Hsla black = plot_color("black"), white = plot_color("white"), blue = plot_color("blue"),
               red = plot_color("red"), gray = plot_color("gray");
    const ColorScale seq{scale::SequentialScale{Domain{0, 10}, {black, white}, std::nullopt}};
    struct Row {
        const char* what;
        std::optional<Hsla> got, want;
    };
    const ColorScale div{scale::DivergingScale{Domain{-10, 40}, {blue, white, red}, 0, gray}};
    const ColorScale one{scale::SequentialScale{std::nullopt, {red}, gray}};
    const ColorScale empty{scale::SequentialScale{std::nullopt, {}, gray}};
    const ColorScale ordinal{scale::OrdinalScale{{}, {red}, {}}};
    const Row rows[] = {
        {"seq 5", seq.shade({0, 10}, 5), white.mix_oklab(black, 0.5f)},
        {"seq -3", seq.shade({0, 10}, -3), black},
        {"seq 13", seq.shade({0, 10}, 13), white},
        {"seq flat", seq.shade({3, 3}, 100), white.mix_oklab(black, 0.5f)},
        {"seq NaN", seq.shade({0, 10}, PLOT_NAN), std::nullopt},
        {"div -10", div.shade({-10, 40}, -10), blue},
        {"div 0", div.shade({-10, 40}, 0), white},
        {"div 40", div.shade({-10, 40}, 40), red},
        {"div 20", div.shade({-10, 40}, 20), red.mix_oklab(white, 0.5f)},
        {"div -10 of symmetric", div.shade({-40, 40}, -10), white.mix_oklab(blue, 0.75f)},
        {"div NaN", div.shade({-10, 40}, PLOT_NAN), gray},
        {"one colour", one.shade({0, 1}, 123), red},
        {"empty range", empty.shade({0, 1}, 0.5), std::nullopt},
        {"empty range NaN", empty.shade({0, 1}, PLOT_NAN), gray},
        {"ordinal", ordinal.shade({0, 1}, 0.5), std::nullopt},
    };
    for (const Row& r : rows) EXPECT_EQ(r.got, r.want) << r.what;
    // The quarter point between white and blue is neither end.
    EXPECT_NE(div.shade({-40, 40}, -10), white);
}

TEST(PlotColorScale, TheShadingDomainComesFromTheScaleOrTheData) {
    const std::optional<Domain> data = Domain{-10, 40};
    const auto of = [&](ColorScale s, std::optional<Domain> extent) {
        return scale::shade_domain(s, extent);
    };
    EXPECT_EQ(scale::shade_domain(std::nullopt, data), std::nullopt);
    EXPECT_EQ(of(ColorScale{scale::OrdinalScale{}}, data), std::nullopt);
    EXPECT_EQ(of(ColorScale{scale::SequentialScale{Domain{1, 2}, {}, {}}}, data), (Domain{1, 2}));
    EXPECT_EQ(of(ColorScale{scale::SequentialScale{}}, data), data);
    EXPECT_EQ(of(ColorScale{scale::SequentialScale{}}, std::nullopt), std::nullopt);
    EXPECT_EQ(of(ColorScale{scale::DivergingScale{Domain{0, 5}, {}, 9, {}}}, data), (Domain{0, 5}));
    EXPECT_EQ(of(ColorScale{scale::DivergingScale{std::nullopt, {}, 0, {}}}, data), (Domain{-40, 40}));
    EXPECT_EQ(of(ColorScale{scale::DivergingScale{std::nullopt, {}, 10, {}}}, data), (Domain{-20, 40}));
    EXPECT_EQ(of(ColorScale{scale::DivergingScale{}}, std::nullopt), std::nullopt);
}

// --- tick alignment ---

std::string plot_steps_text(double lo, double hi, size_t n) {
    std::string out;
    for (const auto& c : scale::steps(lo, hi, n)) out += fmt::format("{}:{}..{} ", c.step, c.first, c.last);
    return out;
}

TEST(PlotAlign, StepCandidates) {
    EXPECT_EQ(plot_steps_text(0, 1, 5),
              "0.2:0..5 0.5:0..2 1:0..1 2:0..1 5:0..1 10:0..1 20:0..1 50:0..1 100:0..1 200:0..1 500:0..1 ");
    // A bound on a tick up to rounding does not spill into another interval.
    // 0.3 / 0.1 is 2.9999999999999996 and 0.9 / 0.1 is 9.000000000000002.
    EXPECT_EQ(plot_steps_text(0.3, 0.9, 6).substr(0, 9), "0.1:3..9 ");
    EXPECT_EQ(plot_steps_text(5, 5, 3), "");
    EXPECT_EQ(plot_steps_text(0, PLOT_INF, 3), "");
}

std::string plot_align_text(Domain a, Domain b, size_t count) {
    auto r = scale::align(a, b, count);
    if (!r) return "none";
    return fmt::format("{}..{} by {} / {}..{} by {}", r->first.lo, r->first.hi, r->first.step, r->second.lo,
                       r->second.hi, r->second.step);
}

TEST(PlotAlign, PairsAreChosenByIntervalsAndScore) {
    const struct {
        Domain a, b;
        size_t count;
        const char* want;
    } rows[] = {
        {{0, 100}, {0, 1}, 5, "0..100 by 20 / 0..1 by 0.2"},
        {{-10, 30}, {0, 5}, 5, "-10..30 by 10 / -2..6 by 2"},
        {{10, 20}, {200, 260}, 5, "10..25 by 5 / 200..260 by 20"},
        {{0, 100}, {0, 1}, 1, "0..100 by 100 / 0..1 by 1"},
        {{0, 100}, {0, 1}, 0, "0..100 by 100 / 0..1 by 1"},
        {{1, 1}, {0, 1}, 5, "none"},
        {{0, 1}, {PLOT_NAN, 1}, 5, "none"},
        {{0, PLOT_INF}, {0, 1}, 5, "none"},
        {{2, 1}, {0, 1}, 5, "none"},
    };
    for (const auto& r : rows) EXPECT_EQ(plot_align_text(r.a, r.b, r.count), r.want) << r.want;
}

// Near the largest doubles both bounds of a pair can be finite while the span between them is not:
// such pairs are passed over for ones whose span a scale can map.
TEST(PlotAlign, NoPairSpansMoreThanADouble) {
    const struct {
        Domain a, b;
        size_t count;
    } rows[] = {
        {{-1.6306809800585323e211, 1.00001037676256e308}, {-1.2622027740669203e109, 1e-9}, 6},
        {{-1e308, 1e308}, {-1, 1}, 4},
        {{-1.7e308, 1.7e308}, {-5, 5}, 12},
    };
    for (const auto& r : rows) {
        const auto aligned = scale::align(r.a, r.b, r.count);
        if (!aligned) continue;
        for (const scale::Aligned& x : {aligned->first, aligned->second}) {
            EXPECT_TRUE(std::isfinite(x.hi - x.lo)) << x.lo << ".." << x.hi;
            EXPECT_LE((x.hi - x.lo) / x.step, double(r.count) + 0.5) << x.lo << ".." << x.hi;
        }
    }
}

TEST(PlotAlign, WideningKeepsAZeroEndAndTicksAreWholeMultiples) {
    // (0, 7) starts at index 0: it only grows upward; (-7, 0) ends at 0: it only grows downward.
    auto up = scale::align({0.5, 7}, {101, 190}, 5);
    ASSERT_TRUE(up);
    EXPECT_EQ(up->first.lo, 0);
    auto down = scale::align({-7, -0.5}, {101, 190}, 5);
    ASSERT_TRUE(down);
    EXPECT_EQ(down->first.hi, 0);
    for (const auto& r : {*up, *down})
        for (const scale::Aligned& a : {r.first, r.second}) {
            EXPECT_EQ(std::round(a.lo / a.step) * a.step, a.lo);
            EXPECT_EQ(std::round(a.hi / a.step) * a.step, a.hi);
            EXPECT_NEAR((r.first.hi - r.first.lo) / r.first.step, (r.second.hi - r.second.lo) / r.second.step,
                        1e-9);
        }
}

}  // namespace
}  // namespace kiv_base::plot
