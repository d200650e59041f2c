#include "kiv-base/rich_editor/js/session.h"

#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/extensions/character_count.h"
#include "kiv-base/rich_editor/extensions/history.h"
#include "kiv-base/rich_editor/extensions/suggestion.h"
#include "kiv-base/rich_editor/js/commands.h"
#include "kiv-base/rich_editor/js/decorations.h"
#include "kiv-base/rich_editor/js/json.h"
#include "kiv-base/rich_editor/js/transactions.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-core/log/log.h"

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <unordered_map>

namespace kiv_base::rich_editor::js {

namespace {

namespace session_callback = kiv_core::element::callback;
using commands::RichCommand;
using commands::RichFormat;
using json::Content;
using kiv_core::element::value::Usize;
using state::EditorState;
using state::Transaction;
using view::session::SessionEventKind;
using view::session::ViewRequest;
using SessionStop = kiv_core::element::system::Stop;
using SessionFormatArg = std::optional<RichFormat>;
using SessionListener = session_callback::Callback<Json>;

constexpr std::string_view SESSION_LOG_TARGET = "kiv_base::rich_editor::js";

std::atomic<uint64_t> NEXT_EVENT_HOOK{1};
std::atomic<uint64_t> NEXT_TR{1};

// The script listeners of editor events on this thread, by hook number. Hooks destroyed while the
// thread ends, after the table, find it gone.
thread_local bool EVENT_HOOKS_GONE = false;
struct EventHookTable {
    std::unordered_map<uint64_t, ScriptFunction> entries;
    ~EventHookTable() { EVENT_HOOKS_GONE = true; }
};
thread_local EventHookTable EVENT_HOOKS;

// The refusal of a change made from inside the editor's own application (a plugin hook that
// reaches its session): waiting for the session there would wait for ourselves.
Fail session_reentrant_error() { return type_error(class_::reentrant("RichEditorSession")); }

Fail session_state_failure(const state::StateError& error) {
    if (error.kind == state::StateError::Kind::Reentrant) return session_reentrant_error();
    return plain_error(error.text());
}

// The position check of every member that takes one.
Outcome<size_t> checked_session_pos(std::string_view member, size_t pos, const model::Node& doc) {
    const size_t size = doc.content_size();
    if (pos > size)
        return fail(range_error(
            fmt::format("{}: position {} out of range (the document's are 0 to {})", member, pos, size)));
    return pos;
}

Outcome<model::ResolvedPos> resolved_session_pos(const model::Node& doc, size_t pos) {
    auto r = model::ResolvedPos::resolve(doc, pos);
    if (!r) return fail(range_error(r.error().text()));
    return std::move(r.value());
}

Outcome<std::optional<model::Attrs>> session_attrs_filter(const std::optional<Json>& attrs) {
    auto read = commands::attrs_of(attrs ? &*attrs : nullptr);
    if (!read) return fail(type_error(std::move(read.error())));
    return std::move(read.value());
}

// "x" and "y" of a point, each a JSON number; none when either is missing or of another kind.
std::optional<std::pair<float, float>> session_point_of(const Json& point) {
    if (!point.is_object()) return std::nullopt;
    auto x = point.find("x");
    auto y = point.find("y");
    if (x == point.end() || y == point.end() || !x->is_number() || !y->is_number()) return std::nullopt;
    return std::pair<float, float>(x->get<float>(), y->get<float>());
}

std::optional<Json> session_rect_json(const std::optional<view::session::ViewRect>& rect) {
    if (!rect) return std::nullopt;
    return json::rect_json(rect->x, rect->y, rect->width, rect->height);
}

bool session_doc_is_empty(const model::Node& doc) {
    if (doc.content_size() == 0) return true;
    return doc.child_count() == 1 && doc.child(0).is_textblock() && doc.child(0).content_size() == 0;
}

Outcome<bool> run_session_command(const EditorSession& session, const commands::CommandFn& command) {
    if (session.applying_on_this_thread()) return fail(session_reentrant_error());
    InCall raised;
    return session.run(command);
}

using SessionHandles = RichEditorSession::Handles;
auto take_session_handles = [](const RichEditorSession& s, auto&...) { return s.handles(); };

// --- the members ---

template <class F>
tl::expected<JsRaw, Thrown> session_getter(const JsHost& h, std::string_view name, F f) {
    return member<RichEditorSession>(h, name, {}, [&](const RichEditorSession& s) { return f(s, s.session().state()); });
}

constexpr module::ArgDecl SESSION_COMMAND_ARGS[] = {{"command"}};
constexpr module::ArgDecl SESSION_IS_ACTIVE_ARGS[] = {{"name", module::no_type, true}, {"attrs", module::no_type, true}};
constexpr module::ArgDecl SESSION_NAME_ARGS[] = {{"name"}};
constexpr module::ArgDecl SESSION_MARK_RANGE_ARGS[] = {{"pos"}, {"name"}, {"attrs", module::no_type, true}};
constexpr module::ArgDecl SESSION_PARENT_ARGS[] = {{"name"}, {"pos", module::no_type, true}};
constexpr module::ArgDecl SESSION_POS_ARGS[] = {{"pos"}};
constexpr module::ArgDecl SESSION_COORDS_ARGS[] = {{"coords"}};
constexpr module::ArgDecl SESSION_PAGE_ARGS[] = {{"page"}};
constexpr module::ArgDecl SESSION_DRAG_ARGS[] = {{"pos"}, {"page"}};
constexpr module::ArgDecl SESSION_EDITABLE_ARGS[] = {{"editable"}};
constexpr module::ArgDecl SESSION_ON_ARGS[] = {{"event"}, {"listener"}};
constexpr module::Overload SESSION_ON_OVERLOADS[] = {{SESSION_ON_ARGS, module::no_type}, {SESSION_ON_ARGS, module::no_type}};
constexpr module::ArgDecl SESSION_TR_ARGS[] = {{"tr"}};
constexpr module::ArgDecl SESSION_HANDLER_ARGS[] = {{"handler"}};
constexpr module::ArgDecl SESSION_CONTENT_ARGS[] = {{"content"}, {"format", module::no_type, true}};
constexpr module::ArgDecl SESSION_TEXT_BETWEEN_ARGS[] = {
    {"from", module::no_type, true}, {"to", module::no_type, true}, {"blockSeparator", module::no_type, true}};
constexpr module::ArgDecl SESSION_DECORATIONS_ARGS[] = {{"key"}, {"decorations"}};
constexpr module::ArgDecl SESSION_KEY_ARGS[] = {{"key", module::no_type, true}};
constexpr module::ArgDecl SESSION_MODE_ARGS[] = {{"mode", module::no_type, true}};

// A geometry member over one position: the position checked against the document, then the
// rectangle's JSON (null where nothing is laid out there).
tl::expected<JsRaw, Thrown> session_rect_at(const JsHost& h, std::string_view name,
                                            std::optional<view::session::ViewRect> (EditorSession::*rect_at)(size_t) const) {
    return member<RichEditorSession, Usize>(h, name, {"pos"},
                                            [name, rect_at](const RichEditorSession& s, Usize pos) -> Outcome<std::optional<Json>> {
                                                if (auto c = checked_session_pos(name, pos.value, s.session().state().doc()); !c)
                                                    return tl::make_unexpected(std::move(c.error()));
                                                return session_rect_json((s.session().*rect_at)(pos.value));
                                            });
}

// A member from a point ({"x", "y"}) to the position there, or null.
tl::expected<JsRaw, Thrown> session_pos_at(const JsHost& h, std::string_view name, std::string_view argument,
                                           std::optional<size_t> (EditorSession::*pos_at)(float, float) const) {
    return member<RichEditorSession, Json>(h, name, {argument}, [pos_at](const RichEditorSession& s, Json point) -> std::optional<double> {
        auto at = session_point_of(point);
        if (!at) return std::nullopt;
        auto pos = (s.session().*pos_at)(at->first, at->second);
        if (!pos) return std::nullopt;
        return double(*pos);
    });
}

using SessionMemberKind = class_::MemberKind;
// One member row: its name, arguments, kind and the body of its binding.
#define KIV_RICH_MEMBER(NAME, ARGS, KIND, ...) \
    {module::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> __VA_ARGS__}, NAME, "", ARGS, nullptr, {}, module::no_type, KIND}

const class_::Member SESSION_MEMBERS[] = {
    KIV_RICH_MEMBER("state", {}, SessionMemberKind::Getter,
                    { return session_getter(h, "state", [](const RichEditorSession&, const EditorState& st) { return st.to_json(); }); }),
    KIV_RICH_MEMBER("doc", {}, SessionMemberKind::Getter,
                    { return session_getter(h, "doc", [](const RichEditorSession&, const EditorState& st) { return json::node_written(st.doc()); }); }),
    KIV_RICH_MEMBER("selection", {}, SessionMemberKind::Getter, {
        return session_getter(h, "selection", [](const RichEditorSession&, const EditorState& st) { return st.selection().to_json(); });
    }),
    KIV_RICH_MEMBER("revision", {}, SessionMemberKind::Getter,
                    { return session_getter(h, "revision", [](const RichEditorSession&, const EditorState& st) { return double(st.id()); }); }),
    KIV_RICH_MEMBER("isEmpty", {}, SessionMemberKind::Getter,
                    { return session_getter(h, "isEmpty", [](const RichEditorSession&, const EditorState& st) { return session_doc_is_empty(st.doc()); }); }),
    KIV_RICH_MEMBER("undoDepth", {}, SessionMemberKind::Getter, {
        return session_getter(h, "undoDepth", [](const RichEditorSession&, const EditorState& st) {
            auto history = rich_editor::extensions::history::history_state(st);
            return double(history ? history->done.event_count() : 0);
        });
    }),
    KIV_RICH_MEMBER("redoDepth", {}, SessionMemberKind::Getter, {
        return session_getter(h, "redoDepth", [](const RichEditorSession&, const EditorState& st) {
            auto history = rich_editor::extensions::history::history_state(st);
            return double(history ? history->undone.event_count() : 0);
        });
    }),
    KIV_RICH_MEMBER("composing", {}, SessionMemberKind::Getter,
                    { return member<RichEditorSession>(h, "composing", {}, [](const RichEditorSession& s) { return s.session().composing(); }); }),
    KIV_RICH_MEMBER("run", SESSION_COMMAND_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, RichCommand>(
            h, "run", {"command"},
            [](const RichEditorSession& s, RichCommand& command) -> Outcome<std::pair<SessionHandles, commands::CommandFn>> {
                auto resolved_command = commands::resolve_with(command, s.schema(), *s.commands());
                if (!resolved_command) return fail(type_error(std::move(resolved_command.error())));
                return std::pair<SessionHandles, commands::CommandFn>(s.handles(), std::move(resolved_command.value()));
            },
            [](Outcome<std::pair<SessionHandles, commands::CommandFn>> taken, RichCommand) -> Outcome<bool> {
                if (!taken) return tl::make_unexpected(std::move(taken.error()));
                return run_session_command(taken->first.session, taken->second);
            });
    }),
    KIV_RICH_MEMBER("can", SESSION_COMMAND_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, RichCommand>(h, "can", {"command"},
                                                      [](const RichEditorSession& s, RichCommand command) -> Outcome<bool> {
                                                          auto resolved_command =
                                                              commands::resolve_with(command, s.schema(), *s.commands());
                                                          if (!resolved_command)
                                                              return fail(type_error(std::move(resolved_command.error())));
                                                          return s.session().can(resolved_command.value());
                                                      });
    }),
    KIV_RICH_MEMBER("isActive", SESSION_IS_ACTIVE_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::optional<std::string>, std::optional<Json>>(
            h, "isActive", {"name", "attrs"},
            [](const RichEditorSession& s, std::optional<std::string> name, std::optional<Json> attrs) -> Outcome<bool> {
                auto filter = session_attrs_filter(attrs);
                if (!filter) return tl::make_unexpected(std::move(filter.error()));
                std::optional<std::string_view> shown;
                if (name) shown = *name;
                return rich_editor::commands::helpers::is_active(s.session().state(), shown, filter->value_or(model::Attrs()));
            });
    }),
    KIV_RICH_MEMBER("getAttributes", SESSION_NAME_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::string>(h, "getAttributes", {"name"},
                                                      [](const RichEditorSession& s, std::string name) {
                                                          return json::attrs_json(s.session().get_attributes(name));
                                                      });
    }),
    KIV_RICH_MEMBER("getMarkRange", SESSION_MARK_RANGE_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, Usize, std::string, std::optional<Json>>(
            h, "getMarkRange", {"pos", "name", "attrs"},
            [](const RichEditorSession& s, Usize pos, std::string name, std::optional<Json> attrs) -> Outcome<std::optional<Json>> {
                const EditorState st = s.session().state();
                if (auto checked = checked_session_pos("getMarkRange", pos.value, st.doc()); !checked)
                    return tl::make_unexpected(std::move(checked.error()));
                auto type = s.schema().mark_type(name);
                if (!type) return fail(type_error(fmt::format("the schema has no mark type `{}`", name)));
                auto at = resolved_session_pos(st.doc(), pos.value);
                if (!at) return tl::make_unexpected(std::move(at.error()));
                auto filter = session_attrs_filter(attrs);
                if (!filter) return tl::make_unexpected(std::move(filter.error()));
                auto range = rich_editor::commands::helpers::get_mark_range(*at, *type, *filter);
                if (!range) return std::optional<Json>();
                Json out = Json::object();
                out["from"] = range->first;
                out["to"] = range->second;
                return std::optional<Json>(std::move(out));
            });
    }),
    KIV_RICH_MEMBER("findParentNode", SESSION_PARENT_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::string, std::optional<Usize>>(
            h, "findParentNode", {"name", "pos"},
            [](const RichEditorSession& s, std::string name, std::optional<Usize> pos) -> Outcome<std::optional<Json>> {
                const EditorState st = s.session().state();
                std::optional<model::ResolvedPos> start;
                if (pos) {
                    if (auto checked = checked_session_pos("findParentNode", pos->value, st.doc()); !checked)
                        return tl::make_unexpected(std::move(checked.error()));
                    auto at = resolved_session_pos(st.doc(), pos->value);
                    if (!at) return tl::make_unexpected(std::move(at.error()));
                    start = std::move(*at);
                } else {
                    start = st.selection().resolved_from();
                }
                for (size_t depth = start->depth(); depth >= 1; --depth) {
                    const model::Node& node = start->node(depth);
                    if (node.type().name() != name) continue;
                    Json out = Json::object();
                    out["pos"] = start->before(depth);
                    out["start"] = start->before(depth) + 1;
                    out["depth"] = depth;
                    out["node"] = node.to_json();
                    return std::optional<Json>(std::move(out));
                }
                return std::optional<Json>();
            });
    }),
    KIV_RICH_MEMBER("nodeAt", SESSION_POS_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, Usize>(h, "nodeAt", {"pos"},
                                                [](const RichEditorSession& s, Usize pos) -> Outcome<std::optional<Json>> {
                                                    const EditorState st = s.session().state();
                                                    if (auto checked = checked_session_pos("nodeAt", pos.value, st.doc()); !checked)
                                                        return tl::make_unexpected(std::move(checked.error()));
                                                    auto node = st.doc().node_at(pos.value);
                                                    if (!node) return std::optional<Json>();
                                                    return std::optional<Json>(node->to_json());
                                                });
    }),
    KIV_RICH_MEMBER("resolve", SESSION_POS_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, Usize>(h, "resolve", {"pos"}, [](const RichEditorSession& s, Usize pos) -> Outcome<Json> {
            const EditorState st = s.session().state();
            if (auto checked = checked_session_pos("resolve", pos.value, st.doc()); !checked)
                return tl::make_unexpected(std::move(checked.error()));
            auto at = resolved_session_pos(st.doc(), pos.value);
            if (!at) return tl::make_unexpected(std::move(at.error()));
            const size_t depth = at->depth();
            const size_t start = at->start(depth);
            Json out = Json::object();
            out["pos"] = pos.value;
            out["depth"] = depth;
            out["parentOffset"] = at->parent_offset();
            out["parent"] = at->parent().type().name();
            out["index"] = at->index(depth);
            out["start"] = start;
            out["end"] = start + at->parent().content_size();
            Json marks = Json::array();
            for (const model::Mark& mark : at->marks()) marks.push_back(mark.to_json());
            out["marks"] = std::move(marks);
            return out;
        });
    }),
    KIV_RICH_MEMBER("coordsAtPos", SESSION_POS_ARGS, SessionMemberKind::Method,
                    { return session_rect_at(h, "coordsAtPos", &EditorSession::coords_at_pos); }),
    KIV_RICH_MEMBER("posAtCoords", SESSION_COORDS_ARGS, SessionMemberKind::Method,
                    { return session_pos_at(h, "posAtCoords", "coords", &EditorSession::pos_at_coords); }),
    KIV_RICH_MEMBER("pageCoordsAtPos", SESSION_POS_ARGS, SessionMemberKind::Method,
                    { return session_rect_at(h, "pageCoordsAtPos", &EditorSession::page_coords_at_pos); }),
    KIV_RICH_MEMBER("pageNodeRect", SESSION_POS_ARGS, SessionMemberKind::Method,
                    { return session_rect_at(h, "pageNodeRect", &EditorSession::page_node_rect); }),
    KIV_RICH_MEMBER("posAtPageCoords", SESSION_PAGE_ARGS, SessionMemberKind::Method,
                    { return session_pos_at(h, "posAtPageCoords", "page", &EditorSession::pos_at_page_coords); }),
    KIV_RICH_MEMBER("selectionRect", {}, SessionMemberKind::Method, {
        return member<RichEditorSession>(h, "selectionRect", {},
                                         [](const RichEditorSession& s) { return session_rect_json(s.session().selection_rect()); });
    }),
    KIV_RICH_MEMBER("dragBlock", SESSION_DRAG_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, Usize, Json>(
            h, "dragBlock", {"pos", "page"},
            [](const RichEditorSession& s, Usize& pos, Json&) -> Outcome<SessionHandles> {
                if (auto c = checked_session_pos("dragBlock", pos.value, s.session().state().doc()); !c)
                    return tl::make_unexpected(std::move(c.error()));
                return s.handles();
            },
            [](Outcome<SessionHandles> taken, Usize pos, Json page) -> Outcome<std::monostate> {
                if (!taken) return tl::make_unexpected(std::move(taken.error()));
                if (auto point = session_point_of(page))
                    taken->session.request(ViewRequest::drag_block(pos.value, point->first, point->second));
                return std::monostate{};
            });
    }),
    KIV_RICH_MEMBER("dragTo", SESSION_PAGE_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, Json>(h, "dragTo", {"page"}, take_session_handles, [](SessionHandles taken, Json page) {
            if (auto point = session_point_of(page)) taken.session.request(ViewRequest::drag_to(point->first, point->second));
        });
    }),
    KIV_RICH_MEMBER("endDrag", {}, SessionMemberKind::Method, {
        return member_then<RichEditorSession>(h, "endDrag", {}, take_session_handles,
                                              [](SessionHandles taken) { taken.session.request(ViewRequest::end_drag()); });
    }),
    KIV_RICH_MEMBER("isFocused", {}, SessionMemberKind::Getter,
                    { return member<RichEditorSession>(h, "isFocused", {}, [](const RichEditorSession& s) { return s.session().focused(); }); }),
    KIV_RICH_MEMBER("isEditable", {}, SessionMemberKind::Getter,
                    { return member<RichEditorSession>(h, "isEditable", {}, [](const RichEditorSession& s) { return s.session().editable(); }); }),
    KIV_RICH_MEMBER("setEditable", SESSION_EDITABLE_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, bool>(h, "setEditable", {"editable"}, take_session_handles,
                                                    [](SessionHandles taken, bool editable) { taken.session.set_editable(editable); });
    }),
    {module::Sync{[](const JsHost& h) -> tl::expected<JsRaw, Thrown> {
         return member<RichEditorSession, std::string, SessionListener>(
             h, "on", {"event", "listener"}, [](const RichEditorSession& s, std::string event, SessionListener listener) {
                 return s.on(event, listener.handle());
             });
     }},
     "on", "", SESSION_ON_ARGS, nullptr, SESSION_ON_OVERLOADS, module::no_type, SessionMemberKind::Method},
    KIV_RICH_MEMBER("dispatch", SESSION_TR_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, TransactionArg>(
            h, "dispatch", {"tr"},
            [](const RichEditorSession& s, TransactionArg& tr) -> Outcome<std::pair<SessionHandles, Transaction>> {
                auto taken = s.take_transaction(tr);
                if (!taken) return fail(std::move(taken.error()));
                return std::pair<SessionHandles, Transaction>(s.handles(), std::move(taken.value()));
            },
            [](Outcome<std::pair<SessionHandles, Transaction>> taken, TransactionArg) -> Outcome<std::monostate> {
                if (!taken) return tl::make_unexpected(std::move(taken.error()));
                return dispatch_transaction(taken->first.session, std::move(taken->second));
            });
    }),
    KIV_RICH_MEMBER("applyTransaction", SESSION_TR_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, TransactionArg>(
            h, "applyTransaction", {"tr"},
            [](const RichEditorSession& s, TransactionArg& tr) -> Outcome<std::pair<SessionHandles, Transaction>> {
                auto taken = s.take_transaction(tr);
                if (!taken) return fail(std::move(taken.error()));
                return std::pair<SessionHandles, Transaction>(s.handles(), std::move(taken.value()));
            },
            [](Outcome<std::pair<SessionHandles, Transaction>> taken, TransactionArg) -> Outcome<std::monostate> {
                if (!taken) return tl::make_unexpected(std::move(taken.error()));
                return apply_transaction(taken->first.session, std::move(taken->second));
            });
    }),
    KIV_RICH_MEMBER("dispatchTransaction", SESSION_HANDLER_ARGS, SessionMemberKind::Setter, {
        return member<RichEditorSession, std::optional<SessionListener>>(
            h, "dispatchTransaction", {"handler"}, [](RichEditorSession& s, std::optional<SessionListener> handler) {
                s.set_dispatch_transaction(handler ? handler->handle() : nullptr);
            });
    }),
    KIV_RICH_MEMBER("setContent", SESSION_CONTENT_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, Content, SessionFormatArg>(
            h, "setContent", {"content", "format"}, take_session_handles,
            [](SessionHandles taken, Content content, SessionFormatArg format) -> Outcome<std::monostate> {
                auto value = content.checked();
                if (!value) return tl::make_unexpected(std::move(value.error()));
                auto doc = commands::doc_of(taken.schema, **value, format);
                if (!doc) return fail(std::move(doc.error()));
                const EditorState current = taken.session.state();
                Transaction tr = current.tr();
                auto replaced = tr.replace(0, current.doc().content_size(), model::Slice(doc.value().content(), 0, 0));
                if (!replaced) return fail(replaced.error().text());
                const model::Node& now = tr.doc();
                auto first = state::find_selection_in(now, now, 0, 0, 1, false);
                tr.set_selection(first ? *first : state::Selection::all(now));
                tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Api));
                return dispatch_transaction(taken.session, std::move(tr));
            });
    }),
    KIV_RICH_MEMBER("insertContent", SESSION_CONTENT_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, Content, SessionFormatArg>(
            h, "insertContent", {"content", "format"},
            [](const RichEditorSession& s, Content&, SessionFormatArg&) {
                return std::pair<SessionHandles, std::shared_ptr<const commands::CommandRegistry>>(s.handles(), s.commands());
            },
            [](std::pair<SessionHandles, std::shared_ptr<const commands::CommandRegistry>> taken, Content content,
               SessionFormatArg format) -> Outcome<bool> {
                auto value = content.checked();
                if (!value) return tl::make_unexpected(std::move(value.error()));
                if (auto fragment = commands::fragment_of(taken.first.schema, **value, format); !fragment)
                    return fail(std::move(fragment.error()));
                RichCommand command;
                command.command = commands::RichCommandName::InsertContent;
                command.content = **value;
                command.format = format;
                auto resolved_command = commands::resolve_with(command, taken.first.schema, *taken.second);
                if (!resolved_command) return fail(type_error(std::move(resolved_command.error())));
                return run_session_command(taken.first.session, resolved_command.value());
            });
    }),
    KIV_RICH_MEMBER("getJSON", {}, SessionMemberKind::Method,
                    { return session_getter(h, "getJSON", [](const RichEditorSession&, const EditorState& st) { return json::node_written(st.doc()); }); }),
    KIV_RICH_MEMBER("getHTML", {}, SessionMemberKind::Method, {
        return session_getter(h, "getHTML", [](const RichEditorSession&, const EditorState& st) { return json::serialize(st.doc(), RichFormat::Html); });
    }),
    KIV_RICH_MEMBER("getMarkdown", {}, SessionMemberKind::Method, {
        return session_getter(h, "getMarkdown",
                      [](const RichEditorSession&, const EditorState& st) { return json::serialize(st.doc(), RichFormat::Markdown); });
    }),
    KIV_RICH_MEMBER("getText", {}, SessionMemberKind::Method, {
        return session_getter(h, "getText", [](const RichEditorSession&, const EditorState& st) { return json::serialize(st.doc(), RichFormat::Text); });
    }),
    KIV_RICH_MEMBER("textBetween", SESSION_TEXT_BETWEEN_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::optional<Usize>, std::optional<Usize>, std::optional<std::string>>(
            h, "textBetween", {"from", "to", "blockSeparator"},
            [](const RichEditorSession& s, std::optional<Usize> from, std::optional<Usize> to, std::optional<std::string> separator) {
                const EditorState st = s.session().state();
                const size_t size = st.doc().content_size();
                const size_t end = to && to->value < size ? to->value : size;
                const size_t start = from ? std::min(from->value, end) : 0;
                return st.doc().text_between(start, end, separator.value_or("\n"));
            });
    }),
    KIV_RICH_MEMBER("setDecorations", SESSION_DECORATIONS_ARGS, SessionMemberKind::Method, {
        return member_then<RichEditorSession, std::string, std::vector<RichDecoration>>(
            h, "setDecorations", {"key", "decorations"}, take_session_handles,
            [](SessionHandles taken, std::string key, std::vector<RichDecoration> decorations) -> Outcome<std::monostate> {
                if (auto failed = decorations_failure(decorations)) return fail(type_error(std::move(*failed).into_message()));
                std::vector<state::Decoration> drawn = drawn_decorations(decorations);
                auto meta = std::make_shared<const DecorationMeta>(std::move(decorations));
                const EditorState current = taken.session.state();
                const bool installed = std::any_of(current.plugins().begin(), current.plugins().end(),
                                                   [&](const auto& plugin) { return plugin->key().text() == key; });
                if (!installed)
                    return fail(type_error(fmt::format("setDecorations: the editor has no plugin with the key `{}`", key)));
                Transaction tr = current.tr();
                // The set the plugin will draw, made here from the records rather than read back
                // from the meta's JSON when the transaction is applied.
                auto set = std::make_shared<const state::DecorationSet>(state::DecorationSet::create(current.doc(), std::move(drawn)));
                tr.set_meta_any(key, std::make_shared<const DrawnDecorations>(DrawnDecorations{current.doc(), std::move(set)}));
                tr.set_meta_deferred(key, std::move(meta));
                tr.set_meta("addToHistory", false);
                tr.set_origin(state::TransactionOrigin::of(state::TransactionOrigin::Kind::Plugin, key));
                return dispatch_transaction(taken.session, std::move(tr));
            });
    }),
    KIV_RICH_MEMBER("focus", {}, SessionMemberKind::Method, {
        return member_then<RichEditorSession>(h, "focus", {}, take_session_handles,
                                              [](SessionHandles taken) { taken.session.request(ViewRequest::focus()); });
    }),
    KIV_RICH_MEMBER("blur", {}, SessionMemberKind::Method, {
        return member_then<RichEditorSession>(h, "blur", {}, take_session_handles,
                                              [](SessionHandles taken) { taken.session.request(ViewRequest::blur()); });
    }),
    KIV_RICH_MEMBER("suggestion", SESSION_KEY_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::optional<std::string>>(
            h, "suggestion", {"key"}, [](const RichEditorSession& s, std::optional<std::string> key) -> std::optional<Json> {
                auto st = rich_editor::extensions::suggestion::suggestion_state(s.session().state(), key.value_or("suggestion"));
                if (!st) return std::nullopt;
                return st->to_json();
            });
    }),
    KIV_RICH_MEMBER("characters", SESSION_MODE_ARGS, SessionMemberKind::Method, {
        return member<RichEditorSession, std::optional<std::string>>(
            h, "characters", {"mode"}, [](const RichEditorSession& s, std::optional<std::string> mode) -> Outcome<double> {
                namespace count = rich_editor::extensions::character_count;
                std::optional<count::CountMode> chosen;
                if (mode) {
                    if (*mode == "textSize")
                        chosen = count::CountMode::TextSize;
                    else if (*mode == "nodeSize")
                        chosen = count::CountMode::NodeSize;
                    else
                        return fail(type_error(fmt::format("no character count mode `{}` (textSize, nodeSize)", *mode)));
                }
                return double(count::characters(s.session().state(), chosen));
            });
    }),
    KIV_RICH_MEMBER("words", {}, SessionMemberKind::Method, {
        return member<RichEditorSession>(
            h, "words", {}, [](const RichEditorSession& s) { return double(rich_editor::extensions::character_count::words(s.session().state())); });
    }),
    KIV_RICH_MEMBER("characterLimit", {}, SessionMemberKind::Getter, {
        return member<RichEditorSession>(h, "characterLimit", {}, [](const RichEditorSession& s) -> std::optional<double> {
            auto limit = rich_editor::extensions::character_count::character_limit(s.session().state());
            if (!limit || *limit == 0) return std::nullopt;
            return double(*limit);
        });
    }),
};

#undef KIV_RICH_MEMBER

}  // namespace


const class_::ClassDef RichEditorSession::DEF{"RichEditorSession", "", [] { return type_of<RichEditorSession>(); },
                                             [] { return std::string_view("kiv_base::rich_editor::js::RichEditorSession"); },
                                             SESSION_MEMBERS};

// --- pending transactions and subscriptions ---

void PendingTransactions::park(uint64_t number, Transaction tr) {
    std::lock_guard guard(lock);
    list.emplace_back(number, std::move(tr));
    while (list.size() > kLimit) list.pop_front();
}

std::optional<Transaction> PendingTransactions::take(uint64_t number) {
    std::optional<Transaction> found;
    std::lock_guard guard(lock);
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->first != number) continue;
        found.emplace(std::move(it->second));
        list.erase(it);
        break;
    }
    return found;
}

namespace {

// The transaction an argument's "id" names among those parked with the session called (`this`),
// taken from the list; none when the value has no such id, or `this` is no usable session.
std::optional<Transaction> take_parked_of_arg(JsIn value) {
    if (value.kind() != JsKind::Object) return std::nullopt;
    auto id = value.field("id");
    if (!id) return std::nullopt;
    const std::optional<double> number = JsIn{value.host, id->raw()}.as_number();
    if (!number || !(*number >= 0) || std::floor(*number) != *number || !(*number < 1.8446744073709552e19)) return std::nullopt;
    const auto cell = cell_of<RichEditorSession>(JsIn{value.host, value.host.this_()});
    if (!cell) return std::nullopt;
    auto taken = with_value(cell, [&](const RichEditorSession& s) { return s.pending()->take(uint64_t(*number)); });
    if (!taken) return std::nullopt;
    return std::move(*taken);
}

}  // namespace

Subscriptions::Subscriptions(EditorSession session) : m_session(std::move(session)), m_thread(std::this_thread::get_id()) {}

Subscriptions::~Subscriptions() {
    for (Followed& followed : m_events)
        if (followed.session_number != 0) m_session.unsubscribe(std::exchange(followed.session_number, 0));
    // The hooks release their script listeners as the table goes.
}

uint64_t Subscriptions::follow(const std::shared_ptr<Subscriptions>& self, size_t event) {
    // Elsewhere than on the object's thread the listeners are not told, and the object is not
    // even looked at.
    std::weak_ptr<Subscriptions> weak = self;
    const std::thread::id thread = m_thread;
    if (event == 0)
        return m_session.subscribe([weak, thread](const EditorState& st) {
            if (std::this_thread::get_id() != thread) return;
            auto alive = weak.lock();
            if (!alive) return;
            Json payload = Json::object();
            payload["revision"] = st.id();
            alive->deliver(0, payload);
        });
    return m_session.on(SessionEventKind(event - 1), [weak, thread, event](const view::session::SessionEvent& e) {
        if (std::this_thread::get_id() != thread) return;
        if (auto alive = weak.lock()) alive->deliver(event, e.payload);
    });
}

SessionStop Subscriptions::add(const std::shared_ptr<Subscriptions>& self, size_t event, std::shared_ptr<const EventHook> hook) {
    Followed& followed = self->m_events.at(event);
    const uint64_t number = hook->number();
    followed.hooks.emplace(number, std::move(hook));
    if (followed.session_number == 0) followed.session_number = self->follow(self, event);
    std::weak_ptr<Subscriptions> weak = self;
    return SessionStop([weak, event, number] {
        if (auto alive = weak.lock()) alive->remove(event, number);
    });
}

void Subscriptions::remove(size_t event, uint64_t number) {
    if (event >= kEvents) return;
    Followed& followed = m_events[event];
    auto found = followed.hooks.find(number);
    if (found == followed.hooks.end()) return;
    std::shared_ptr<const EventHook> gone = std::move(found->second);
    followed.hooks.erase(found);
    if (followed.hooks.empty() && followed.session_number != 0) m_session.unsubscribe(std::exchange(followed.session_number, 0));
}

void Subscriptions::deliver(size_t event, const Json& value) const {
    if (std::this_thread::get_id() != m_thread || event >= kEvents) return;
    // Posting never runs script code, but the list is copied so that nothing it does can change
    // the table under the walk.
    std::vector<std::shared_ptr<const EventHook>> hooks;
    hooks.reserve(m_events[event].hooks.size());
    for (const auto& [number, hook] : m_events[event].hooks) hooks.push_back(hook);
    for (const auto& hook : hooks) hook->post(value);
}

EventHook::EventHook(ScriptFunction listener)
    : m_thread(std::this_thread::get_id()), m_number(NEXT_EVENT_HOOK.fetch_add(1, std::memory_order_relaxed)) {
    if (!EVENT_HOOKS_GONE) EVENT_HOOKS.entries.emplace(m_number, std::move(listener));
}

EventHook::~EventHook() {
    if (std::this_thread::get_id() != m_thread || EVENT_HOOKS_GONE) return;
    ScriptFunction gone;
    if (auto found = EVENT_HOOKS.entries.find(m_number); found != EVENT_HOOKS.entries.end()) {
        gone = std::move(found->second);
        EVENT_HOOKS.entries.erase(found);
    }
}

void EventHook::post(Json value) const {
    if (std::this_thread::get_id() != m_thread || EVENT_HOOKS_GONE) return;
    ScriptFunction listener;
    if (auto found = EVENT_HOOKS.entries.find(m_number); found != EVENT_HOOKS.entries.end()) listener = found->second;
    if (!listener) return;
    post_call(listener, std::move(value));
}

// --- the session object ---

RichEditorSession::RichEditorSession(EditorSession session, model::Schema schema)
    : m_session(session),
      m_schema(std::move(schema)),
      m_commands(rich_editor::commands::registry::CommandRegistry::builtin()),
      m_hook(HookRef::make()),
      m_pending(std::make_shared<PendingTransactions>()),
      m_subscriptions(std::make_shared<Subscriptions>(std::move(session))) {}

RichEditorSession RichEditorSession::over(EditorSession session, model::Schema schema) {
    return RichEditorSession(std::move(session), std::move(schema));
}

tl::expected<SessionStop, std::string> RichEditorSession::on(std::string_view event, ScriptFunction listener) const {
    auto hook = std::make_shared<const EventHook>(std::move(listener));
    size_t followed = 0;
    if (event != "revision") {
        auto kind = view::session::session_event_kind_from_name(event);
        if (!kind) return tl::make_unexpected(fmt::format("no editor event `{}`", event));
        followed = 1 + size_t(*kind);
    }
    return Subscriptions::add(m_subscriptions, followed, std::move(hook));
}

void RichEditorSession::set_dispatch_transaction(ScriptFunction handler) const {
    const bool installing = handler != nullptr;
    m_hook->set(DISPATCH_SLOT, std::move(handler));
    if (!installing) {
        m_session.set_dispatch_transaction(std::nullopt);
        return;
    }
    std::shared_ptr<const HookRef> hook = m_hook;
    std::shared_ptr<PendingTransactions> pending = m_pending;
    m_session.set_dispatch_transaction([hook, pending](const EditorSession& session, Transaction tr) {
        auto entry = hook->get();
        ScriptFunction handler = entry ? (*entry)[DISPATCH_SLOT] : nullptr;
        if (!handler) {
            const EditorState current = session.state();
            auto applied = current.apply_transaction(std::move(tr));
            if (applied && !applied.value().transactions.empty())
                (void)session.commit(std::move(applied.value().state), std::move(applied.value().transactions));
            return;
        }
        const uint64_t number = NEXT_TR.fetch_add(1, std::memory_order_relaxed);
        if (in_call() > 0) {
            // Called at once, the handler's argument is made before it runs: straight from the
            // transaction, parked as soon as that is done.
            HandedTransactionArg handed{std::make_shared<HandedTransaction>(pending, number, std::move(tr))};
            if (auto called = call_ignoring_value(handler, handed); !called)
                kiv_core::log::warn(SESSION_LOG_TARGET, "RichEditor: dispatchTransaction threw: {}", called.error());
        } else {
            Json json = transaction_json(tr, number);
            pending->park(number, std::move(tr));
            post_call(handler, std::move(json));
        }
    });
}

HandedTransaction::HandedTransaction(std::shared_ptr<PendingTransactions> pending, uint64_t number, Transaction tr)
    : m_pending(std::move(pending)), m_number(number), m_tr(std::move(tr)) {}

HandedTransaction::~HandedTransaction() { park(); }

void HandedTransaction::park() {
    if (!m_tr) return;
    m_pending->park(m_number, std::move(*m_tr));
    m_tr.reset();
}

kiv_core::element::value::Result<kiv_core::element::JsOwned> HandedTransaction::to_js(const JsHost& host) {
    if (!m_tr) return tl::make_unexpected(std::string("the transaction was handed over already"));
    const Transaction& tr = *m_tr;
    const uint64_t number = m_number;
    auto made = kiv_core::element::js::write_value(
        host, [&tr, number](kiv_core::element::js::ValueWriter& out) { write_transaction(out, tr, number); });
    park();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

model::Result<Transaction, std::string> RichEditorSession::take_transaction(const Json& value) const {
    if (value.is_object()) {
        auto id = value.find("id");
        if (id != value.end() && id->is_number() && !id->is_number_float() && id->get<int64_t>() >= 0) {
            if (auto parked = m_pending->take(id->get<uint64_t>())) return std::move(*parked);
        } else if (id != value.end() && id->is_number_float()) {
            const double number = id->get<double>();
            if (number >= 0 && std::floor(number) == number && number < 1.8446744073709552e19)
                if (auto parked = m_pending->take(uint64_t(number))) return std::move(*parked);
        }
    }
    return transaction_from_json(m_session.state(), value);
}

model::Result<Transaction, std::string> RichEditorSession::take_transaction(TransactionArg& value) const {
    if (value.parked) return std::move(*value.parked);
    return take_transaction(value.json);
}

Outcome<std::monostate> dispatch_transaction(const EditorSession& session, Transaction tr) {
    InCall raised;
    auto outcome = session.dispatch(std::move(tr));
    if (!outcome) return fail(session_state_failure(outcome.error()));
    return std::monostate{};
}

Outcome<std::monostate> apply_transaction(const EditorSession& session, Transaction tr) {
    if (session.applying_on_this_thread()) return fail(session_reentrant_error());
    InCall raised;
    const EditorState current = session.state();
    auto applied = current.apply_transaction(std::move(tr));
    if (!applied) return fail(session_state_failure(applied.error()));
    if (applied.value().transactions.empty()) return std::monostate{};
    auto committed = session.commit(std::move(applied.value().state), std::move(applied.value().transactions));
    if (!committed) return fail(session_state_failure(committed.error()));
    return std::monostate{};
}

}  // namespace kiv_base::rich_editor::js

kiv_core::element::Decoded<kiv_base::rich_editor::js::TransactionArg>
kiv_core::element::JsValue<kiv_base::rich_editor::js::TransactionArg>::from_js(JsIn v) {
    using kiv_base::rich_editor::js::TransactionArg;
    if (auto parked = kiv_base::rich_editor::js::take_parked_of_arg(v)) return TransactionArg{std::move(*parked), Json()};
    auto json = JsValue<Json>::from_js(v);
    if (!json) return tl::make_unexpected(std::move(json.error()));
    return TransactionArg{std::nullopt, std::move(*json)};
}

kiv_core::element::value::Result<kiv_core::element::JsOwned>
kiv_core::element::JsValue<kiv_base::rich_editor::js::HandedTransactionArg>::to_js(
    const kiv_base::rich_editor::js::HandedTransactionArg& v, const JsHost& host) {
    return v.handed->to_js(host);
}
