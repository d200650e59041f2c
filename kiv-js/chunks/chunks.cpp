#include "kiv-js/chunks/chunks.h"

#include "kiv-js/modules/table.h"

#include <fmt/format.h>

namespace kiv_js::chunks {

namespace {

namespace js = web::js;
using js::Result;
using js::V;

// The entry bundle's importer; ids reach it as values, never as source text.
constexpr std::string_view IMPORTER = "(id) => import(id)";

JSValue load_job(JSContext* ctx, int argc, JSValueConst* argv) {
    JSValueConst on_resolve = argc > 0 ? argv[0] : JS_UNDEFINED;
    JSValueConst on_reject = argc > 1 ? argv[1] : JS_UNDEFINED;
    JSValueConst id_value = argc > 2 ? argv[2] : JS_UNDEFINED;
    auto fail = [&]() -> JSValue {
        V reason = js::take_exception(ctx);
        JSValueConst arg = reason.get();
        JS_FreeValue(ctx, JS_Call(ctx, on_reject, JS_UNDEFINED, 1, &arg));
        return JS_UNDEFINED;
    };
    auto id = js::to_string(ctx, id_value);
    if (!id) return fail();
    if (id->find('\0') != std::string::npos) {
        js::type_error(ctx, "bad chunk id");
        return fail();
    }
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table || !table->imports().importer.is_object()) {
        js::internal_error(ctx, "native module table is not installed");
        return fail();
    }
    V importer = table->imports().importer.copy();
    V promise = V::take(ctx, JS_Call(ctx, importer.get(), JS_UNDEFINED, 1, &id_value));
    if (promise.is_exception()) return fail();
    JSValueConst arg = promise.get();
    JS_FreeValue(ctx, JS_Call(ctx, on_resolve, JS_UNDEFINED, 1, &arg));
    return JS_UNDEFINED;
}

JSValue import_chunk(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) {
    js::Args args{argc, argv};
    auto id = js::to_string(ctx, args[0]);
    if (!id) return JS_EXCEPTION;
    std::vector<std::string> ids{*id};
    if (argc > 1 && !JS_IsUndefined(args[1]) && !JS_IsNull(args[1])) {
        auto walked = js::for_each(ctx, args[1], [&](JSContext* c, V item) -> Result<void> {
            auto text = js::to_string(c, item.get());
            if (!text) return js::thrown();
            ids.push_back(std::move(*text));
            return {};
        });
        if (!walked) return JS_EXCEPTION;
    }
    for (const std::string& each : ids)
        if (!valid_chunk_id(each)) {
            V reason = js::type_error_value(ctx, fmt::format("'{}' is not a chunk of this app", each));
            auto promise = js::rejected(ctx, reason.get());
            return promise ? promise->release() : JS_EXCEPTION;
        }
    auto deferred = js::Deferred::make(ctx);
    if (!deferred) return JS_EXCEPTION;
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) {
        js::internal_error(ctx, "native module table is not installed");
        return JS_EXCEPTION;
    }
    Imports& imports = table->imports();
    for (const std::string& each : ids)
        if (!table->chunks().has(each) && imports.requested.insert(each).second) imports.requests.push_back(each);
    V promise = deferred->promise.copy();
    imports.pending.push_back(Pending{*id, std::move(ids), std::move(*deferred)});
    start_ready(ctx);
    return promise.release();
}

}  // namespace

bool valid_chunk_id(std::string_view id) {
    if (id.size() < 4 || !id.ends_with(".js") || id.front() == '.') return false;
    for (size_t i = 0; i < id.size(); ++i) {
        const auto c = static_cast<unsigned char>(id[i]);
        if (c <= 0x1F || c == 0x7F) return false;
        // U+0080–U+009F arrive as C2 80–C2 9F.
        if (c == 0xC2 && i + 1 < id.size()) {
            const auto next = static_cast<unsigned char>(id[i + 1]);
            if (next >= 0x80 && next <= 0x9F) return false;
        }
        if (c == '/' || c == '\\' || c == ':' || c == '?' || c == '#' || c == '%') return false;
    }
    return true;
}

Result<void> install(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return tl::unexpected(js::internal_error(ctx, "native module table is not installed"));
    V importer = V::take(ctx, JS_Eval(ctx, IMPORTER.data(), IMPORTER.size(), "bundle.js", JS_EVAL_TYPE_GLOBAL));
    if (importer.is_exception()) return js::thrown();
    table->imports().importer = std::move(importer);
    V fn = V::take(ctx, JS_NewCFunction2(ctx, import_chunk, "__kiv_import", 2, JS_CFUNC_generic, 0));
    if (fn.is_exception()) return js::thrown();
    V global = V::take(ctx, JS_GetGlobalObject(ctx));
    if (!js::define_property(ctx, global.get(), "__kiv_import", std::move(fn), false)) return js::thrown();
    return {};
}

void start_ready(JSContext* ctx) {
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return;
    std::vector<Pending> ready;
    {
        Imports& imports = table->imports();
        std::vector<Pending> waiting;
        for (Pending& p : imports.pending) {
            bool all = true;
            for (const std::string& each : p.ids) all = all && table->chunks().has(each);
            (all ? ready : waiting).push_back(std::move(p));
        }
        imports.pending = std::move(waiting);
    }
    for (Pending& p : ready) {
        auto id = js::string(ctx, p.id);
        if (!id) {
            V reason = js::take_exception(ctx);
            p.deferred.reject(ctx, reason.get());
            continue;
        }
        JSValueConst args[3] = {p.deferred.resolve_fn.get(), p.deferred.reject_fn.get(), id->get()};
        JS_EnqueueJob(ctx, load_job, 3, args);
    }
}

void add(JSContext* ctx, const std::string& id, std::string source) {
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return;
    if (table->chunks().loaded.contains(id)) return;
    table->chunks().codes.insert_or_assign(id, std::move(source));
    table->imports().requested.erase(id);
    start_ready(ctx);
}

void failed(JSContext* ctx, const std::string& id, std::string_view error) {
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return;
    std::vector<Pending> affected;
    {
        Imports& imports = table->imports();
        imports.requested.erase(id);
        std::vector<Pending> others;
        for (Pending& p : imports.pending) {
            const bool waits = std::find(p.ids.begin(), p.ids.end(), id) != p.ids.end();
            (waits ? affected : others).push_back(std::move(p));
        }
        imports.pending = std::move(others);
    }
    for (Pending& p : affected) {
        const std::string message = p.id == id ? fmt::format("could not load chunk '{}': {}", id, error)
                                               : fmt::format("could not load chunk '{}' (for '{}'): {}", id, p.id, error);
        p.deferred.reject(ctx, js::type_error_value(ctx, message).get());
    }
}

void take_requests(JSContext* ctx, std::vector<std::string>& out) {
    modules::ModuleTable* table = modules::table_of(ctx);
    if (!table) return;
    auto& requests = table->imports().requests;
    out.insert(out.end(), std::make_move_iterator(requests.begin()), std::make_move_iterator(requests.end()));
    requests.clear();
}

}  // namespace kiv_js::chunks
