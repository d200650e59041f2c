#pragma once
// Code-split chunks: the bundle asks for a chunk with `__kiv_import(id, dependencies)`, the host
// records which ids it needs, the engine driver delivers each one's code (or a failure), and once
// every chunk an import waits for is present the chunk is loaded as a module relative to the entry
// bundle and the import settles with its namespace.

#include "kiv-js/web/js.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::chunks {

// Defines the global `__kiv_import` and compiles the importer the load job calls.
web::js::Result<void> install(JSContext* ctx);
// Whether an id may name a chunk of this app.
bool valid_chunk_id(std::string_view id);
// The engine driver delivers a chunk's source.
void add(JSContext* ctx, const std::string& id, std::string source);
// The engine driver reports that a chunk cannot be loaded.
void failed(JSContext* ctx, const std::string& id, std::string_view error);
// Appends the ids asked for since the last take, in the order first asked for.
void take_requests(JSContext* ctx, std::vector<std::string>& out);
void start_ready(JSContext* ctx);

}  // namespace kiv_js::chunks
