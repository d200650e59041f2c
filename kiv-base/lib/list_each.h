#pragma once
// Walking a macro list of parenthesised items: `KIV_EACH(M, (a, b), (c, d))` gives `M(a, b) M(c, d)`,
// `KIV_EACH_LISTED` the same with commas between. Up to 64 items; only macros live here.

#define KIV_EACH_PARENS ()
#define KIV_EACH_EXPAND(...) \
    KIV_EACH_EXPAND3(KIV_EACH_EXPAND3(KIV_EACH_EXPAND3(KIV_EACH_EXPAND3(__VA_ARGS__))))
#define KIV_EACH_EXPAND3(...) \
    KIV_EACH_EXPAND2(KIV_EACH_EXPAND2(KIV_EACH_EXPAND2(KIV_EACH_EXPAND2(__VA_ARGS__))))
#define KIV_EACH_EXPAND2(...) \
    KIV_EACH_EXPAND1(KIV_EACH_EXPAND1(KIV_EACH_EXPAND1(KIV_EACH_EXPAND1(__VA_ARGS__))))
#define KIV_EACH_EXPAND1(...) __VA_ARGS__

#define KIV_EACH(M, ...) __VA_OPT__(KIV_EACH_EXPAND(KIV_EACH_STEP(M, __VA_ARGS__)))
#define KIV_EACH_STEP(M, item, ...) M item __VA_OPT__(KIV_EACH_AGAIN KIV_EACH_PARENS(M, __VA_ARGS__))
#define KIV_EACH_AGAIN() KIV_EACH_STEP

#define KIV_EACH_LISTED(M, ...) __VA_OPT__(KIV_EACH_EXPAND(KIV_EACH_LISTED_STEP(M, __VA_ARGS__)))
#define KIV_EACH_LISTED_STEP(M, item, ...) \
    M item __VA_OPT__(, KIV_EACH_LISTED_AGAIN KIV_EACH_PARENS(M, __VA_ARGS__))
#define KIV_EACH_LISTED_AGAIN() KIV_EACH_LISTED_STEP

// The items of a parenthesised list, `KIV_UNPAREN((a), (b))` giving `(a), (b)`.
#define KIV_UNPAREN(...) __VA_ARGS__
