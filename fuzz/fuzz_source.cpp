// Fuzz target over Rust source text: the lexer, then the whole derive
// through the C interface, the way the bridge hands a declaration over.
//
// Checked for every input: the lexer's tokens are balanced and its spans
// lie inside the text; the derive returns; its output is well formed (see
// check.h) and the same on a second call; the readable text of the output
// (what kestrix-expand prints) lexes back to the same tokens.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "host_records.h"
#include "kestrix.h"
#include "lib.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"
#include "syntax/readable.h"

namespace {

using namespace kestrix;

void check_lexed(std::string_view src, const LexedSource& l) {
  const TokenBuffer& b = l.tokens;
  KX_FUZZ_CHECK(!l.spans.empty());
  for (const ByteSpan& s : l.spans) {
    KX_FUZZ_CHECK(s.lo <= s.hi && s.hi <= src.size());
  }
  std::vector<uint32_t> open;
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    KX_FUZZ_CHECK(t.span < l.spans.size());
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        KX_FUZZ_CHECK(t.text_len > 0);
        KX_FUZZ_CHECK(static_cast<uint64_t>(t.text_off) + t.text_len <= b.text.size());
        break;
      case TokenKind::Punct:
        break;
      case TokenKind::Open:
        KX_FUZZ_CHECK(t.whole < l.spans.size());
        KX_FUZZ_CHECK(t.partner < b.size() && b[t.partner].partner == i);
        open.push_back(i);
        break;
      case TokenKind::Close:
        KX_FUZZ_CHECK(!open.empty() && open.back() == t.partner);
        open.pop_back();
        break;
    }
  }
  KX_FUZZ_CHECK(open.empty());
}

// Whether two punctuation characters written together make one operator
// (`::`, `->`, `==`, `..` and the like), so their spacing matters. `>>`
// and `<<` are left out: in types the parser splits them again, and the
// readable text closes nested generics as `>>`.
bool combine(char a, char b) {
  static constexpr const char* kPairs[] = {"::", "->", "=>", "==", "!=", "<=", ">=", "&&",
                                           "||", "+=", "-=", "*=", "/=", "%=", "^=", "&=",
                                           "|=", ".."};
  for (const char* p : kPairs) {
    if (p[0] == a && p[1] == b) return true;
  }
  return false;
}

// Same tokens, and the same spacing wherever spacing changes the meaning;
// the first difference (and its index in *at), or nullptr.
const char* difference(const TokenBuffer& a, const TokenBuffer& b, uint32_t* at) {
  for (uint32_t i = 0; i < a.size(); ++i) {
    *at = i;
    if (i >= b.size()) return "number of tokens";
    const Token& x = a[i];
    const Token& y = b[i];
    if (x.kind != y.kind) return "kind";
    switch (x.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (a.text_of(i) != b.text_of(i)) return "text";
        break;
      case TokenKind::Punct:
        if (x.ch != y.ch) return "punctuation";
        if (i + 1 < a.size() && a[i + 1].kind == TokenKind::Punct &&
            combine(x.ch, a[i + 1].ch) && x.spacing != y.spacing) {
          return "spacing of an operator";
        }
        if (x.ch == '\'' && i + 1 < a.size() && a[i + 1].kind == TokenKind::Ident &&
            x.spacing != y.spacing) {
          return "spacing of a lifetime";
        }
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        if (x.delim != y.delim) return "delimiter";
        break;
    }
  }
  *at = a.size();
  return a.size() == b.size() ? nullptr : "number of tokens";
}

// The readable text of the derive's output lexes back to the same tokens.
void check_readable(const TokenBuffer& in) {
  TokenBuffer out = derive_error(in);
  if (out.size() > 0 && out[0].kind == TokenKind::Open && out[0].delim == Delim::None) return;
  std::string text = readable_text(out);
  Result<LexedSource> back = lex(text);
  if (!back.ok()) {
    std::fprintf(stderr, "readable text does not lex (%s):\n%s\n", back.error().message.c_str(),
                 text.c_str());
    fuzz::fail("readable text lexes");
  }
  uint32_t at = 0;
  if (const char* what = difference(out, back->tokens, &at)) {
    auto around = [at](const TokenBuffer& b) {
      uint32_t lo = at > 8 ? at - 8 : 0;
      uint32_t hi = at + 8 < b.size() ? at + 8 : b.size();
      return canonical_text(b, TokenRange{lo, hi});
    };
    std::fprintf(stderr, "at token %u\noutput:  %s\nrelexed: %s\n", at, around(out).c_str(),
                 around(back->tokens).c_str());
    fuzz::fail(what);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  Vec<ByteSpan> error_spans;
  Result<LexedSource> lexed = lex(src, error_spans);
  if (!lexed.ok()) {
    const Error& e = lexed.error();
    KX_FUZZ_CHECK(!e.message.empty());
    KX_FUZZ_CHECK(e.start < error_spans.size() && e.end < error_spans.size());
    return 0;
  }
  const LexedSource& l = lexed.value();
  check_lexed(src, l);
  std::vector<kx_token> records = records_of(l.tokens);
  // Both host capabilities; the size picks one so each input stays cheap.
  uint32_t host = (size & 1) != 0 ? KX_HOST_PROVIDE : 0;
  fuzz::derive_and_check(records.data(), records.size(), l.tokens.text.data(),
                         l.tokens.text.size(), host);
  check_readable(l.tokens);
  return 0;
}
