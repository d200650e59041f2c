#pragma once
// A component's script methods written once. Each method table names its methods in one list
// macro, a row per method in the order scripts are told them, and the table, each method's
// argument declarations and its argument decoding are made from that list (the list's line-end
// backslashes left out here):
//
//     #define KIV_DIFF_VIEW_METHODS(X)
//         X("hunks", dv_api_hunks, &dv_api_result)
//         X("goToHunk", dv_api_go_to_hunk, nullptr, ("index", nullptr))
//     KIV_METHODS_DEFINE(DiffViewApi, KIV_DIFF_VIEW_METHODS)  // in the .cpp, inside the Api's namespace
//
// A row is X("scriptName", body, result, arguments...):
//   body       a function `R body(const Api& api, A... arguments)`; its parameters after the method
//              object are the arguments' native types, decoded in order before the call runs
//   result     the script type text of what the method answers, or nullptr for one that answers
//              nothing (a body giving `void`)
//   arguments  ("name", type text) pairs, one per parameter; an argument whose type is an
//              `std::optional` is declared optional
// A body gives nothing (`void`), a value that encodes itself, or a `tl::expected` of such a value
// and an error text, which the call throws. A bad argument is refused with the error naming the
// method and the argument, before the body runs. The .cpp expanding `KIV_METHODS_DEFINE` includes
// "kiv-base/lib/method_rows.h" and the decoders of the arguments' types.

#include "kiv-base/lib/list_each.h"

#define KIV_METHODS_ONE(...) +1
#define KIV_METHODS_ARG_NAME(name, ts) std::string_view(name)
#define KIV_METHODS_ARG_TYPE(name, ts) ::kiv_core::element::component::TypeText(ts)

// A method's row record: its name, its body and its arguments' names and type texts.
#define KIV_METHODS_ENTRY(script, body, result, ...)                                        \
    struct body##_row {                                                                     \
        static constexpr size_t COUNT = 0 KIV_EACH(KIV_METHODS_ONE, __VA_ARGS__);           \
        static constexpr std::string_view NAME = script;                                    \
        static constexpr auto BODY = &body;                                                 \
        static constexpr std::array<std::string_view, COUNT> NAMES{                         \
            KIV_EACH_LISTED(KIV_METHODS_ARG_NAME, __VA_ARGS__)};                            \
        static constexpr std::array<::kiv_core::element::component::TypeText, COUNT> TYPES{ \
            KIV_EACH_LISTED(KIV_METHODS_ARG_TYPE, __VA_ARGS__)};                            \
        static constexpr auto ARGS = ::kiv_base::method_rows::declared<BODY>(NAMES, TYPES); \
    };

#define KIV_METHODS_ROW(script, body, result, ...) \
    {script, "", body##_row::ARGS, nullptr, &::kiv_base::method_rows::call<body##_row>, result},

// The method table of `Api`, in its .cpp, inside its namespace. The table's size, written in the
// Api's header, is the number of rows: a table with fewer would be filled with empty methods.
#define KIV_METHODS_DEFINE(Api, LIST)                                                      \
    namespace {                                                                            \
    LIST(KIV_METHODS_ENTRY)                                                                \
    }                                                                                      \
    const ::kiv_core::element::component::Method Api::METHODS[] = {LIST(KIV_METHODS_ROW)}; \
    static_assert(std::size(Api::METHODS) == 0 LIST(KIV_METHODS_ONE), "one method per row of the list");
