// What scripts see of every component of the library: its props (name, kind, whether optional, type),
// its events (name, parameter, type) and its methods (name, arguments with their types, result),
// listed in a fixed order and compared with the checked-in listing. A change to how components declare
// these must leave the listing as it is; a change a component means to make shows here and is written
// into the listing with KIV_UPDATE_REFERENCES=1 (read the difference before committing it).
#include "kiv-base/lib/registry.h"

#include "kiv-core/element/component/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace kiv_base {
namespace {

namespace component = kiv_core::element::component;

const char* kind_name(component::PropKind kind) {
    switch (kind) {
    case component::PropKind::Value: return "value";
    case component::PropKind::Render: return "render";
    case component::PropKind::Slot: return "slot";
    case component::PropKind::Children: return "children";
    case component::PropKind::Items: return "items";
    }
    return "?";
}

// One line per component, prop, event and method; types as the declarations give them, on one line.
std::string listing() {
    std::ostringstream out;
    auto flat = [](std::string text) {
        for (char& c : text)
            if (c == '\n') c = ' ';
        return text;
    };
    const auto set = component::Registry::merged({registry()});
    for (const auto& spec : set.specs()) {
        out << "component " << spec->name << " (" << spec->type_name << ")"
            << (spec->reactive_children ? " reactive-children" : "") << (spec->row_data ? " row-data" : "") << "\n";
        for (const auto& p : spec->props)
            out << "  prop " << p.name << " " << kind_name(p.kind) << (p.optional ? " optional" : "") << ": "
                << flat(p.ts) << "\n";
        for (const auto& e : spec->events) out << "  event " << e.name << "(" << e.param << "): " << flat(e.ts) << "\n";
        for (const auto& m : spec->methods) {
            out << "  method " << m.name << "(";
            for (size_t i = 0; i < m.args.size(); ++i)
                out << (i ? ", " : "") << m.args[i].name << (m.args[i].optional ? "?" : "") << ": " << flat(m.args[i].ts);
            out << ")" << (m.result ? ": " + flat(*m.result) : "") << "\n";
        }
    }
    return out.str();
}

TEST(RegistryListing, EveryComponentShowsScriptsWhatTheListingHolds) {
    const char* root = std::getenv("KIV_SOURCE_DIR");
    ASSERT_NE(root, nullptr) << "KIV_SOURCE_DIR names the source tree";
    const std::string path = std::string(root) + "/kiv-base/tests/reference/registry_listing.txt";
    const std::string now = listing();
    std::ifstream in(path);
    std::stringstream held;
    held << in.rdbuf();
    const char* update = std::getenv("KIV_UPDATE_REFERENCES");
    if (update && std::string(update) == "1" && held.str() != now) {
        std::ofstream(path) << now;
        GTEST_SKIP() << "wrote " << path;
    }
    ASSERT_TRUE(in.good() || !held.str().empty()) << "no listing at " << path;
    if (held.str() == now) return;
    // The first line that differs, to say where.
    std::istringstream a(held.str()), b(now);
    std::string la, lb;
    int line = 0;
    while (true) {
        const bool ga = bool(std::getline(a, la)), gb = bool(std::getline(b, lb));
        ++line;
        if (!ga && !gb) break;
        if (!ga || !gb || la != lb) {
            FAIL() << "line " << line << " of " << path << "\n  listed: " << (ga ? la : "(end)")
                   << "\n  now:    " << (gb ? lb : "(end)");
        }
    }
}

}  // namespace
}  // namespace kiv_base
