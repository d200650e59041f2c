#include "kiv-js/standard/path.h"

#include "kiv-js/standard/standard.h"

#include <array>
#include <filesystem>

namespace kiv_js::standard::path {

namespace {

namespace js = web::js;
using js::V;

constexpr std::array<const char*, 14> NAMES{"sep",       "delimiter", "basename", "dirname",          "extname",
                                            "format",    "isAbsolute", "join",    "normalize",        "parse",
                                            "relative",  "resolve",   "posix",    "toNamespacedPath"};

// Written in script over one native, the working directory.
constexpr std::string_view PATH_SOURCE = R"((cwd) => {
  'use strict';
  const check = (value, name) => {
    if (typeof value !== 'string') {
      const e = new TypeError(`The "${name}" argument must be of type string`);
      e.code = 'ERR_INVALID_ARG_TYPE';
      throw e;
    }
  };
  const normalizeString = (path, allowAboveRoot) => {
    const out = [];
    for (const part of path.split('/')) {
      if (part === '' || part === '.') continue;
      if (part === '..') {
        if (out.length > 0 && out[out.length - 1] !== '..') out.pop();
        else if (allowAboveRoot) out.push('..');
      } else {
        out.push(part);
      }
    }
    return out.join('/');
  };
  const path = {
    sep: '/',
    delimiter: ':',
    isAbsolute(p) { check(p, 'path'); return p.length > 0 && p[0] === '/'; },
    normalize(p) {
      check(p, 'path');
      if (p.length === 0) return '.';
      const absolute = p[0] === '/';
      const trailing = p[p.length - 1] === '/';
      let out = normalizeString(p, !absolute);
      if (out.length === 0) return absolute ? '/' : trailing ? './' : '.';
      if (trailing) out += '/';
      return absolute ? '/' + out : out;
    },
    join(...parts) {
      parts.forEach((p) => check(p, 'path'));
      const joined = parts.filter((p) => p.length > 0).join('/');
      return joined.length === 0 ? '.' : path.normalize(joined);
    },
    resolve(...parts) {
      let resolved = '';
      let absolute = false;
      for (let i = parts.length - 1; i >= -1 && !absolute; i--) {
        const p = i >= 0 ? parts[i] : cwd();
        check(p, 'paths[' + i + ']');
        if (p.length === 0) continue;
        resolved = p + '/' + resolved;
        absolute = p[0] === '/';
      }
      const out = normalizeString(resolved, !absolute);
      return absolute ? '/' + out : out.length > 0 ? out : '.';
    },
    relative(from, to) {
      check(from, 'from');
      check(to, 'to');
      if (from === to) return '';
      const a = path.resolve(from).split('/').filter(Boolean);
      const b = path.resolve(to).split('/').filter(Boolean);
      let i = 0;
      while (i < a.length && i < b.length && a[i] === b[i]) i++;
      return [...a.slice(i).map(() => '..'), ...b.slice(i)].join('/');
    },
    dirname(p) {
      check(p, 'path');
      if (p.length === 0) return '.';
      let end = p.length - 1;
      while (end > 0 && p[end] === '/') end--;
      const slash = p.lastIndexOf('/', end);
      if (slash === -1) return '.';
      if (slash === 0) return '/';
      let cut = slash;
      while (cut > 0 && p[cut - 1] === '/') cut--;
      return cut === 0 ? '/' : p.slice(0, cut);
    },
    basename(p, ext) {
      check(p, 'path');
      if (ext !== undefined) check(ext, 'ext');
      let end = p.length;
      while (end > 0 && p[end - 1] === '/') end--;
      if (end === 0) return '';
      let base = p.slice(p.lastIndexOf('/', end - 1) + 1, end);
      if (ext !== undefined && ext !== base && base.endsWith(ext)) base = base.slice(0, base.length - ext.length);
      return base;
    },
    extname(p) {
      check(p, 'path');
      const base = path.basename(p);
      const dot = base.lastIndexOf('.');
      if (dot <= 0) return '';
      return base.slice(dot);
    },
    parse(p) {
      check(p, 'path');
      const root = p[0] === '/' ? '/' : '';
      const base = path.basename(p);
      const ext = path.extname(p);
      let dir = path.dirname(p);
      if (dir === '.' && !p.startsWith('.')) dir = '';
      if (p.length === 0) dir = '';
      return { root, dir, base, ext, name: ext.length > 0 ? base.slice(0, base.length - ext.length) : base };
    },
    format(o) {
      if (o === null || typeof o !== 'object') {
        const e = new TypeError('The "pathObject" argument must be of type object');
        e.code = 'ERR_INVALID_ARG_TYPE';
        throw e;
      }
      const dir = o.dir || o.root;
      const base = o.base || `${o.name || ''}${o.ext ? (o.ext[0] === '.' ? '' : '.') + o.ext : ''}`;
      if (!dir) return base;
      return dir === o.root ? `${dir}${base}` : `${dir}/${base}`;
    },
    toNamespacedPath(p) { return p; },
  };
  path.posix = path;
  return path;
})";

JSValue working_directory(JSContext* ctx, JSValueConst, int, JSValueConst*) {
    std::error_code ec;
    const std::string cwd = std::filesystem::current_path(ec).string();
    return JS_NewStringLen(ctx, cwd.data(), cwd.size());
}

int init_path_module(JSContext* ctx, JSModuleDef* m) {
    V maker = V::take(ctx, JS_Eval(ctx, PATH_SOURCE.data(), PATH_SOURCE.size(), "kiv:path", JS_EVAL_TYPE_GLOBAL));
    if (maker.is_exception()) return -1;
    auto cwd = js::function(ctx, "cwd", working_directory, 0);
    if (!cwd) return -1;
    JSValueConst arg = cwd->get();
    auto object = js::call(ctx, maker.get(), JS_UNDEFINED, std::span<const JSValueConst>(&arg, 1));
    if (!object) return -1;
    for (const char* name : NAMES) {
        V value = V::take(ctx, JS_GetPropertyStr(ctx, object->get(), name));
        if (value.is_exception() || JS_SetModuleExport(ctx, m, name, value.release()) < 0) return -1;
    }
    return JS_SetModuleExport(ctx, m, "default", object->release());
}

}  // namespace

JSModuleDef* declare_module(JSContext* ctx) {
    std::vector<std::string> names(NAMES.begin(), NAMES.end());
    names.emplace_back("default");
    return object_module(ctx, "path", init_path_module, names);
}

}  // namespace kiv_js::standard::path
