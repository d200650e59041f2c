#pragma once
// The chunk imports a runtime waits on: imports not started yet, the chunk ids to hand to the engine
// driver and the ids asked for and neither delivered nor failed yet.

#include "kiv-js/web/js.h"

#include <string>
#include <unordered_set>
#include <vector>

namespace kiv_js::chunks {

struct Pending {
    std::string id;
    // `id` first, then the dependencies the script named.
    std::vector<std::string> ids;
    web::js::Deferred deferred;
};

struct Imports {
    std::vector<Pending> pending;
    std::vector<std::string> requests;
    std::unordered_set<std::string> requested;
    // `(id) => import(id)`, compiled under the entry bundle's name so ids resolve as the bundle's own.
    web::js::V importer;

    // Drops every waiting import unsettled.
    void clear() {
        pending.clear();
        requests.clear();
        requested.clear();
        importer = web::js::V();
    }
};

}  // namespace kiv_js::chunks
