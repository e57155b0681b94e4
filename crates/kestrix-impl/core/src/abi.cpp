// The C interface: checks the host's token records, runs the derive, and
// flattens the result into records that the host reads and then frees.
// Nothing thrown inside may cross this boundary: every failure, including
// running out of memory, comes back as compile-error tokens.
#include "kestrix.h"

#include <cstring>    // std::strncpy
#include <exception>  // std::exception
#include <new>        // std::bad_alloc

#include "lib.h"
#include "syntax/error.h"
#include "syntax/token.h"
#include "messages.h"

static_assert(sizeof(kx_token) == 28, "the C interface's token record is 28 bytes");

namespace kestrix {
namespace {

// Deepest group nesting accepted from the host. The walk below uses an
// explicit stack, so the limit only keeps later passes within bounds.
constexpr size_t kMaxInputDepth = 512;

// The records and text handed back to the host; `kx_output::internal`
// points at one of these.
struct Output {
  Vec<kx_token> tokens;
  Text text;
};

enum class Check { Ok, Malformed, TooDeep };

// Turns the host's records into a TokenBuffer, linking each group's Open
// and Close. `too_deep` receives the whole span of the first group nested
// past the limit.
Check read_input(const kx_token* records, size_t len, const char* text,
                 size_t text_len, TokenBuffer* buf, SpanId* too_deep) {
  if (len >= kNone || text_len >= kNone) return Check::Malformed;
  if (len > 0 && records == nullptr) return Check::Malformed;
  if (text_len > 0 && text == nullptr) return Check::Malformed;
  buf->text.assign(text_len > 0 ? text : "", text_len);
  buf->tokens.reserve(len);
  Vec<uint32_t> open;
  for (size_t i = 0; i < len; ++i) {
    const kx_token& r = records[i];
    Token t;
    t.span = SpanId{r.span};
    t.resolve = kOwnSpan;
    switch (r.kind) {
      case KX_IDENT:
      case KX_LITERAL:
        if (r.text_len == 0 ||
            static_cast<uint64_t>(r.text_off) + r.text_len > text_len) {
          return Check::Malformed;
        }
        t.kind = r.kind == KX_IDENT ? TokenKind::Ident : TokenKind::Literal;
        t.text_off = r.text_off;
        t.text_len = r.text_len;
        break;
      case KX_PUNCT:
        if (!is_punct_char(r.ch) || r.spacing > 1) return Check::Malformed;
        t.kind = TokenKind::Punct;
        t.ch = static_cast<char>(r.ch);
        t.spacing = r.spacing == 1 ? Spacing::Joint : Spacing::Alone;
        break;
      case KX_OPEN:
        if (r.delim > KX_NONE) return Check::Malformed;
        if (open.size() >= kMaxInputDepth) {
          *too_deep = SpanId{r.whole};
          return Check::TooDeep;
        }
        t.kind = TokenKind::Open;
        t.delim = static_cast<Delim>(r.delim);
        t.whole = SpanId{r.whole};
        open.push_back(static_cast<uint32_t>(i));
        break;
      case KX_CLOSE: {
        if (r.delim > KX_NONE || open.empty()) return Check::Malformed;
        uint32_t o = open.back();
        open.pop_back();
        Token& opener = buf->tokens[o];
        if (opener.delim != static_cast<Delim>(r.delim)) return Check::Malformed;
        t.kind = TokenKind::Close;
        t.delim = opener.delim;
        t.whole = opener.whole;
        t.partner = o;
        opener.partner = static_cast<uint32_t>(i);
        break;
      }
      default:
        return Check::Malformed;
    }
    buf->tokens.push_back(t);
  }
  return open.empty() ? Check::Ok : Check::Malformed;
}

// Whether output token `o` is an exact copy of input token `origin`, so the
// host may hand back its own token tree instead of building a new one. For
// a group the whole subtree must be copied unchanged.
bool same_as_origin(const TokenBuffer& in, const TokenBuffer& out, uint32_t o) {
  const Token& t = out.tokens[o];
  if (t.origin >= in.size()) return false;
  const Token& s = in.tokens[t.origin];
  if (t.kind != s.kind) return false;
  switch (t.kind) {
    case TokenKind::Ident:
    case TokenKind::Literal:
      return t.span == s.span && out.text_of(t) == in.text_of(s);
    case TokenKind::Punct:
      return t.span == s.span && t.ch == s.ch && t.spacing == s.spacing;
    case TokenKind::Close:
      return false;  // only ever reached through its Open
    case TokenKind::Open:
      break;
  }
  const uint32_t n = s.partner - t.origin;
  if (t.partner == kNone || t.partner - o != n) return false;
  for (uint32_t k = 0; k <= n; ++k) {
    const Token& a = out.tokens[o + k];
    const Token& b = in.tokens[t.origin + k];
    if (a.origin != t.origin + k || a.kind != b.kind || a.span != b.span ||
        a.delim != b.delim || a.ch != b.ch || a.spacing != b.spacing) {
      return false;
    }
    if ((a.kind == TokenKind::Ident || a.kind == TokenKind::Literal) &&
        out.text_of(a) != in.text_of(b)) {
      return false;
    }
  }
  return true;
}

// Flattens the output buffer into host records, taking over its text.
// Output groups must be balanced; `origin` is kept only where the copy is
// exact.
bool write_output(const TokenBuffer& in, TokenBuffer&& out, Output* o) {
  if (out.size() >= kNone || out.text.size() >= kNone) return false;
  o->tokens.resize(out.size());
  Vec<uint32_t> open;
  uint32_t exact_until = 0;  // tokens below this index are inside an exact copy
  for (uint32_t i = 0; i < out.size(); ++i) {
    const Token& t = out.tokens[i];
    kx_token& r = o->tokens[i];
    r = kx_token{};
    r.span = t.span.id;
    r.origin = UINT32_MAX;
    if (t.resolve != kOwnSpan) {
      r.resolve = t.resolve.id;
    } else {
      r.resolve = t.kind == TokenKind::Open ? t.whole.id : t.span.id;
    }
    switch (t.kind) {
      case TokenKind::Ident:
      case TokenKind::Literal:
        if (t.text_len == 0 ||
            static_cast<uint64_t>(t.text_off) + t.text_len > out.text.size()) {
          return false;
        }
        r.kind = t.kind == TokenKind::Ident ? KX_IDENT : KX_LITERAL;
        r.text_off = t.text_off;
        r.text_len = t.text_len;
        break;
      case TokenKind::Punct:
        if (!is_punct_char(t.ch)) return false;
        r.kind = KX_PUNCT;
        r.ch = static_cast<uint8_t>(t.ch);
        r.spacing = t.spacing == Spacing::Joint ? 1 : 0;
        break;
      case TokenKind::Open:
        r.kind = KX_OPEN;
        r.delim = static_cast<uint8_t>(t.delim);
        r.whole = t.whole.id;
        open.push_back(i);
        break;
      case TokenKind::Close:
        if (open.empty() || out.tokens[open.back()].delim != t.delim) {
          return false;
        }
        open.pop_back();
        r.kind = KX_CLOSE;
        r.delim = static_cast<uint8_t>(t.delim);
        break;
    }
    if (i >= exact_until && t.origin != kNone && same_as_origin(in, out, i)) {
      r.origin = t.origin;
      if (t.kind == TokenKind::Open) exact_until = t.partner + 1;
    } else if (i < exact_until) {
      r.origin = t.origin;
    }
  }
  o->text = kestrix::move(out.text);
  return open.empty();
}

// The compile error for a failure inside the core, at the call site.
TokenBuffer internal_error(const char* what) {
  return compile_error(
      error_at(kCallSite, Text(msg::kInternalError) + what));
}

void fill(kx_output* out, Output* o) {
  out->tokens = o->tokens.data();
  out->len = o->tokens.size();
  out->text = o->text.data();
  out->text_len = o->text.size();
  out->internal = o;
}

// Used when not even the error output can be allocated: static records for
// `::core::compile_error! { "internal error in kestrix: out of memory" }`.
constexpr char kOomText[] = "core" "compile_error"
                            "\"internal error in kestrix: out of memory\"";
constexpr kx_token kOomTokens[] = {
    {KX_PUNCT, 0, 1, ':', 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_PUNCT, 0, 0, ':', 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_IDENT, 0, 0, 0, 0, 4, 0, 0, UINT32_MAX, 0},
    {KX_PUNCT, 0, 1, ':', 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_PUNCT, 0, 0, ':', 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_IDENT, 0, 0, 0, 4, 13, 0, 0, UINT32_MAX, 0},
    {KX_PUNCT, 0, 0, '!', 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_OPEN, KX_BRACE, 0, 0, 0, 0, 0, 0, UINT32_MAX, 0},
    {KX_LITERAL, 0, 0, 0, 17, sizeof(kOomText) - 1 - 17, 0, 0, UINT32_MAX, 0},
    {KX_CLOSE, KX_BRACE, 0, 0, 0, 0, 0, 0, UINT32_MAX, 0},
};

void fill_static_oom(kx_output* out) {
  out->tokens = kOomTokens;
  out->len = sizeof(kOomTokens) / sizeof(kOomTokens[0]);
  out->text = kOomText;
  out->text_len = sizeof(kOomText) - 1;
  out->internal = nullptr;
}

// Runs one derive; may throw (allocation failure, or a bug).
Output* run(const kx_token* tokens, size_t len, const char* text,
            size_t text_len, uint32_t host) {
  TokenBuffer in;
  SpanId deep = kCallSite;
  TokenBuffer result;
  switch (read_input(tokens, len, text, text_len, &in, &deep)) {
    case Check::Ok:
      result = derive_error(in, HostCaps{.provide = (host & KX_HOST_PROVIDE) != 0});
      break;
    case Check::TooDeep:
      in = TokenBuffer();
      result = compile_error(error_at(deep, msg::kInputTooDeep));
      break;
    case Check::Malformed:
      in = TokenBuffer();
      result = internal_error("malformed token input");
      break;
  }
  auto o = make_own<Output>();
  if (!write_output(in, kestrix::move(result), o.get())) {
    *o = Output{};
    if (!write_output(TokenBuffer(), internal_error("malformed output"), o.get())) {
      return nullptr;
    }
  }
  return o.release();
}

}  // namespace
}  // namespace kestrix

extern "C" int kx_derive_error(const kx_token* tokens, size_t len,
                               const char* text, size_t text_len,
                               uint32_t host, kx_output* out) {
  using namespace kestrix;
  if (out == nullptr) return -1;
  *out = kx_output{};
  // The message outlives the exception object it is copied from.
  char what[160] = "malformed output";
  try {
    if (Output* o = run(tokens, len, text, text_len, host)) {
      fill(out, o);
      return 0;
    }
  } catch (const std::bad_alloc&) {
    std::strncpy(what, "out of memory", sizeof what - 1);
  } catch (const std::exception& e) {
    std::strncpy(what, e.what(), sizeof what - 1);
  } catch (...) {
    std::strncpy(what, "unknown failure", sizeof what - 1);
  }
  try {
    auto o = make_own<Output>();
    if (!write_output(TokenBuffer(), internal_error(what), o.get())) {
      fill_static_oom(out);
      return 0;
    }
    fill(out, o.release());
  } catch (...) {
    fill_static_oom(out);
  }
  return 0;
}

extern "C" void kx_free_output(kx_output* out) {
  if (out == nullptr) return;
  delete static_cast<kestrix::Output*>(out->internal);
  *out = kx_output{};
}
