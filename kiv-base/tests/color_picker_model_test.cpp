// The colour model: derivation with hues and saturations carried over, the four spaces' triples
// kept as set, OKLCH gamut mapping that keeps the asked chroma, clamped channels, slider tracks;
// then the text forms, number rounding and the reading of typed text.

#include "kiv-base/color_picker/model.h"

#include "kiv-core/style/color.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace kiv_base::color_picker {
namespace {

using kiv_core::color::Hsla;
using kiv_core::style::Color;

Model red_model() { return Model::from_hsla(Hsla{0, 1, 0.5f, 1}, nullptr); }

Model from_hex(std::string_view text, const Model* previous = nullptr) {
    return Model::from_hsla(Hsla::from(*Color::parse(text)), previous);
}

void expect_triple(const Triple& got, const Triple& want, double tolerance, const char* what) {
    for (size_t i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " [" << i << "]";
}

TEST(ColorModel, PureRedInEverySpace) {
    const Model red = red_model();
    EXPECT_EQ(red.rgb, (Triple{1, 0, 0}));
    EXPECT_EQ(red.alpha, 1);
    EXPECT_EQ(red.hsl, (Triple{0, 100, 50}));
    EXPECT_EQ(red.hsb, (Triple{0, 100, 100}));
    // About the published figures of pure red.
    expect_triple(red.oklch, {62.796, 0.25768, 29.234}, 0.001, "oklch");
}

// The model as the framework's colour: its RGB and alpha narrowed to floats and taken to HSLA,
// whose packed form is what the picker compares with script values; a model set by HSB keeps
// the packed colour its RGB gives.
TEST(ColorModel, AsHslaPacksTheColourItHolds) {
    struct HslaRow {
        const char* hex;
        const char* packed;
    };
    const HslaRow rows[] = {
        {"#336699", "#336699ff"}, {"#ff0000", "#ff0000ff"}, {"#ffffff", "#ffffffff"},
        {"#000000", "#000000ff"}, {"#12345678", "#12345678"}, {"#00000000", "#00000000"},
    };
    for (const HslaRow& row : rows) {
        SCOPED_TRACE(row.hex);
        const Model m = from_hex(row.hex);
        EXPECT_EQ(m.to_hsla().to_js_text(), row.packed);
        EXPECT_FLOAT_EQ(m.to_hsla().a, float(m.alpha));
    }
    const Model bright = red_model().with_channel(ColorSpace::Hsb, ColorChannel::Brightness, 40);
    EXPECT_EQ(bright.to_hsla().to_js_text(), "#660000ff");
}

TEST(ColorModel, GreysKeepTheHuesAndSaturationsTheyCannotExpress) {
    const Model red = red_model();
    // White from red through HSB saturation 0: the HSB triple as set, HSL keeps hue and saturation
    // (lightness 100 counts as white), OKLCH keeps its hue below the grey chroma.
    const Model white = red.with_channel(ColorSpace::Hsb, ColorChannel::Saturation, 0);
    EXPECT_EQ(white.rgb, (Triple{1, 1, 1}));
    EXPECT_EQ(white.hsb, (Triple{0, 0, 100}));
    EXPECT_EQ(white.hsl, (Triple{0, 100, 100}));
    EXPECT_LT(white.oklch[1], 0.0002);
    EXPECT_EQ(white.oklch[2], red.oklch[2]);
    EXPECT_EQ(white.with_channel(ColorSpace::Hsb, ColorChannel::Saturation, 100), red);

    const Model black = red.with_triple(ColorSpace::Rgb, {0, 0, 0});
    EXPECT_EQ(black.hsb, (Triple{0, 100, 0}));
    EXPECT_EQ(black.hsl, (Triple{0, 100, 0}));

    // Without a model before, a grey has hue and saturation 0 everywhere.
    const Model grey = from_hex("#808080");
    EXPECT_EQ(grey.hsl[0], 0);
    EXPECT_EQ(grey.hsl[1], 0);
    EXPECT_EQ(grey.hsb[0], 0);
    EXPECT_EQ(grey.hsb[1], 0);
    EXPECT_EQ(grey.oklch[2], 0);

    // A grey over a model of hue 30: the HSL hue stays, its saturation is the grey's 0.
    const Model orange = Model{}.with_triple(ColorSpace::Hsl, {30, 60, 50});
    const Model carried = from_hex("#808080", &orange);
    EXPECT_EQ(carried.hsl[0], 30);
    EXPECT_EQ(carried.hsl[1], 0);
    EXPECT_NEAR(carried.hsb[0], 30, 1e-9) << "derived again from the RGB of HSL (30, 60, 50)";
}

TEST(ColorModel, TriplesAreStoredAsSetAndTheOthersDerived) {
    const Model m = red_model().with_triple(ColorSpace::Hsl, {210, 50, 40});
    expect_triple(m.rgb, {0.2, 0.4, 0.6}, 1e-15, "rgb");
    EXPECT_EQ(m.hsl, (Triple{210, 50, 40}));
    expect_triple(m.hsb, {210, 200.0 / 3, 60}, 1e-12, "hsb");

    // A hue given as 360 is stored as 360; derived hues stay below a whole turn.
    const Model turn = m.with_triple(ColorSpace::Hsb, {360, 100, 100});
    EXPECT_EQ(turn.hsb[0], 360);
    EXPECT_EQ(turn.hsl[0], 0);

    // RGB through 0..255, clamped.
    const Model rgb = m.with_triple(ColorSpace::Rgb, {510, -3, 51});
    EXPECT_EQ(rgb.rgb, (Triple{1, 0, 0.2}));
}

TEST(ColorModel, OklchOutsideTheGamutShowsLessChromaAndKeepsTheAskedOne) {
    const Model m = red_model().with_triple(ColorSpace::Oklch, {50, 0.4, 30});
    EXPECT_EQ(m.oklch, (Triple{50, 0.4, 30}));
    EXPECT_EQ(m.format(ColorFormat::Hex), "#bb0c00");
    // What RGB holds has about the chroma the search found.
    const Model shown = Model::derive(m.rgb, nullptr, 1);
    EXPECT_NEAR(shown.oklch[1], 0.2005, 0.0005);
    for (double c : m.rgb) {
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 1);
    }
    // Inside the gamut nothing is reduced: the colour reads back as set, to the ten digits of the
    // published matrices.
    const Model inside = red_model().with_triple(ColorSpace::Oklch, {70, 0.1, 200});
    expect_triple(Model::derive(inside.rgb, nullptr, 1).oklch, {70, 0.1, 200}, 1e-4, "in gamut");
}

TEST(ColorModel, ChannelsAreClampedToTheirRanges) {
    const Model red = red_model();
    struct ClampCase {
        ColorSpace space;
        ColorChannel channel;
        double value;
        double stored;
    };
    const ClampCase cases[] = {
        {ColorSpace::Hsl, ColorChannel::Hue, 400, 360},      {ColorSpace::Hsl, ColorChannel::Hue, -5, 0},
        {ColorSpace::Hsb, ColorChannel::Brightness, 101, 100}, {ColorSpace::Oklch, ColorChannel::Chroma, 0.5, 0.4},
        {ColorSpace::Rgb, ColorChannel::Green, 300, 255},    {ColorSpace::Rgb, ColorChannel::Blue, -1, 0},
        {ColorSpace::Hsl, ColorChannel::Alpha, 150, 100},    {ColorSpace::Oklch, ColorChannel::Hue,
                                                              std::numeric_limits<double>::infinity(), 360},
    };
    for (const ClampCase& c : cases)
        EXPECT_DOUBLE_EQ(red.with_channel(c.space, c.channel, c.value).channel_value(c.space, c.channel), c.stored)
            << debug_name(c.space) << " " << debug_name(c.channel) << " " << c.value;
    const Model half = red.with_channel(ColorSpace::Rgb, ColorChannel::Alpha, 50);
    EXPECT_EQ(half.alpha, 0.5);
    EXPECT_EQ(half.hsl, red.hsl) << "alpha derives nothing";
    EXPECT_EQ(red.with_channel(ColorSpace::Hsl, ColorChannel::Hue, std::nan("")), red) << "not a number: no change";
}

TEST(ColorModel, ChannelTablesResolveAndDescribe) {
    using C = ColorChannel;
    using S = ColorSpace;
    EXPECT_EQ(resolve_channel(S::Rgb, C::Hue), C::Red);
    EXPECT_EQ(resolve_channel(S::Rgb, C::Alpha), C::Alpha);
    EXPECT_EQ(resolve_channel(S::Hsl, C::Brightness), C::Hue);
    EXPECT_EQ(resolve_channel(S::Hsb, C::Lightness), C::Hue);
    EXPECT_EQ(resolve_channel(S::Hsb, C::Brightness), C::Brightness);
    EXPECT_EQ(resolve_channel(S::Oklch, C::Saturation), C::Lightness);
    EXPECT_EQ(resolve_channel(S::Oklch, C::Chroma), C::Chroma);
    EXPECT_EQ(spec_of(S::Oklch, C::Chroma), (Spec{0, 0.4, 0.001, 3}));
    EXPECT_EQ(spec_of(S::Oklch, C::Hue), (Spec{0, 360, 0.1, 1}));
    EXPECT_EQ(spec_of(S::Oklch, C::Lightness), (Spec{0, 100, 0.1, 1}));
    EXPECT_EQ(spec_of(S::Hsl, C::Hue), (Spec{0, 360, 1, 0}));
    EXPECT_EQ(spec_of(S::Rgb, C::Red), (Spec{0, 255, 1, 0}));
    EXPECT_EQ(spec_of(S::Oklch, C::Alpha), (Spec{0, 100, 1, 0}));
}

TEST(ColorModel, TracksSampleTheChannelAlongTheSlider) {
    const Model pale = Model{}.with_triple(ColorSpace::Hsl, {10, 20, 80});
    // The HSL and HSB hue tracks are pure hues whatever the colour: a third of the way is green.
    for (ColorSpace space : {ColorSpace::Hsl, ColorSpace::Hsb})
        EXPECT_EQ(Color::from(pale.track(space, ColorChannel::Hue, 1.0 / 3)), Color(0x00ff00ffu)) << debug_name(space);
    // The alpha track runs from the colour transparent to opaque; other tracks are opaque.
    const Model red = red_model().with_channel(ColorSpace::Rgb, ColorChannel::Alpha, 40);
    EXPECT_EQ(Color::from(red.track(ColorSpace::Rgb, ColorChannel::Alpha, 0)), Color(0xff000000u));
    EXPECT_EQ(Color::from(red.track(ColorSpace::Rgb, ColorChannel::Alpha, 2)), Color(0xff0000ffu));
    EXPECT_EQ(Color::from(red.track(ColorSpace::Rgb, ColorChannel::Green, 1)), Color(0xffff00ffu));
    EXPECT_EQ(Color::from(red.track(ColorSpace::Hsb, ColorChannel::Brightness, 0.5)), Color(0x800000ffu));
    // The OKLCH hue track keeps lightness and chroma, gamut-mapped point by point.
    const Model ok = red_model().with_triple(ColorSpace::Oklch, {50, 0.4, 30});
    EXPECT_EQ(Color::from(ok.track(ColorSpace::Oklch, ColorChannel::Hue, 30.0 / 360)), Color(0xbb0c00ffu));
    // The hue colour follows only the HSB hue, and keeps it for a grey.
    const Model grey = red_model().with_triple(ColorSpace::Hsb, {240, 0, 50});
    EXPECT_EQ(Color::from(grey.hue_color()), Color(0x0000ffffu));
}

// --- text forms ---

TEST(ColorText, NumbersRoundHalvesAwayAndDropTrailingZeros) {
    struct NumberCase {
        double value;
        int decimals;
        const char* text;
    };
    const NumberCase cases[] = {
        {2.5, 0, "3"},      {-2.5, 0, "-3"},   {100, 1, "100"},   {0.12345, 3, "0.123"}, {-0.04, 1, "0"},
        {359.96, 1, "360"}, {0.996, 2, "1"},   {0.333, 2, "0.33"}, {66.666, 1, "66.7"},  {-0.0, 0, "0"},
        {0.1, 3, "0.1"},    {1e-7, 2, "0"},
    };
    for (const NumberCase& c : cases) EXPECT_EQ(number(c.value, c.decimals), c.text) << c.value;
}

TEST(ColorText, EveryFormatWritesTheWorkedTexts) {
    const Model red = red_model();
    const Model half = red.with_channel(ColorSpace::Rgb, ColorChannel::Alpha, 50);
    const Model blue = Model{}.with_triple(ColorSpace::Hsl, {210, 50, 40}).with_channel(ColorSpace::Hsl,
                                                                                        ColorChannel::Alpha, 25);
    struct FormatCase {
        const Model* model;
        const char* texts[5];
    };
    const FormatCase cases[] = {
        {&red, {"#ff0000", "rgb(255 0 0)", "hsl(0 100% 50%)", "hsb(0 100% 100%)", "oklch(62.8% 0.258 29.2)"}},
        {&half,
         {"#ff000080", "rgb(255 0 0 / 0.5)", "hsl(0 100% 50% / 0.5)", "hsb(0 100% 100% / 0.5)",
          "oklch(62.8% 0.258 29.2 / 0.5)"}},
        {&blue,
         {"#33669940", "rgb(51 102 153 / 0.25)", "hsl(210 50% 40% / 0.25)", "hsb(210 66.7% 60% / 0.25)",
          "oklch(49.9% 0.099 250.4 / 0.25)"}},
    };
    for (const FormatCase& c : cases)
        for (int f = 0; f < 5; ++f) EXPECT_EQ(c.model->format(ColorFormat(f)), c.texts[f]);

    struct AlphaCase {
        double alpha;
        const char* hex;
        const char* rgb;
    };
    const AlphaCase alphas[] = {
        {0.999, "#ff0000", "rgb(255 0 0)"},
        {0.996, "#ff0000fe", "rgb(255 0 0 / 1)"},
        {0, "#ff000000", "rgb(255 0 0 / 0)"},
        {0.333, "#ff000055", "rgb(255 0 0 / 0.33)"},
    };
    for (const AlphaCase& a : alphas) {
        Model m = red;
        m.alpha = a.alpha;
        EXPECT_EQ(m.format(ColorFormat::Hex), a.hex) << a.alpha;
        EXPECT_EQ(m.format(ColorFormat::Rgb), a.rgb) << a.alpha;
    }
    Model turn = red.with_triple(ColorSpace::Hsl, {359.96, 100, 50});
    EXPECT_EQ(turn.format(ColorFormat::Hsl), "hsl(360 100% 50%)");
}

std::string parsed_text(std::string_view text) {
    const auto p = parse(text);
    if (!p) return "none";
    if (const auto* css = std::get_if<Hsla>(&p->value)) return "css " + Color::from(*css).to_hex_lower();
    const auto& h = std::get<HsbColor>(p->value);
    return "hsb " + number(h.hue, 3) + " " + number(h.saturation, 3) + " " + number(h.brightness, 3) + " " +
           number(h.alpha, 3);
}

TEST(ColorText, ParseTriesCssThenBareHexThenHsb) {
    struct ParseCase {
        const char* text;
        const char* result;
    };
    const ParseCase cases[] = {
        {"ff0000", "css #ff0000ff"},
        {"abc", "css #aabbccff"},
        {"ABCD", "css #aabbccdd"},
        {"red", "css #ff0000ff"},
        {"  #336699  ", "css #336699ff"},
        {"rgb(255 0 0 / 0.5)", "css #ff000080"},
        {"12345", "none"},
        {"abcg", "none"},
        {"  hsb(120, 50%, 50% / 50%)  ", "hsb 120 50 50 0.5"},
        {"hsb(400 150 -5)", "hsb 40 100 0 1"},
        {"hsb(-30 +20 30 / 0.25)", "hsb 330 20 30 0.25"},
        {"hsb(10 20 30 / 2)", "hsb 10 20 30 1"},
        {"hsb(1e2 20%% 3.5e1)", "hsb 100 20 35 1"},
        {"hsb(10 20)", "none"},
        {"hsb(10 20 30 40)", "none"},
        {"hsb(10 20 30 /)", "none"},
        {"HSB(10 20 30)", "none"},
        {"hsb (10 20 30)", "none"},
        {"hsb()", "none"},
        {"hsb(10 20 30", "none"},
        {"hsb(++10 20 30)", "none"},
        {"hsb(+-10 20 30)", "none"},
        {"hsb(10 2,0.5 30)", "none"},
        // Not-a-number and infinity are no colour, wherever they stand.
        {"hsb(nan 50 50)", "none"},
        {"hsb(10 inf 50)", "none"},
        {"hsb(10 50 50 / nan)", "none"},
        {"hsb(10 50 50 / -infinity%)", "none"},
        {"", "none"},
    };
    for (const ParseCase& c : cases) EXPECT_EQ(parsed_text(c.text), c.result) << c.text;
}

TEST(ColorText, ApplyingParsedTextKeepsWhatTheModelCarries) {
    const Model green = Model{}.with_triple(ColorSpace::Hsb, {120, 50, 50});
    const Model white = parse("hsb(200 0 100)")->apply(green);
    EXPECT_EQ(white.hsb, (Triple{200, 0, 100})) << "the typed hue stays though the colour is white";
    EXPECT_EQ(white.rgb, (Triple{1, 1, 1}));

    const Model orange = Model{}.with_triple(ColorSpace::Hsl, {30, 60, 50});
    const Model grey = parse("#808080")->apply(orange);
    EXPECT_EQ(grey.hsl[0], 30);
    EXPECT_EQ(grey.hsl[1], 0);

    const Model see_through = parse("hsb(0 100 100 / 40%)")->apply(green);
    EXPECT_DOUBLE_EQ(see_through.alpha, 0.4);
}

TEST(ColorText, WrittenTextsReadBack) {
    // Every form but hsb is CSS and reads back at 8 bits; hsb reads back to one decimal.
    const Model models[] = {red_model(), Model{}.with_triple(ColorSpace::Hsl, {210, 50, 40}),
                            red_model().with_triple(ColorSpace::Oklch, {70, 0.12, 140}).with_channel(
                                ColorSpace::Rgb, ColorChannel::Alpha, 30),
                            Model{}.with_triple(ColorSpace::Hsb, {33.3, 77.7, 44.4})};
    for (const Model& m : models) {
        for (ColorFormat f : {ColorFormat::Hex, ColorFormat::Rgb, ColorFormat::Hsl, ColorFormat::Oklch}) {
            const auto back = parse(m.format(f));
            ASSERT_TRUE(back) << m.format(f);
            ASSERT_TRUE(std::holds_alternative<Hsla>(back->value)) << m.format(f);
            const Color a = back->apply(m).packed(), b = m.packed();
            // The rounded numbers of hsl and oklch texts may land one step away in a channel.
            for (int shift : {24, 16, 8, 0})
                EXPECT_LE(std::abs(int((a.value >> shift) & 0xff) - int((b.value >> shift) & 0xff)), 1)
                    << m.format(f);
        }
        const auto hsb = parse(m.format(ColorFormat::Hsb));
        ASSERT_TRUE(hsb);
        const auto& h = std::get<HsbColor>(hsb->value);
        EXPECT_NEAR(h.hue, m.hsb[0], 0.05);
        EXPECT_NEAR(h.saturation, m.hsb[1], 0.05);
        EXPECT_NEAR(h.brightness, m.hsb[2], 0.05);
    }
}

TEST(ColorText, NumbersReadLocaleFreeWithOnePlus) {
    struct ReadCase {
        const char* text;
        std::optional<double> value;
    };
    const ReadCase cases[] = {
        {"42", 42},     {"+4.5", 4.5},          {"-0.25", -0.25}, {".5", 0.5},     {"1e3", 1000},
        {"4,2", {}},    {"", {}},               {"+", {}},        {"-", {}},       {".", {}},
        {"1 2", {}},    {"0x10", {}},           {"++1", {}},      {"abc", {}},     {"5%", {}},
    };
    for (const ReadCase& c : cases) EXPECT_EQ(read_number(c.text, true), c.value) << c.text;
    EXPECT_FALSE(read_number("nan", true));
    EXPECT_FALSE(read_number("inf", true));
    EXPECT_TRUE(std::isnan(*read_number("nan", false)));
    EXPECT_EQ(*read_number("infinity", false), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*read_number("1e999", false), std::numeric_limits<double>::infinity());
    EXPECT_EQ(*read_number("-1e-999", false), 0.0);
}

TEST(ColorText, AMegabyteOfTextIsReadInOnePass) {
    // Long texts of every shape are refused or read; every step goes over the text a bounded number
    // of times (the fuzz target runs such texts under a time limit).
    const size_t size = 1 << 20;
    const std::string texts[] = {
        std::string(size, ' ') + "red" + std::string(size, ' '),
        "hsb(" + std::string(size, ',') + "1 2 3)",
        "hsb(1 2 3 / " + std::string(size, '9') + ")",
        "hsb(" + std::string(size, '1') + " 2 3)",
        std::string(size, 'f'),
        "rgb(" + std::string(size, '1') + " 0 0)",
    };
    EXPECT_EQ(parsed_text(texts[0]), "css #ff0000ff");
    EXPECT_EQ(parsed_text(texts[1]), "hsb 1 2 3 1");
    EXPECT_EQ(parsed_text(texts[2]), "none") << "an alpha beyond every double is infinite";
    EXPECT_EQ(parsed_text(texts[3]), "none") << "a number beyond every double is infinite: no colour";
    EXPECT_EQ(parsed_text(texts[4]), "none");
    parse(texts[5]);
}

}  // namespace
}  // namespace kiv_base::color_picker
