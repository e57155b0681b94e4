// Checks shared by the fuzz targets: what every call of the C interface
// must hand back, whatever it was given. A failed check aborts, which
// libFuzzer reports as a crash with the input that caused it.
#pragma once

#include <algorithm>  // std::sort, std::binary_search
#include <cstddef>   // size_t
#include <cstdint>   // uint32_t
#include <cstdio>    // std::fprintf
#include <cstdlib>   // std::abort
#include <cstring>   // std::memcmp
#include <string_view>
#include <vector>

#include "kestrix.h"

namespace kestrix::fuzz {

// Prints records as rough Rust text (spans left out); `~` stands for the
// delimiters of a group without any.
inline void dump(const char* title, const kx_token* t, size_t len, const char* text,
                 size_t text_len) {
  std::fprintf(stderr, "%s (%zu records):\n", title, len);
  static const char kOpen[] = "({[~";
  static const char kClose[] = ")}]~";
  for (size_t i = 0; i < len; ++i) {
    const kx_token& r = t[i];
    switch (r.kind) {
      case KX_IDENT:
      case KX_LITERAL:
        if (static_cast<uint64_t>(r.text_off) + r.text_len <= text_len) {
          std::fprintf(stderr, "%.*s", static_cast<int>(r.text_len), text + r.text_off);
        } else {
          std::fprintf(stderr, "<bad text %u+%u>", r.text_off, r.text_len);
        }
        break;
      case KX_PUNCT:
        std::fprintf(stderr, "%c%s", r.ch, r.spacing ? "" : " ");
        break;
      case KX_OPEN:
        std::fprintf(stderr, "%c", r.delim < 4 ? kOpen[r.delim] : '?');
        break;
      case KX_CLOSE:
        std::fprintf(stderr, "%c", r.delim < 4 ? kClose[r.delim] : '?');
        break;
      default:
        std::fprintf(stderr, "<kind %u>", r.kind);
    }
    std::fprintf(stderr, r.kind == KX_PUNCT ? "" : " ");
  }
  std::fprintf(stderr, "\n");
}

// The call being checked, printed when a check fails.
struct Context {
  const kx_token* in = nullptr;
  size_t in_len = 0;
  const char* text = nullptr;
  size_t text_len = 0;
  const kx_output* out = nullptr;
};
inline thread_local Context current;

[[noreturn]] inline void fail(const char* what) {
  std::fprintf(stderr, "kestrix fuzz check failed: %s\n", what);
  dump("input", current.in, current.in_len, current.text, current.text_len);
  if (current.out != nullptr) {
    dump("output", current.out->tokens, current.out->len, current.out->text,
         current.out->text_len);
  }
  std::abort();
}

#define KX_FUZZ_CHECK(cond) \
  do {                      \
    if (!(cond)) ::kestrix::fuzz::fail(#cond); \
  } while (0)

inline std::string_view text_of(const kx_output& o, const kx_token& t) {
  return std::string_view(o.text + t.text_off, t.text_len);
}

// The span handles an input hands over, sorted, so output spans can be
// checked against them: the core only ever copies handles.
inline std::vector<uint32_t> input_spans(const kx_token* in, size_t len) {
  std::vector<uint32_t> s;
  s.reserve(2 * len + 1);
  s.push_back(0);
  for (size_t i = 0; i < len; ++i) {
    s.push_back(in[i].span);
    if (in[i].kind == KX_OPEN) s.push_back(in[i].whole);
  }
  std::sort(s.begin(), s.end());
  return s;
}

inline bool known_span(const std::vector<uint32_t>& spans, uint32_t s) {
  return std::binary_search(spans.begin(), spans.end(), s);
}

inline bool is_string_literal(std::string_view s) {
  return s.size() >= 2 && s.front() == '"' && s.back() == '"';
}

inline bool is_compile_error(const kx_output& o) {
  return o.len >= 6 && o.tokens[5].kind == KX_IDENT &&
         text_of(o, o.tokens[5]) == "compile_error" && o.tokens[0].kind == KX_PUNCT &&
         o.tokens[0].ch == ':';
}

// Checks one output: well-formed records, balanced groups, spans taken from
// the input, and either exactly one `::core::compile_error! { "..." }` or
// an expansion made of `#[...] impl ... { ... }` items.
inline void check_output(const kx_token* in, size_t in_len, const kx_output& o,
                         const std::vector<uint32_t>& spans) {
  KX_FUZZ_CHECK(o.tokens != nullptr);
  KX_FUZZ_CHECK(o.len > 0);
  std::vector<size_t> open;
  for (size_t i = 0; i < o.len; ++i) {
    const kx_token& t = o.tokens[i];
    KX_FUZZ_CHECK(known_span(spans, t.span));
    KX_FUZZ_CHECK(known_span(spans, t.resolve));
    KX_FUZZ_CHECK(t.origin == UINT32_MAX || t.origin < in_len);
    switch (t.kind) {
      case KX_IDENT:
      case KX_LITERAL:
        KX_FUZZ_CHECK(t.text_len > 0);
        KX_FUZZ_CHECK(static_cast<uint64_t>(t.text_off) + t.text_len <= o.text_len);
        break;
      case KX_PUNCT:
        KX_FUZZ_CHECK(t.spacing <= 1);
        KX_FUZZ_CHECK(t.ch > ' ' && t.ch < 0x7F);
        break;
      case KX_OPEN:
        KX_FUZZ_CHECK(t.delim <= KX_NONE);
        KX_FUZZ_CHECK(known_span(spans, t.whole));
        open.push_back(i);
        break;
      case KX_CLOSE:
        KX_FUZZ_CHECK(!open.empty());
        KX_FUZZ_CHECK(o.tokens[open.back()].delim == t.delim);
        open.pop_back();
        break;
      default:
        fail("unknown output token kind");
    }
    // An origin names an input token of the same kind.
    if (t.origin != UINT32_MAX) KX_FUZZ_CHECK(in[t.origin].kind == t.kind);
  }
  KX_FUZZ_CHECK(open.empty());

  if (is_compile_error(o)) {
    KX_FUZZ_CHECK(o.len == 10);
    const char kPath[] = {':', ':', 'c', ':', ':', 'e', '!'};
    for (size_t i = 0; i < 7; ++i) {
      if (kPath[i] == 'c' || kPath[i] == 'e') {
        KX_FUZZ_CHECK(o.tokens[i].kind == KX_IDENT);
      } else {
        KX_FUZZ_CHECK(o.tokens[i].kind == KX_PUNCT && o.tokens[i].ch == kPath[i]);
      }
    }
    KX_FUZZ_CHECK(text_of(o, o.tokens[2]) == "core");
    KX_FUZZ_CHECK(o.tokens[7].kind == KX_OPEN && o.tokens[7].delim == KX_BRACE);
    KX_FUZZ_CHECK(o.tokens[8].kind == KX_LITERAL);
    KX_FUZZ_CHECK(is_string_literal(text_of(o, o.tokens[8])));
    KX_FUZZ_CHECK(o.tokens[9].kind == KX_CLOSE);
    return;
  }
  // An expansion: items `#[allow(...)] impl ... { ... }`, nothing else at
  // the top level (in particular no compile_error of the core's own).
  size_t i = 0;
  size_t items = 0;
  while (i < o.len) {
    KX_FUZZ_CHECK(o.tokens[i].kind == KX_PUNCT && o.tokens[i].ch == '#');
    while (i < o.len && o.tokens[i].kind == KX_PUNCT && o.tokens[i].ch == '#') {
      KX_FUZZ_CHECK(i + 1 < o.len && o.tokens[i + 1].kind == KX_OPEN &&
                    o.tokens[i + 1].delim == KX_BRACKET);
      // Skip the attribute group.
      size_t depth = 0;
      size_t j = i + 1;
      do {
        if (o.tokens[j].kind == KX_OPEN) ++depth;
        if (o.tokens[j].kind == KX_CLOSE) --depth;
        ++j;
      } while (depth > 0);
      i = j;
    }
    KX_FUZZ_CHECK(i < o.len && o.tokens[i].kind == KX_IDENT &&
                  text_of(o, o.tokens[i]) == "impl");
    // Up to the body: a top-level brace group followed by the next item
    // or the end (a brace group inside a type, as in `m!{..}`, is not).
    size_t depth = 0;
    bool done = false;
    while (i < o.len && !done) {
      const kx_token& t = o.tokens[i];
      if (t.kind == KX_OPEN) ++depth;
      if (t.kind == KX_CLOSE) {
        --depth;
        if (depth == 0 && t.delim == KX_BRACE &&
            (i + 1 == o.len || (o.tokens[i + 1].kind == KX_PUNCT && o.tokens[i + 1].ch == '#'))) {
          done = true;
        }
      }
      // The core's own compile_error never stands among items; the word
      // may only come from the input (a type named so, a macro type).
      if (depth == 0 && t.kind == KX_IDENT && t.origin == UINT32_MAX) {
        KX_FUZZ_CHECK(text_of(o, t) != "compile_error");
      }
      ++i;
    }
    KX_FUZZ_CHECK(done);
    ++items;
  }
  KX_FUZZ_CHECK(items >= 1);
}

// Two outputs of the same input are identical, record for record.
inline void check_same(const kx_output& a, const kx_output& b) {
  KX_FUZZ_CHECK(a.len == b.len);
  KX_FUZZ_CHECK(a.text_len == b.text_len);
  KX_FUZZ_CHECK(std::memcmp(a.tokens, b.tokens, a.len * sizeof(kx_token)) == 0);
  KX_FUZZ_CHECK(a.text_len == 0 || std::memcmp(a.text, b.text, a.text_len) == 0);
}

// Runs the derive twice through the C interface and checks both outputs.
inline void derive_and_check(const kx_token* in, size_t len, const char* text,
                             size_t text_len, uint32_t host) {
  std::vector<uint32_t> spans = input_spans(in, len);
  kx_output a;
  kx_output b;
  current = Context{in, len, text, text_len, nullptr};
  KX_FUZZ_CHECK(kx_derive_error(in, len, text, text_len, host, &a) == 0);
  current.out = &a;
  check_output(in, len, a, spans);
  KX_FUZZ_CHECK(kx_derive_error(in, len, text, text_len, host, &b) == 0);
  check_same(a, b);
  current.out = nullptr;
  kx_free_output(&a);
  kx_free_output(&b);
  KX_FUZZ_CHECK(a.tokens == nullptr && a.internal == nullptr);
  current = Context{};
}

}  // namespace kestrix::fuzz
