// The host side of the C interface, for the tools that drive the core
// without rustc (tests, fuzz targets, benchmarks): the records a host
// hands over for a token buffer, built the way the proc-macro bridge
// builds them. The buffer's own text is the text the records point into.
#pragma once

#include <cstdint>  // uint8_t, UINT32_MAX
#include <vector>   // std::vector

#include "kestrix.h"
#include "syntax/token.h"

namespace kestrix {

inline std::vector<kx_token> records_of(const TokenBuffer& b) {
  std::vector<kx_token> records(b.size());
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    kx_token& r = records[i];
    r = kx_token{};
    r.span = t.span;
    r.origin = UINT32_MAX;
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        r.kind = t.kind == TokenKind::Ident ? KX_IDENT : KX_LITERAL;
        r.text_off = t.text_off;
        r.text_len = t.text_len;
        break;
      case TokenKind::Punct:
        r.kind = KX_PUNCT;
        r.ch = static_cast<uint8_t>(t.ch);
        r.spacing = t.spacing == Spacing::Joint ? 1 : 0;
        break;
      case TokenKind::Open:
      case TokenKind::Close:
        r.kind = t.kind == TokenKind::Open ? KX_OPEN : KX_CLOSE;
        r.delim = static_cast<uint8_t>(t.delim);
        r.whole = t.whole;
        break;
    }
  }
  return records;
}

}  // namespace kestrix
