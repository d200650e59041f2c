#include "kiv-core/testing/core_harness.h"

#include "kiv-core/core/actions/call_settle.h"
#include "kiv-core/element/json_host.h"
#include "kiv-core/fatal.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/style/style.h"

namespace kiv_core::testing {

CoreHarness::CoreHarness(float width, float height) : CoreHarness(nullptr, width, height) {}

CoreHarness::CoreHarness(std::shared_ptr<text::TextEngine> text, float width, float height)
    : core(text ? std::move(text) : engine, width, height), m_clock_guard(clock.enter()) {}

void CoreHarness::must(ops::Op op) {
    auto result = core.apply(std::move(op));
    if (!result) fatal("op refused: " + result.error().debug());
}

void CoreHarness::create(uint32_t id, ops::Tag tag) { must(ops::op::Create{id, tag}); }

void CoreHarness::prop(uint32_t id, ops::Prop prop) {
    must(ops::op::SetProp{id, std::make_shared<const ops::Prop>(std::move(prop))});
}

std::shared_ptr<const style::StylePatch> CoreHarness::patch_of(
    std::initializer_list<std::pair<const char*, style::StyleValue>> decls) {
    auto patch = std::make_shared<style::StylePatch>();
    style::Style scratch;
    for (auto [name, value] : decls) {
        if (!patch->set(scratch, name, value)) fatal(std::string("declaration refused: ") + name);
    }
    return patch;
}

void CoreHarness::create_text(uint32_t id, std::string text) {
    must(ops::op::CreateText{id, std::move(text)});
}

void CoreHarness::insert(uint32_t parent, uint32_t child, std::optional<uint32_t> anchor) {
    must(ops::op::Insert{parent, child, anchor});
}

void CoreHarness::view(uint32_t id, uint32_t parent, float width, float height, ops::Tag tag) {
    create(id, tag);
    style(id, sized(width, height));
    insert(parent, id);
}

void CoreHarness::style(uint32_t id, const style::Style& s) {
    must(ops::op::SetStyle{id, nullptr, std::make_shared<const style::Style>(s)});
}

style::Style CoreHarness::sized(float width, float height) {
    style::Style s;
    s.layout.size = {kiv_layout::Length::points(width), kiv_layout::Length::points(height)};
    return s;
}

std::vector<std::string> CoreHarness::error_events() const {
    std::vector<std::string> out;
    for (const auto& e : core.events) {
        if (e.kind != ops::EventKind::Error) continue;
        const auto& fields = std::get<ops::PayloadFields>(e.payload);
        std::string line = "#";
        line += std::to_string(e.node);
        line += ' ';
        line += *fields.at(0).value.as_text();
        line += " (";
        line += *fields.at(1).value.as_text();
        line += ')';
        out.push_back(std::move(line));
    }
    return out;
}

namespace {

// A call's answer as JSON text. A native answer is shown as the script side would receive it when
// it is a plain value; one that holds what JSON cannot (a class instance) says so.
std::string answer_text(const core::CallAnswer& answer) {
    if (const auto* json = std::get_if<element::Json>(&answer)) return json->dump();
    const auto& native = std::get<core::NativeAnswer>(answer).value;
    if (!native) return "undefined";
    element::json_host::JsonHost host;
    auto value = std::move(*native).to_js_value(host);
    if (!value) return "<" + value.error() + ">";
    auto json = host.to_json(value->raw());
    return json ? json->dump() : "<" + json.error() + ">";
}

}  // namespace

std::vector<std::string> CoreHarness::settled_calls() const {
    std::vector<std::string> out;
    for (const auto& e : core.events) {
        const auto* settle = std::get_if<std::shared_ptr<const core::CallSettle>>(&e.payload);
        if (!settle) continue;
        const core::CallSettle& s = **settle;
        if (!s.result) {
            out.push_back(std::to_string(s.call) + " ! " + s.result.error().message());
            continue;
        }
        out.push_back(std::to_string(s.call) + " = " + answer_text(*s.result));
    }
    return out;
}

std::string CoreHarness::commit() {
    auto batch = core.commit();
    if (!batch) return "";
    std::string text = listing(*batch);
    sink.submit(std::move(*batch));
    return text;
}

std::string CoreHarness::commit(const std::vector<std::string_view>& names) {
    auto batch = core.commit();
    if (!batch) return "";
    std::string text = listing(*batch, names);
    sink.submit(std::move(*batch));
    return text;
}

core::Key CoreHarness::key(uint32_t id) const {
    auto k = core.key(id);
    if (!k) fatal("no node " + std::to_string(id));
    return *k;
}

}  // namespace kiv_core::testing
