#include "kiv-base/plot/marks/class.h"

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"

#include <algorithm>
#include <utility>

namespace kiv_base::plot {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace task = kiv_core::element::task;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::element::rows::RowRef;
using kiv_core::element::rows::Rows;

using RowClassAnswers = std::vector<task::Answer<tl::expected<SharedString, std::string>>>;

// A row class function is called for this many rows at a time: the next rows are posted once the
// script has answered these, so a long table takes many turns of the script, each within its time
// budget, and a run that a newer one replaced posts nothing more.
constexpr size_t ROW_CLASS_ROWS_AT_ONCE = 4096;

// Every row's answer in row order, applied while this run is still the newest.
ambient::Async<ambient::Unit> row_class_answers(decltype(RowClass::Script::function) script, Rows table,
                                                Signal<RowClasses> out, Stored<uint64_t> requests, uint64_t mine) {
    std::vector<SharedString> texts;
    texts.reserve(table.len);
    RowClassAnswers answers;
    for (size_t start = 0; start < table.len; start += ROW_CLASS_ROWS_AT_ONCE) {
        if (requests.get() != mine) co_return;
        const size_t end = std::min(table.len, start + ROW_CLASS_ROWS_AT_ONCE);
        answers.clear();
        answers.reserve(end - start);
        for (size_t i = start; i < end; ++i)
            answers.push_back(script.call_async({RowRef{table.source, i}, static_cast<uint32_t>(i)}));
        for (auto& answer : answers) {
            tl::expected<SharedString, std::string> got = co_await answer;
            texts.push_back(got ? std::move(*got) : SharedString());
        }
    }
    if (requests.get() == mine) out.set(std::make_shared<const std::vector<SharedString>>(std::move(texts)));
    co_return;
}

}  // namespace

kiv_core::element::value::Decoded<RowClass> RowClass::read(kiv_core::element::JsIn v) {
    if (auto s = v.as_string()) return RowClass::classes(SharedString(*s));
    if (v.kind() == kiv_core::element::JsKind::Function) {
        auto handle = v.host.callback(v.raw);
        if (!handle) return tl::make_unexpected(v.expected("a function"));
        return RowClass{Script{decltype(Script::function)(std::move(handle))}};
    }
    return tl::make_unexpected(v.expected("classes or a function of a row"));
}

bool RowClass::operator==(const RowClass& o) const {
    if (kind.index() != o.kind.index()) return false;
    if (const auto* c = std::get_if<Classes>(&kind)) return c->text == std::get<Classes>(o.kind).text;
    if (const auto* n = std::get_if<Native>(&kind)) return n->function == std::get<Native>(o.kind).function;
    return false;
}

Signal<RowClasses> row_classes(std::function<Rows()> rows, std::function<std::optional<RowClass>()> classes) {
    const auto out = Signal<RowClasses>::new_(nullptr);
    const auto requests = reactive::stored<uint64_t>(0);
    reactive::create_effect([rows = std::move(rows), classes = std::move(classes), out, requests] {
        const Rows table = rows();
        const std::optional<RowClass> rule = classes();
        const uint64_t mine = requests.with([](uint64_t& n) { return ++n; });
        if (!rule) {
            out.set(nullptr);
            return;
        }
        if (const auto* c = std::get_if<RowClass::Classes>(&rule->kind)) {
            out.set(std::make_shared<const std::vector<SharedString>>(table.len, c->text));
            return;
        }
        if (const auto* n = std::get_if<RowClass::Native>(&rule->kind)) {
            std::vector<SharedString> texts;
            texts.reserve(table.len);
            for (size_t i = 0; i < table.len; ++i) texts.push_back((*n->function)(i));
            out.set(std::make_shared<const std::vector<SharedString>>(std::move(texts)));
            return;
        }
        const auto& script = std::get<RowClass::Script>(rule->kind).function;
        auto task = std::make_shared<std::optional<ambient::Spawned<ambient::Unit>>>(
            ambient::spawn<ambient::Unit>(row_class_answers(script, table, out, requests, mine)));
        reactive::cleanup_boxed([task] {
            if (*task) std::move(**task).cancel();
        });
    });
    return out;
}

}  // namespace kiv_base::plot

namespace kiv_core::element::value {

Decoded<std::optional<kiv_base::plot::RowClass>> JsValue<std::optional<kiv_base::plot::RowClass>>::from_js(
    JsIn v) {
    if (v.is_nullish()) return std::optional<kiv_base::plot::RowClass>();
    auto read = kiv_base::plot::RowClass::read(v);
    if (!read) return tl::make_unexpected(std::move(read.error()));
    return std::optional<kiv_base::plot::RowClass>(std::move(*read));
}

}  // namespace kiv_core::element::value
