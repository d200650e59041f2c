#include "kiv-base/rich_editor/js/extensions.h"

#include "kiv-base/rich_editor/js/binding.h"
#include "kiv-base/rich_editor/js/extension_api.h"
#include "kiv-core/element/component/registry.h"

#include <string>
#include <utility>

namespace kiv_base::rich_editor::js::extensions {

namespace {

constexpr std::array<BuiltinClass, kBuiltinClassCount> BUILTIN_CLASSES = {{
    {"StarterKit", "starterKit"},     {"Document", "doc"},
    {"Paragraph", "paragraph"},       {"Heading", "heading"},
    {"Blockquote", "blockquote"},     {"BulletList", "bulletList"},
    {"OrderedList", "orderedList"},   {"ListItem", "listItem"},
    {"TaskList", "taskList"},         {"TaskItem", "taskItem"},
    {"CodeBlock", "codeBlock"},       {"HardBreak", "hardBreak"},
    {"HorizontalRule", "horizontalRule"}, {"RichImage", "image"},
    {"Bold", "bold"},                 {"Italic", "italic"},
    {"Strike", "strike"},             {"Code", "code"},
    {"Underline", "underline"},       {"RichLink", "link"},
    {"Highlight", "highlight"},       {"Subscript", "subscript"},
    {"Superscript", "superscript"},   {"RichTextStyle", "textStyle"},
    {"TextAlign", "textAlign"},       {"History", "history"},
    {"TrailingNode", "trailingNode"}, {"Typography", "typography"},
    {"ListKeymap", "listKeymap"},     {"TableKit", "tableKit"},
    {"RichTable", "table"},           {"RichTableRow", "tableRow"},
    {"RichTableHeader", "tableHeader"}, {"RichTableCell", "tableCell"},
}};

using extension_api::RichExtension;
using extension_api::RichExtensionConfig;
using kiv_core::element::class_::Instance;
using kiv_core::element::class_::Member;
using kiv_core::element::class_::MemberKind;

void builtin_returns(std::vector<const class_::ClassDef*>& classes) { classes.push_back(&RichExtension::DEF); }

constexpr module::ArgDecl BUILTIN_CONFIGURE_ARGS[] = {{"options", module::no_type, true}};
constexpr module::ArgDecl BUILTIN_EXTEND_ARGS[] = {{"config", module::no_type, false}};

template <size_t I>
struct Builtin {
    static const std::string& label(std::string_view member) {
        static const std::string configure = std::string(BUILTIN_CLASSES[I].class_name) + ".configure";
        static const std::string extend = std::string(BUILTIN_CLASSES[I].class_name) + ".extend";
        return member == "configure" ? configure : extend;
    }
    static tl::expected<JsRaw, Thrown> configure(const JsHost& h) {
        return function<std::optional<Json>>(h, label("configure"), {"options"},
                                             [](std::optional<Json> options) -> Outcome<Instance<RichExtension>> {
                                                 auto made = extension_api::named(BUILTIN_CLASSES[I].extension_name, options);
                                                 if (!made) return fail(std::move(made.error()));
                                                 return fresh(std::move(*made));
                                             });
    }
    static tl::expected<JsRaw, Thrown> extend(const JsHost& h) {
        return function<RichExtensionConfig>(h, label("extend"), {"config"},
                                             [](RichExtensionConfig config) -> Outcome<Instance<RichExtension>> {
                                                 auto made = extension_api::named(BUILTIN_CLASSES[I].extension_name, std::nullopt);
                                                 if (!made) return fail(std::move(made.error()));
                                                 return fresh(made->extend(config));
                                             });
    }
    static constexpr Member MEMBERS[] = {
        {module::Sync{&configure}, "configure", "", BUILTIN_CONFIGURE_ARGS, &builtin_returns, {}, nullptr, MemberKind::Static},
        {module::Sync{&extend}, "extend", "", BUILTIN_EXTEND_ARGS, &builtin_returns, {}, nullptr, MemberKind::Static},
    };
    static const class_::ClassDef DEF;
};

template <size_t I>
const class_::ClassDef Builtin<I>::DEF{BUILTIN_CLASSES[I].class_name,
                                       "A built-in editor extension, configured or extended into a RichExtension.",
                                       [] { return std::type_index(typeid(Builtin<I>)); },
                                       [] { return BUILTIN_CLASSES[I].class_name; }, Builtin<I>::MEMBERS};

template <size_t... I>
std::array<const class_::ClassDef*, kBuiltinClassCount> builtin_defs(std::index_sequence<I...>) {
    return {&Builtin<I>::DEF...};
}

}  // namespace

const std::array<BuiltinClass, kBuiltinClassCount>& builtin_classes() { return BUILTIN_CLASSES; }

std::optional<std::string_view> extension_name_of_class(std::string_view class_name) {
    for (const BuiltinClass& entry : BUILTIN_CLASSES)
        if (entry.class_name == class_name) return entry.extension_name;
    return std::nullopt;
}

const std::array<const class_::ClassDef*, kBuiltinClassCount>& class_defs() {
    static const std::array<const class_::ClassDef*, kBuiltinClassCount> defs =
        builtin_defs(std::make_index_sequence<kBuiltinClassCount>());
    return defs;
}

void register_classes(kiv_core::element::component::Registry& registry) {
    for (const class_::ClassDef* def : class_defs()) registry = std::move(registry).class_def(*def);
}

}  // namespace kiv_base::rich_editor::js::extensions
