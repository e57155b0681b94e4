// The whole derive on very large and very deep declarations, through the C
// interface: a correct expansion or one clear error, and time that grows
// about linearly with the size of the input.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "host_records.h"
#include "kestrix.h"
#include "lib.h"
#include "syntax/diagnostic.h"
#include "test_util.h"

namespace kestrix {
namespace {

std::string repeat(const std::string& s, size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The outcome of one call through the C interface: the compile error's
// message, or "<expansion>" and the number of output records.
struct Outcome {
  std::string message;
  size_t records = 0;
};

Outcome call(const TokenBuffer& in) {
  std::vector<kx_token> recs = records_of(in);
  kx_output out;
  EXPECT_EQ(kx_derive_error(recs.data(), recs.size(), in.text.data(), in.text.size(), 0, &out), 0);
  TokenBuffer back;
  back.text.assign(out.text, out.text_len);
  std::vector<uint32_t> open;
  for (size_t i = 0; i < out.len; ++i) {
    const kx_token& k = out.tokens[i];
    Token t;
    t.span = SpanId{k.span};
    switch (k.kind) {
      case KX_IDENT:
      case KX_LITERAL:
        t.kind = k.kind == KX_IDENT ? TokenKind::Ident : TokenKind::Literal;
        t.text_off = k.text_off;
        t.text_len = k.text_len;
        break;
      case KX_PUNCT:
        t.kind = TokenKind::Punct;
        t.ch = static_cast<char>(k.ch);
        break;
      case KX_OPEN:
        t.kind = TokenKind::Open;
        t.delim = static_cast<Delim>(k.delim);
        open.push_back(static_cast<uint32_t>(i));
        break;
      case KX_CLOSE:
        t.kind = TokenKind::Close;
        t.delim = static_cast<Delim>(k.delim);
        t.partner = open.back();
        back.tokens[open.back()].partner = static_cast<uint32_t>(i);
        open.pop_back();
        break;
    }
    back.tokens.push_back(t);
  }
  Outcome o;
  o.records = out.len;
  kx_free_output(&out);
  Error e;
  o.message = read_compile_error(back, &e) ? e.message : "<expansion>";
  return o;
}

// A declaration of size n, written as source text.
using Maker = std::function<std::string(size_t)>;

// Seconds for the derive, the best of three runs.
double seconds(const TokenBuffer& in) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    auto start = std::chrono::steady_clock::now();
    TokenBuffer out = derive_error(in);
    best = std::min(best, std::chrono::duration<double>(
                              std::chrono::steady_clock::now() - start).count());
    EXPECT_GT(out.size(), 0u);
  }
  return best;
}

struct SizeCase {
  const char* name;
  Maker make;
  size_t n;  // the size that must expand; n / 4 gives the time to compare
};

// The pattern n times, with `@` standing for 0, 1, ... n - 1.
std::string each(size_t n, const std::string& pattern) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    std::string f = pattern;
    for (size_t p; (p = f.find('@')) != std::string::npos;) f.replace(p, 1, k);
    s += f;
  }
  return s;
}

// Large declarations expand, and four times the size costs about four
// times the time (ten times is the limit, plus a little for timer noise).
TEST(Limits, LargeDeclarationsExpandInLinearTime) {
  const SizeCase cases[] = {
      {"10,000 fields named in the format string",
       [](size_t n) { return "#[error(\"" + each(n, "{f@}") + "\")] struct S {" + each(n, "f@: u8,") + "}"; },
       10000},
      {"10,000 variants",
       [](size_t n) { return "enum E {" + each(n, "#[error(\"v@ {0} {0:?}\")] V@(u8),") + "}"; }, 10000},
      {"10,000 from variants",
       [](size_t n) { return "enum E {" + each(n, "#[error(transparent)] V@(#[from] T@),") + "}"; }, 10000},
      {"10,000 generic fields",
       [](size_t n) {
         std::string params = each(n, "T@,");
         return "#[error(\"" + each(n, "{f@:?}") + "\")] struct S<" + params + "> {" +
                each(n, "#[doc = \"d\"] f@: Option<T@>,") + "}";
       },
       10000},
      {"10,000 attributes",
       [](size_t n) { return "#[error(\"x\")]" + each(n, "#[doc = \"line @\"]") + "struct S;"; },
       10000},
      {"a 1 MB string literal",
       [](size_t n) { return "#[error(\"" + repeat("a", n) + "\")] struct S;"; }, 1 << 20},
      {"a 1 MB string literal naming fields",
       [](size_t n) { return "#[error(\"" + repeat("{a}{0:?}", n / 8) + "\")] struct S { a: u8 }"; },
       1 << 20},
      {"10,000 where predicates",
       [](size_t n) { return "#[error(\"{0}\")] struct S<T>(T) where " + each(n, "T: Tr@,") + ";"; },
       10000},
      {"10,000 explicit arguments",
       [](size_t n) { return "#[error(\"" + repeat("{}", n) + "\"" + repeat(", .0", n) + ")] struct S(u8);"; },
       10000},
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    LexedSource big = test::lex_or_fail(c.make(c.n));
    LexedSource small = test::lex_or_fail(c.make(c.n / 4));
    EXPECT_EQ(call(big.tokens).message, "<expansion>");
    double t_small = seconds(small.tokens);
    double t_big = seconds(big.tokens);
    EXPECT_LT(t_big, 10 * t_small + 0.05) << "n/4: " << t_small << "s, n: " << t_big << "s";
  }
}

// Groups nested up to the interface's limit inside attributes, format
// arguments and types: no deep recursion, only the clear errors. The
// lexer stops at 256 levels, so these are built as tokens directly.
TEST(Limits, DeepGroupsEndInClearErrors) {
  struct Case {
    const char* name;
    std::string before;
    std::string open;
    std::string inner;
    std::string close;
    std::string after;
    const char* message;
  };
  const Case cases[] = {
      {"an attribute", "#[error(\"x\")] #[doc", "(", "", ")", "] struct S;", "<expansion>"},
      {"a format argument", "#[error(\"{}\", ", "(", "1", ")", ")] struct S;",
       "format arguments are nested too deeply"},
      {"a format argument with a field", "#[error(\"{}\", ", "[", ".a", "]", ")] struct S { a: u8 }",
       "format arguments are nested too deeply"},
      {"a tuple type", "#[error(\"x\")] struct S(", "(", "u8", ",)", ");", "type nested too deeply"},
      {"a generic bound", "#[error(\"x\")] struct S<T: Tr", "(", "", ")", ">(T);",
       "type nested too deeply"},
      {"a where clause", "#[error(\"x\")] struct S<T>(T) where T: Tr", "(", "", ")", ";",
       "type nested too deeply"},
      {"a discriminant", "enum E { #[error(\"x\")] A = ", "(", "1", ")", " }", "<expansion>"},
  };
  for (const Case& c : cases) {
    for (size_t depth : {500u, 511u, 600u}) {
      SCOPED_TRACE(std::string(c.name) + " at depth " + std::to_string(depth));
      // Build the nesting from a one-level template, then splice it.
      LexedSource one = test::lex_or_fail(c.before + c.open + "__X__" + c.close + c.after);
      const TokenBuffer& t = one.tokens;
      uint32_t x = 0;
      while (!t.is_ident(x, "__X__")) ++x;
      const uint32_t open_at = x - 1;
      const uint32_t close_at = t[open_at].partner;
      LexedSource inner = test::lex_or_fail(c.inner.empty() ? "x" : c.inner);
      TokenBuffer b;
      auto copy = [&](const TokenBuffer& src, uint32_t i) {
        const Token& k = src[i];
        switch (k.kind) {
          case TokenKind::Ident: b.push_ident(src.text_of(i), k.span); break;
          case TokenKind::Literal: b.push_literal(src.text_of(i), k.span); break;
          case TokenKind::Punct: b.push_punct(k.ch, k.spacing, k.span); break;
          default: break;
        }
      };
      std::vector<uint32_t> opens;
      std::function<void(uint32_t, uint32_t)> copy_range = [&](uint32_t from, uint32_t to) {
        for (uint32_t i = from; i < to; ++i) {
          const Token& k = t[i];
          if (k.kind == TokenKind::Open) {
            opens.push_back(b.push_open(k.delim, k.span, k.whole));
          } else if (k.kind == TokenKind::Close) {
            b.push_close(opens.back(), k.span);
            opens.pop_back();
          } else {
            copy(t, i);
          }
        }
      };
      copy_range(0, open_at);
      const size_t enclosing = opens.size();
      std::vector<uint32_t> nest;
      for (size_t d = 0; d < depth; ++d) {
        nest.push_back(b.push_open(t[open_at].delim, t[open_at].span, t[open_at].whole));
      }
      if (!c.inner.empty()) {
        for (uint32_t i = 0; i < inner.tokens.size(); ++i) copy(inner.tokens, i);
      }
      for (size_t d = 0; d < depth; ++d) {
        // Tokens between `__X__` and the closing delimiter (`,` of a
        // one-element tuple) repeat at every level.
        for (uint32_t i = x + 1; i < close_at; ++i) copy(t, i);
        b.push_close(nest.back(), t[close_at].span);
        nest.pop_back();
      }
      copy_range(close_at + 1, t.size());
      // Past the interface's limit of 512 open groups only its own error
      // remains; below it, the pass that meets the nesting reports it.
      Outcome o = call(b);
      if (enclosing + depth > 512) {
        EXPECT_EQ(o.message, "kestrix: input nested too deeply");
      } else {
        EXPECT_EQ(o.message, c.message);
      }
    }
  }
}

}  // namespace
}  // namespace kestrix
