// Script methods of components: their descriptions, how a call decodes its arguments, and how the
// operation finds (or misses) the method object the view registered for its node.

#include "kiv-core/element/class.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/element/once/instance.h"
#include "kiv-core/element/reactive/runtime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::element::component {
namespace {

using json_host::JsonHost;

// The method object a table's view registers for its node.
struct TableApi {
    std::vector<uint32_t>* scrolled = nullptr;
    uint32_t rows = 0;
};
struct OtherApi {};

int g_classes_calls = 0;

std::string number_type(TsTypes&) { return "number"; }
std::string boolean_type(TsTypes&) { return "boolean"; }
std::string row_type(TsTypes& types) {
    types["Row"] = "{ id: number }";
    return "Row";
}
void no_classes(std::vector<const class_::ClassDef*>&) { ++g_classes_calls; }

tl::expected<MethodOp, Thrown> scroll_to_row(const js::JsHost& host) {
    auto row = class_::arg<uint32_t>(host, 0, "scrollToRow", "row");
    if (!row) return tl::make_unexpected(std::move(row.error()));
    auto animated = class_::arg<std::optional<bool>>(host, 1, "scrollToRow", "animated");
    if (!animated) return tl::make_unexpected(std::move(animated.error()));
    return method_op<TableApi>([row = *row](TableApi& api) -> MethodResult {
        api.scrolled->push_back(row);
        return call::to_js_nothing();
    });
}

tl::expected<MethodOp, Thrown> row_count(const js::JsHost&) {
    return method_op<TableApi>([](TableApi& api) -> MethodResult { return call::to_js_box(api.rows); });
}

tl::expected<MethodOp, Thrown> refuse(const js::JsHost&) {
    return method_op<TableApi>(
        [](TableApi&) -> MethodResult { return tl::make_unexpected(Thrown("not now")); });
}

constexpr MethodArgDecl SCROLL_ARGS[] = {{"row", &number_type, false}, {"animated", &boolean_type, true}};
constexpr MethodArgDecl FIRST_ARGS[] = {{"like", &row_type, false}};

struct TableMethods {
    static constexpr Method METHODS[] = {
        {"scrollToRow", "", SCROLL_ARGS, &no_classes, &scroll_to_row, nullptr},
        {"rowCount", "", {}, nullptr, &row_count, &number_type},
        {"firstLike", "", FIRST_ARGS, nullptr, &refuse, &row_type},
    };
};
static_assert(Api<TableMethods>);

struct TableProps {
    std::vector<uint32_t>* scrolled = nullptr;
    static std::vector<PropSpec> spec(TsTypes& types) {
        types["Columns"] = "string[]";
        PropSpec rows;
        rows.name = "rows";
        rows.kind = PropKind::Items;
        return {rows};
    }
    static TableProps initial() { return {}; }
    tl::expected<bool, PropError> set(std::string_view name, std::optional<call::AnyValue>) {
        return tl::make_unexpected(unknown_prop(name));
    }
    bool set_slot(std::string_view, std::optional<builder::Slot>) { return false; }
    void set_children(bool) {}
    TableProps held() const { return *this; }
    void update_from(const TableProps& o) { scrolled = o.scrolled; }
};

// A checkbox's change event hands scripts an object with the field "checked".
struct CheckedChange : builder::AnyEvent {
    bool checked = false;
    std::string_view name() const override { return "change"; }
    tl::expected<js::JsOwned, std::string> data_js(const js::JsHost& host) const override {
        auto object = host.new_object();
        if (!object) return tl::make_unexpected(object.error());
        js::JsOwned owned = host.own(*object);
        auto set = host.set_field(owned.raw(), "checked", host.new_bool(checked));
        if (!set) return tl::make_unexpected(set.error());
        return owned;
    }
};

TEST(EventData, AnEventGivesItsDataThroughTheHostAndAnEventWithoutDataUndefined) {
    JsonHost host;
    CheckedChange change;
    change.checked = true;
    auto data = static_cast<const builder::AnyEvent&>(change).data_js(host);
    ASSERT_TRUE(data);
    EXPECT_EQ(host.to_json(data->raw()).value(), Json({{"checked", true}}));
    NoEvent none;
    auto nothing = none.data_js(host);
    ASSERT_TRUE(nothing);
    EXPECT_EQ(host.kind(nothing->raw()), js::JsKind::Undefined);
}

struct RowPress : builder::AnyEvent {
    std::string_view name() const override { return "rowPress"; }
    static std::vector<EventSpec> spec(TsTypes& types) {
        // Declared after the props, so the props' declarations are already in the collector.
        EXPECT_EQ(types.count("Columns"), 1u);
        return {EventSpec{"", "rowPress", "event", ""}};
    }
};

bool g_register = true;

struct Table {
    using Props = TableProps;
    using Event = RowPress;
    using Api = TableMethods;
    static constexpr std::string_view TYPE_NAME = "kiv_base::table::Table";
    static ElNode view(Props& props, uint32_t node) {
        if (g_register) reactive::register_api(node, TableApi{props.scrolled, 12});
        return ElNode{};
    }
};
static_assert(Component<Table>);

class Methods : public ::testing::Test {
protected:
    void SetUp() override {
        g_register = true;
        g_classes_calls = 0;
    }
    reactive::Runtime rt;
    reactive::Entered entered{rt.enter()};
    std::vector<uint32_t> scrolled;

    std::unique_ptr<AnyInstance> viewed_table(uint32_t node) {
        auto inst = make_instance<Table>();
        inst->place(node, reactive::Owner::detached());
        TableProps props;
        props.scrolled = &scrolled;
        inst->set_props(builder::PropsBox<TableProps>(props));
        inst->view();
        return inst;
    }
};

TEST(MethodSpecs, ResolvedInDeclaredOrderWithTypeTextsAndResults) {
    auto spec = ComponentSpec::of<Table>();
    ASSERT_EQ(spec->methods.size(), 3u);
    const MethodSpec& scroll = spec->methods[0];
    EXPECT_EQ(scroll.name, "scrollToRow");
    EXPECT_EQ(scroll.args, (std::vector<MethodArg>{{"row", "number", false}, {"animated", "boolean", true}}));
    EXPECT_FALSE(scroll.result.has_value());
    EXPECT_EQ(scroll.call, &scroll_to_row);
    EXPECT_EQ(spec->methods[1].result, std::optional<std::string>("number"));
    EXPECT_TRUE(spec->methods[1].args.empty());
    EXPECT_EQ(spec->methods[2].result, std::optional<std::string>("Row"));
    // Every producer wrote into one collector; resolving never asks for the classes.
    EXPECT_EQ(spec->types, (TsTypes{{"Columns", "string[]"}, {"Row", "{ id: number }"}}));
    EXPECT_EQ(g_classes_calls, 0);
    EXPECT_EQ(spec->name, "Table");
    EXPECT_EQ(spec->items(), "rows");
}

TEST(MethodSpecs, BuildingTwiceGivesEqualDescriptions) {
    auto a = ComponentSpec::of<Table>();
    auto b = ComponentSpec::of<Table>();
    EXPECT_EQ(a->types, b->types);
    ASSERT_EQ(a->methods.size(), b->methods.size());
    for (size_t i = 0; i < a->methods.size(); ++i) {
        EXPECT_EQ(a->methods[i].name, b->methods[i].name);
        EXPECT_EQ(a->methods[i].args, b->methods[i].args);
        EXPECT_EQ(a->methods[i].result, b->methods[i].result);
    }
    ASSERT_EQ(a->events.size(), 1u);
    EXPECT_EQ(a->events[0].name, b->events[0].name);
}

struct Bare {
    using Props = NoProps;
    using Event = NoEvent;
    static constexpr std::string_view TYPE_NAME = "x::Bare";
    static ElNode view(Props&, uint32_t) { return ElNode{}; }
};

TEST(MethodSpecs, ComponentsWithoutAnApiHaveNoMethods) {
    EXPECT_TRUE(ComponentSpec::of<Bare>()->methods.empty());
}

TEST(HandlerNames, OnAndTheEventNameWithAnUpperCaseFirstLetter) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"press", "onPress"},
        {"changeEnd", "onChangeEnd"},
        {"rowPress", "onRowPress"},
        {"Open", "onOpen"},
        {"1st", "on1st"},
        {"", "on"},
        {"\xc3\xa9t\xc3\xa9", "on\xc3\xa9t\xc3\xa9"},
    };
    for (auto [event, handler] : cases) EXPECT_EQ(handler_name(event), handler) << event;
}

TEST_F(Methods, ACallRunsAgainstTheObjectTheViewRegisteredForItsNode) {
    auto inst = viewed_table(9);
    JsonHost host(std::vector<Json>{Json(4), Json(true)});
    auto op = scroll_to_row(host);
    ASSERT_TRUE(op);
    auto result = inst->call(std::move(*op));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value());
    EXPECT_EQ(scrolled, std::vector<uint32_t>{4});

    JsonHost count_host;
    auto count = inst->call(std::move(*row_count(count_host)));
    ASSERT_TRUE(count && count->has_value());
    call::BoxedToJs boxed = std::move(**count);
    auto value = std::move(*boxed).to_js_value(count_host);
    ASSERT_TRUE(value);
    EXPECT_EQ(count_host.number(value->raw()), 12.0);
    inst->cleanup();
}

TEST_F(Methods, AMethodsOwnErrorComesBackAsItsResult) {
    auto inst = viewed_table(3);
    JsonHost host;
    auto result = inst->call(std::move(*refuse(host)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message(), "not now");
    inst->cleanup();
}

TEST_F(Methods, ABadArgumentIsReportedBeforeAnyWorkStarts) {
    auto inst = viewed_table(5);
    JsonHost host(std::vector<Json>{Json("four")});
    auto op = scroll_to_row(host);
    ASSERT_FALSE(op);
    EXPECT_EQ(op.error().form(), system::JsError::Form::TypeError);
    EXPECT_EQ(op.error().message(), "scrollToRow: `row`: expected a number, got \"four\"");
    EXPECT_TRUE(scrolled.empty());
    inst->cleanup();
}

TEST_F(Methods, AnOperationAgainstAnObjectOfAnotherTypeGivesNothingAndDoesNotRun) {
    reactive::register_api(6, OtherApi{});
    JsonHost host(std::vector<Json>{Json(1)});
    auto op = scroll_to_row(host);
    ASSERT_TRUE(op);
    std::optional<MethodResult> result =
        reactive::call_api(6, [&](const reactive::Value& api) { return (*op)(api); });
    EXPECT_FALSE(result.has_value());
    EXPECT_TRUE(scrolled.empty());
}

TEST_F(Methods, WithoutARegisteredObjectACallGivesNothing) {
    g_register = false;
    auto inst = viewed_table(8);
    JsonHost host(std::vector<Json>{Json(1)});
    EXPECT_FALSE(inst->call(std::move(*scroll_to_row(host))).has_value());
    EXPECT_TRUE(scrolled.empty());
    inst->cleanup();
}

TEST_F(Methods, TheMethodObjectGoesWithTheViewsOwner) {
    auto inst = viewed_table(11);
    inst->cleanup();
    JsonHost host(std::vector<Json>{Json(2)});
    EXPECT_FALSE(inst->call(std::move(*scroll_to_row(host))).has_value());
    EXPECT_TRUE(scrolled.empty());
}

}  // namespace
}  // namespace kiv_core::element::component
