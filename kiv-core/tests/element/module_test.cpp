#include "kiv-core/element/module.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/class.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/module_actions.h"
#include "kiv-core/i18n/translations.h"

namespace kiv_core::element {
namespace {

using module::ArgDecl;
using module::Function;
using module::ModuleSpec;
using module::Overload;

// Every producer notes its call in one log, so that the resolution order shows.
std::vector<std::string> produced;
std::string arg_a(value::TsTypes&) {
    produced.push_back("a");
    return {};
}
std::string arg_b(value::TsTypes&) {
    produced.push_back("b");
    return {};
}
std::string result_r(value::TsTypes& types) {
    produced.push_back("r");
    types.emplace("Options", "{ quiet?: boolean }");
    return "Options";
}
std::string overload_o(value::TsTypes&) {
    produced.push_back("o");
    return {};
}
std::string overload_result(value::TsTypes&) {
    produced.push_back("or");
    return "string";
}

tl::expected<JsRaw, Thrown> undefined_of(const js::JsHost& h) { return h.undefined(); }

struct TextView {
    static constexpr std::string_view NAME = "TextView";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = false;
    static constexpr bool DEFAULT = false;
    static inline const ArgDecl PARSE[] = {{"markdown", arg_a, false}, {"options", arg_b, true}, {"extensions", nullptr, true}};
    static inline const ArgDecl SHORT[] = {{"markdown", overload_o, false}};
    static inline const Overload OVERLOADS[] = {{SHORT, overload_result}, {{}, nullptr}};
    static inline const Function FUNCTIONS[] = {
        {module::Sync{undefined_of}, "parse", "", PARSE, nullptr, OVERLOADS, result_r, false},
        {module::Sync{undefined_of}, "plainText", "", {}, nullptr, {}, nullptr, true},
    };
    static inline const module::Constant CONSTANTS[] = {
        {std::monostate{}, "nothing", ""},
        {std::string_view("\n"), "EOL", ""},
        {2.5, "ratio", ""},
        {true, "ready", ""},
    };
};

struct Os {
    static constexpr std::string_view NAME = "Os";
    static constexpr std::string_view DOC = "";
    static constexpr bool FLAT = true;
    static constexpr bool DEFAULT = true;
    static inline const std::span<const Function> FUNCTIONS{};
    static inline const std::span<const module::Constant> CONSTANTS{};
};

TEST(ModuleSpec, ArgumentsResultsAndOverloadsResolveInDeclaredOrderIntoOneCollector) {
    produced.clear();
    auto spec = ModuleSpec::of<TextView>();
    // Arguments first, then the result, then each overload's arguments and result.
    EXPECT_EQ(produced, (std::vector<std::string>{"a", "b", "r", "o", "or"}));
    ASSERT_EQ(spec->functions.size(), 2u);
    const auto& parse = spec->functions[0];
    ASSERT_EQ(parse.args.size(), 3u);
    EXPECT_EQ(parse.args[0], (module::ResolvedArg{"markdown", "", false}));
    EXPECT_EQ(parse.args[1], (module::ResolvedArg{"options", "", true}));
    EXPECT_EQ(parse.args[2], (module::ResolvedArg{"extensions", "", true}));
    EXPECT_EQ(parse.length(), 3u);
    EXPECT_EQ(parse.result, std::optional<std::string>("Options"));
    ASSERT_EQ(parse.overloads.size(), 2u);
    EXPECT_EQ(parse.overloads[0].first.size(), 1u);
    EXPECT_EQ(parse.overloads[0].second, std::optional<std::string>("string"));
    EXPECT_TRUE(parse.overloads[1].first.empty());
    EXPECT_EQ(parse.overloads[1].second, std::nullopt);
    EXPECT_EQ(spec->types.at("Options"), "{ quiet?: boolean }");
    // No arguments: an empty list and a script length of 0; no result producer: no result at all.
    const auto& plain = spec->functions[1];
    EXPECT_TRUE(plain.args.empty());
    EXPECT_EQ(plain.length(), 0u);
    EXPECT_EQ(plain.result, std::nullopt);
    EXPECT_TRUE(plain.getter);
    EXPECT_FALSE(parse.getter);
}

TEST(ModuleSpec, ConstantsNameAndFlagsAreCopied) {
    auto spec = ModuleSpec::of<TextView>();
    ASSERT_EQ(spec->constants.size(), 4u);
    EXPECT_EQ(spec->constants[0].value.index(), 0u);
    EXPECT_EQ(std::get<std::string_view>(spec->constants[1].value), "\n");
    EXPECT_EQ(std::get<double>(spec->constants[2].value), 2.5);
    EXPECT_TRUE(std::get<bool>(spec->constants[3].value));
    EXPECT_EQ(spec->constants[1].name, "EOL");
    EXPECT_EQ(spec->name, "TextView");
    EXPECT_FALSE(spec->flat);
    EXPECT_FALSE(spec->default_export);
    EXPECT_EQ(module::function_label(*spec, "parse"), "TextView.parse");

    auto os = ModuleSpec::of<Os>();
    EXPECT_TRUE(os->functions.empty());
    EXPECT_TRUE(os->flat);
    EXPECT_TRUE(os->default_export);
    EXPECT_EQ(module::function_label(*os, "homedir"), "homedir");
}

// A host whose JSON values cannot be made, as a script host fails when the engine throws.
struct FailingJsonHost : JsonHost {
    js::Result<JsRaw> json(const Json&) const override { return tl::make_unexpected(std::string("out of memory")); }
};

TEST(RetResult, EachOutcomeBecomesWhatTheScriptReceives) {
    JsonHost host;
    // An absent optional JSON result is null; nothing is undefined.
    auto absent = class_::ret_result(tl::expected<std::optional<Json>, system::JsError>(std::nullopt), host);
    ASSERT_TRUE(absent);
    EXPECT_EQ(host.kind(absent->raw()), JsKind::Null);
    auto nothing = class_::ret_result(tl::expected<callback::Nothing, std::string>(callback::Nothing{}), host);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(host.kind(nothing->raw()), JsKind::Undefined);
    auto text = class_::ret_result(tl::expected<std::string, std::string>("hello"), host);
    EXPECT_EQ(host.describe(text->raw()), "\"hello\"");
    auto json = class_::ret_result(tl::expected<Json, std::string>(Json::parse(R"({"a":1})")), host);
    EXPECT_EQ(host.describe(json->raw()), R"({"a":1})");

    // A text error is a plain `Error` with exactly that text.
    auto text_error =
        class_::ret_result(tl::expected<callback::Nothing, std::string>(tl::make_unexpected("no such file")), host);
    ASSERT_FALSE(text_error);
    EXPECT_EQ(text_error.error().form(), system::JsError::Form::Error);
    EXPECT_EQ(text_error.error().message(), "no such file");

    // A service error keeps its kind, message and fields.
    auto denied = class_::ret_result(
        tl::expected<Json, system::JsError>(tl::make_unexpected(
            system::JsError::access_denied("the app's capabilities do not grant webview", "webview", "page"))),
        host);
    ASSERT_FALSE(denied);
    EXPECT_EQ(denied.error().message(), "the app's capabilities do not grant webview");
    const auto* fields = denied.error().error().fields();
    ASSERT_NE(fields, nullptr);
    ASSERT_EQ(fields->fields.size(), 3u);
    EXPECT_EQ(fields->fields[0].first, "code");
    EXPECT_EQ(fields->fields[0].second, Json("ERR_ACCESS_DENIED"));
    EXPECT_EQ(fields->fields[1].first, "permission");
    EXPECT_EQ(fields->fields[2].first, "resource");
    EXPECT_EQ(denied.error().error().error_class(), 2);

    // A result that cannot be converted is an `Error` with the conversion's text.
    FailingJsonHost failing;
    auto unconverted = class_::ret_result(tl::expected<Json, std::string>(Json(1)), failing);
    ASSERT_FALSE(unconverted);
    EXPECT_EQ(unconverted.error().form(), system::JsError::Form::Error);
    EXPECT_EQ(unconverted.error().message(), "out of memory");
}

TEST(RetResult, AStopBecomesAFunction) {
    JsonHost host;
    int runs = 0;
    auto stop = class_::ret_result(tl::expected<system::Stop, std::string>(system::Stop([&] { ++runs; })), host);
    ASSERT_TRUE(stop);
    EXPECT_EQ(host.kind(stop->raw()), JsKind::Function);
    (*std::get<JsonHost::Function>(host.val(stop->raw())))();
    EXPECT_EQ(runs, 1);
}

template <class T>
std::optional<T> poll_catching(task::Future<T>& f) {
    task::Context cx;
    return f.poll(cx);
}

TEST(Catching, PassesOutcomesThroughAndDropsAPendingInnerFuture) {
    auto ok = module::catching(task::poll_fn<module::CallResult>(
        [](task::Context&) { return std::optional<module::CallResult>(call::to_js_box(Json(5))); }));
    auto done = poll_catching(*ok);
    ASSERT_TRUE(done && *done);
    auto failed = module::catching(task::poll_fn<module::CallResult>([](task::Context&) {
        return std::optional<module::CallResult>(tl::make_unexpected(Thrown(system::JsError::range_error("far"))));
    }));
    auto error = poll_catching(*failed);
    ASSERT_TRUE(error && !*error);
    EXPECT_EQ(error->error().form(), system::JsError::Form::RangeError);

    auto token = std::make_shared<int>(0);
    std::weak_ptr<int> held = token;
    auto pending = module::catching(task::poll_fn<module::CallResult>(
        [token = std::move(token)](task::Context&) { return std::optional<module::CallResult>(); }));
    EXPECT_FALSE(poll_catching(*pending));
    EXPECT_FALSE(held.expired());
    pending.reset();
    EXPECT_TRUE(held.expired());
}

std::optional<builder::ElNode> no_bar(const component::BuiltInScrollbar&) { return std::nullopt; }

TEST(ModuleCx, SettersQueueTheirActionsInOrder) {
    module::ModuleCx cx;
    cx.set_locale(platform::Locale::parse("fr-CA"));
    cx.set_locale(std::nullopt);
    auto table = std::make_shared<const i18n::Translations>(i18n::Translations::from_map({}));
    cx.set_translations(table);
    cx.set_builtin_scrollbars(no_bar, call::AnyValue::of(std::string("thin")));
    cx.set_builtin_scrollbars(no_bar, std::nullopt);
    auto actions = cx.take_actions();
    ASSERT_EQ(actions.size(), 5u);
    ASSERT_TRUE(actions[0].as<module::action::SetLocale>());
    EXPECT_EQ(actions[0].as<module::action::SetLocale>()->locale, platform::Locale::parse("fr-CA"));
    ASSERT_TRUE(actions[1].as<module::action::SetLocale>());
    EXPECT_EQ(actions[1].as<module::action::SetLocale>()->locale, std::nullopt);  // absent stays absent
    ASSERT_TRUE(actions[2].as<module::action::SetTranslations>());
    EXPECT_EQ(actions[2].as<module::action::SetTranslations>()->translations, table);  // the same table, shared
    auto* bars = actions[3].as<module::action::SetBuiltinScrollbars>();
    ASSERT_TRUE(bars);
    EXPECT_EQ(bars->render, &no_bar);
    ASSERT_TRUE(bars->state);
    EXPECT_EQ(std::move(*bars->state).take<std::string>(), std::optional<std::string>("thin"));
    EXPECT_FALSE(actions[4].as<module::action::SetBuiltinScrollbars>()->state);
    EXPECT_EQ(cx.queued(), 0u);
}

}  // namespace
}  // namespace kiv_core::element
