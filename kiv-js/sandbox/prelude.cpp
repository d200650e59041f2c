#include "kiv-js/sandbox/prelude.h"

namespace kiv_js::sandbox {

namespace {

constexpr std::string_view PRELUDE = R"js((function () {
  "use strict";
  var defineProperty = Object.defineProperty;
  var getOwn = Object.getOwnPropertyDescriptor;
  var getProto = Object.getPrototypeOf;
  var freeze = Object.freeze;
  var hasOwn = Function.prototype.call.bind(Object.prototype.hasOwnProperty);
  function blocked(label) {
    return function () {
      throw new TypeError(label + " is disabled: kiv runs no code from strings (development builds allow it)");
    };
  }
  var kinds = [
    [Function.prototype, "the Function constructor"],
    [getProto(async function () {}), "the AsyncFunction constructor"],
    [getProto(function* () {}), "the GeneratorFunction constructor"],
    [getProto(async function* () {}), "the AsyncGeneratorFunction constructor"]
  ];
  var blockedFunction;
  for (var i = 0; i < kinds.length; i++) {
    var replacement = blocked(kinds[i][1]);
    // Each replacement keeps its kind's prototype, read-only as the engine's own constructors hold
    // it, so that `instanceof` still tells the kinds apart and no script can change it for others.
    defineProperty(replacement, "prototype", { value: kinds[i][0], writable: false });
    if (i === 0) blockedFunction = replacement;
    defineProperty(kinds[i][0], "constructor", {
      value: replacement, writable: false, enumerable: false, configurable: false
    });
  }
  defineProperty(globalThis, "Function", {
    value: blockedFunction, writable: false, enumerable: false, configurable: false
  });
  delete globalThis.eval;
  var members = ["constructor", "toString", "toLocaleString", "valueOf", "hasOwnProperty",
                 "isPrototypeOf", "propertyIsEnumerable", "toJSON"];
  var prototypes = [Object.prototype, Array.prototype, Function.prototype, String.prototype,
                    Number.prototype, Boolean.prototype, Symbol.prototype, RegExp.prototype,
                    Promise.prototype, Map.prototype, Set.prototype, WeakMap.prototype,
                    WeakSet.prototype, Date.prototype, getProto(Uint8Array.prototype)];
  function shim(proto, name, descriptor) {
    var held = descriptor.value;
    defineProperty(proto, name, {
      get: function () { return held; },
      set: function (value) {
        if (this === proto) throw new TypeError("Cannot assign to read only property '" + String(name) + "'");
        defineProperty(this, name, { value: value, writable: true, enumerable: true, configurable: true });
      },
      enumerable: descriptor.enumerable,
      configurable: false
    });
  }
  function shimAll(proto, names) {
    for (var m = 0; m < names.length; m++) {
      if (!hasOwn(proto, names[m])) continue;
      var descriptor = getOwn(proto, names[m]);
      if ("value" in descriptor && descriptor.writable) shim(proto, names[m], descriptor);
    }
  }
  for (var p = 0; p < prototypes.length; p++) {
    shimAll(prototypes[p], members);
    freeze(prototypes[p]);
  }
  // The namespaces every library reads, and the prototypes behind every iteration (for-of,
  // spreading, destructuring, generators): one library replacing `next` or `JSON.parse` there
  // would change what every other reads. Iterators are objects scripts make too, so their methods
  // keep the setter shims: assigning one on an iterator of one's own still works.
  freeze(JSON);
  freeze(Math);
  freeze(Reflect);
  var iterators = [getProto(getProto([][Symbol.iterator]())), getProto([][Symbol.iterator]()),
                   getProto(new Map()[Symbol.iterator]()), getProto(new Set()[Symbol.iterator]()),
                   getProto(""[Symbol.iterator]()), getProto(/a/[Symbol.matchAll]("")),
                   getProto(function* () {}).prototype, getProto(async function* () {}).prototype,
                   getProto(getProto(async function* () {}).prototype),
                   getProto(function* () {}), getProto(async function* () {}), getProto(async function () {})];
  for (var k = 0; k < iterators.length; k++) {
    var own = Reflect.ownKeys(iterators[k]);
    shimAll(iterators[k], own.filter(function (key) {
      var descriptor = getOwn(iterators[k], key);
      return "value" in descriptor && typeof descriptor.value === "function";
    }));
    freeze(iterators[k]);
  }
})();
)js";

}  // namespace

std::string_view hardening_prelude() { return PRELUDE; }

}  // namespace kiv_js::sandbox
