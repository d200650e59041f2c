#include "kiv-core/platform/web_evaluation/web_evaluation.h"

#include "kiv-core/element/json_reader.h"

#include <algorithm>
#include <array>

namespace kiv_core::platform::web_evaluation {

namespace {

using element::Json;
using element::system::JsError;

constexpr std::string_view SCRIPT = "ERR_KIV_WEBVIEW_SCRIPT";
constexpr std::string_view QUOTA = "ERR_KIV_QUOTA_EXCEEDED";
constexpr std::array<std::string_view, 4> CODES = {"ETIMEDOUT", SCRIPT, QUOTA, "ERR_KIV_WEBVIEW_ABORTED"};

// The page side of an evaluation. __KIV_KEY__ and __KIV_SOURCE__ are replaced by JSON string
// literals. Everything the page could have replaced is read once, up front, where it can be.
constexpr std::string_view WRAPPER = R"js((function () {
  "use strict";
  const key = __KIV_KEY__;
  const source = __KIV_SOURCE__;
  const BUDGET = 1048576;
  const MAX_DEPTH = 64;
  const MAX_BYTES = 1048576;
  const objectProto = Object.prototype;
  const getProto = Object.getPrototypeOf;
  const isArray = Array.isArray;
  const stringify = JSON.stringify;
  const keysOf = Object.keys;
  const quota = {};
  const text = (error) => {
    try {
      const chosen = error && error.message !== undefined ? error.message : error;
      return String(chosen).slice(0, 512);
    } catch (_) {
      return "JavaScript evaluation failed";
    }
  };
  const failed = (code, message) => stringify({ status: "error", code: code, message: message });
  const utf8 = (s) => {
    let n = 0;
    for (let i = 0; i < s.length; i++) {
      const c = s.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c <= 0xdbff && i + 1 < s.length &&
               s.charCodeAt(i + 1) >= 0xdc00 && s.charCodeAt(i + 1) <= 0xdfff) { n += 4; i++; }
      else n += 3;
    }
    return n;
  };
  const encode = (value) => {
    let budget = BUDGET;
    const path = [];
    const spend = (n) => { budget -= n; if (budget < 0) throw quota; };
    const copy = (v, depth) => {
      spend(1);
      if (depth > MAX_DEPTH) throw new Error("result exceeds depth 64");
      if (v === null || typeof v === "boolean") return v;
      if (typeof v === "number") {
        if (!isFinite(v)) throw new Error("result contains a non-JSON value");
        return v;
      }
      if (typeof v === "string") { spend(v.length); return v; }
      if (typeof v !== "object") throw new Error("result contains a non-JSON value");
      if (path.indexOf(v) >= 0) throw new Error("result contains a circular value");
      path.push(v);
      let out;
      if (isArray(v)) {
        const length = v.length;
        if (length > budget) throw quota;
        out = [];
        for (let i = 0; i < length; i++) out.push(copy(v[i], depth + 1));
      } else {
        const proto = getProto(v);
        if (proto !== objectProto && proto !== null) throw new Error("result contains a non-plain object");
        const keys = keysOf(v);
        if (keys.length > budget) throw quota;
        out = Object.create(null);
        for (const k of keys) { spend(k.length); out[k] = copy(v[k], depth + 1); }
      }
      path.pop();
      return out;
    };
    try {
      const result = stringify({ status: "ok", value: copy(value, 0) });
      if (utf8(result) > MAX_BYTES) return failed("ERR_KIV_QUOTA_EXCEEDED", "result exceeds 1 MiB");
      return result;
    } catch (e) {
      if (e === quota) return failed("ERR_KIV_QUOTA_EXCEEDED", "result exceeds 1 MiB");
      return failed("ERR_KIV_WEBVIEW_SCRIPT", text(e));
    }
  };
  let value;
  try {
    value = (0, eval)(source);
  } catch (e) {
    return failed("ERR_KIV_WEBVIEW_SCRIPT", text(e));
  }
  let then;
  try {
    then = value !== null && (typeof value === "object" || typeof value === "function") ? value.then : undefined;
  } catch (e) {
    return failed("ERR_KIV_WEBVIEW_SCRIPT", text(e));
  }
  if (typeof then !== "function") return encode(value);
  if (Object.prototype.hasOwnProperty.call(globalThis, key))
    return failed("ERR_KIV_WEBVIEW_SCRIPT", "evaluation key is occupied");
  const cell = { result: null };
  Object.defineProperty(globalThis, key, { value: cell, configurable: true, enumerable: false, writable: false });
  const settle = (result) => {
    if (Object.getOwnPropertyDescriptor(globalThis, key)?.value === cell) cell.result = result;
  };
  new Promise((resolve, reject) => then.call(value, resolve, reject)).then(
    (v) => settle(encode(v)),
    (e) => settle(failed("ERR_KIV_WEBVIEW_SCRIPT", text(e))));
  return '{"status":"pending"}';
})())js";

constexpr std::string_view POLL = R"js((function () {
  "use strict";
  const key = __KIV_KEY__;
  const cell = Object.getOwnPropertyDescriptor(globalThis, key)?.value;
  if (!cell) return JSON.stringify({ status: "error", code: "ERR_KIV_WEBVIEW_SCRIPT", message: "evaluation context was lost" });
  if (cell.result === null) return '{"status":"pending"}';
  delete globalThis[key];
  return cell.result;
})())js";

std::string literal(std::string_view text) { return Json(std::string(text)).dump(); }

void replace_all(std::string& text, std::string_view placeholder, const std::string& with) {
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at + with.size()))
        text.replace(at, placeholder.size(), with);
}

// One of the answer's text fields as read: a text, or absent or a value of another kind (read to
// its end, not kept).
struct AnswerField {
    bool is_text = false;
    std::string text;
};

bool read_field(element::JsonReader& in, AnswerField& field) {
    field.is_text = in.peek('"');
    if (field.is_text) return in.string(field.text);
    field.text.clear();
    return in.skip();
}

JsError invalid() { return error(SCRIPT, "the WebView returned an invalid result"); }

}  // namespace

std::string start_script(std::string_view source, std::string_view key) {
    std::string out(WRAPPER);
    replace_all(out, "__KIV_KEY__", literal(key));
    replace_all(out, "__KIV_SOURCE__", literal(source));
    return out;
}

std::string poll_script(std::string_view key) {
    std::string out(POLL);
    replace_all(out, "__KIV_KEY__", literal(key));
    return out;
}

std::string cleanup_script(std::string_view key) { return "delete globalThis[" + literal(key) + "]"; }

JsError error(std::string_view code, std::string message) { return JsError::error(std::move(message)).with_code(code); }

tl::expected<Json, JsError> decode(std::string_view text) {
    if (text.size() > MAX_ANSWER_BYTES) return tl::unexpected(error(QUOTA, "the WebView result exceeds 1 MiB"));
    // The envelope is read member by member: the value is built straight from the text, the fields
    // read as texts, and anything else only checked. A key given twice counts with its last value.
    element::JsonReader in(text);
    AnswerField status, code, message;
    bool has_value = false, too_deep = false;
    Json value;
    std::string key;
    if (!in.started() || !in.take('{')) return tl::unexpected(invalid());
    if (!in.take('}')) {
        do {
            if (!in.string(key) || !in.take(':')) return tl::unexpected(invalid());
            bool read = false;
            if (key == "status") {
                read = read_field(in, status);
            } else if (key == "code") {
                read = read_field(in, code);
            } else if (key == "message") {
                read = read_field(in, message);
            } else if (key == "value") {
                has_value = true;
                read = in.value(value, MAX_DEPTH, too_deep);
            } else {
                read = in.skip();
            }
            if (!read) return tl::unexpected(invalid());
        } while (in.take(','));
        if (!in.take('}')) return tl::unexpected(invalid());
    }
    if (!in.at_end() || !status.is_text) return tl::unexpected(invalid());
    if (status.text == "ok") {
        if (!has_value || too_deep) return tl::unexpected(invalid());
        return value;
    }
    if (status.text == "error") {
        if (!code.is_text) return tl::unexpected(invalid());
        if (std::find(CODES.begin(), CODES.end(), code.text) == CODES.end()) return tl::unexpected(invalid());
        std::string said = message.is_text ? std::move(message.text) : std::string("WebView evaluation failed");
        return tl::unexpected(error(code.text, std::move(said)));
    }
    return tl::unexpected(invalid());
}

}  // namespace kiv_core::platform::web_evaluation
