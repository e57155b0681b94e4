// The C interface: checks the host's token records, runs the derive, and
// hands the host the output records the builder wrote, which it reads and
// then frees.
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

// The first chunk of a call's arena: a base plus this much per input
// token, what the output records, their text and the pieces the expanders
// build apart and append take for a typical declaration (a five-variant
// enum of 107 tokens uses 88 KB), so one chunk serves the call. Past the
// cap, the arena's chunks double as it needs them.
constexpr size_t kArenaBase = 4096;
constexpr size_t kArenaPerToken = 1024;
constexpr size_t kArenaFirstMax = size_t{1} << 20;

size_t first_chunk(size_t input_tokens) {
  if (input_tokens > (kArenaFirstMax - kArenaBase) / kArenaPerToken) return kArenaFirstMax;
  return kArenaBase + kArenaPerToken * input_tokens;
}

enum class Check { Ok, Malformed, TooDeep };

// The host's kinds, delimiters and spacings are numbered as the core's, so
// a record's value converts to its enum as it is (once checked in range).
static_assert(KX_IDENT == static_cast<int>(TokenKind::Ident) &&
                  KX_PUNCT == static_cast<int>(TokenKind::Punct) &&
                  KX_LITERAL == static_cast<int>(TokenKind::Literal) &&
                  KX_OPEN == static_cast<int>(TokenKind::Open) &&
                  KX_CLOSE == static_cast<int>(TokenKind::Close),
              "the host's token kinds are the core's");
static_assert(KX_PAREN == static_cast<int>(Delim::Paren) &&
                  KX_BRACE == static_cast<int>(Delim::Brace) &&
                  KX_BRACKET == static_cast<int>(Delim::Bracket) &&
                  KX_NONE == static_cast<int>(Delim::None),
              "the host's delimiters are the core's");
static_assert(static_cast<int>(Spacing::Alone) == 0 && static_cast<int>(Spacing::Joint) == 1,
              "the host's spacing is 1 when joint");

// A host record and a token record begin with the same fields in the same
// places (kind, delimiter, spacing, character, text offset and length,
// span), so read_input copies those 16 bytes in one piece and then clears
// the ones the record's kind does not use.
constexpr size_t kSharedHead = 16;
static_assert(offsetof(kx_token, kind) == offsetof(Token, kind) &&
                  offsetof(kx_token, delim) == offsetof(Token, delim) &&
                  offsetof(kx_token, spacing) == offsetof(Token, spacing) &&
                  offsetof(kx_token, ch) == offsetof(Token, ch) &&
                  offsetof(kx_token, text_off) == offsetof(Token, text_off) &&
                  offsetof(kx_token, text_len) == offsetof(Token, text_len) &&
                  offsetof(kx_token, span) == offsetof(Token, span) &&
                  offsetof(Token, whole) == kSharedHead,
              "host and token records share their first 16 bytes");
// The rest of a token record that is no group: whole span, partner,
// origin and resolve.
constexpr uint32_t kPlainTail[4] = {0, kNone, kNone, kNone};
static_assert(kCallSite.id == 0 && kOwnSpan.id == kNone, "the plain tail's spans");

// Turns the host's records into a TokenBuffer, linking each group's Open
// and Close. `too_deep` receives the whole span of the first group nested
// past the limit.
// It runs once per input token, unoptimised in a debug build of the core:
// the loop walks both arrays by pointer and writes each record in a few
// block copies and stores instead of a copy of a blank record and then
// field by field.
Check read_input(const kx_token* records, size_t len, const char* text,
                 size_t text_len, TokenBuffer* buf, SpanId* too_deep) {
  if (len >= kNone || text_len >= kNone) return Check::Malformed;
  if (len > 0 && records == nullptr) return Check::Malformed;
  if (text_len > 0 && text == nullptr) return Check::Malformed;
  buf->text.assign(text_len > 0 ? text : "", text_len);
  // The records live in the call's arena, with the rest of the call.
  buf->tokens = ArenaVec<Token>(buf->arena);
  // Filled in place; on a failure the caller drops the buffer unread.
  Token* const out = buf->tokens.extend(len);
  // The groups still open, innermost last: at most kMaxInputDepth deep.
  Token* open[kMaxInputDepth];
  Token** top = open;
  Token** const full = open + kMaxInputDepth;
  Token* t = out;
  const kx_token* const last = records + len;
  for (const kx_token* r = records; r != last; ++r, ++t) {
    switch (r->kind) {
      case KX_IDENT:
      case KX_LITERAL:
        if (r->text_len == 0 || static_cast<uint64_t>(r->text_off) + r->text_len > text_len)
          return Check::Malformed;
        std::memcpy(static_cast<void*>(t), r, kSharedHead);
        t->delim = Delim::None;
        t->spacing = Spacing::Alone;
        t->ch = 0;
        std::memcpy(&t->whole, kPlainTail, sizeof kPlainTail);
        break;
      case KX_PUNCT:
        if (!is_punct_char(static_cast<char>(r->ch)) || r->spacing > 1) return Check::Malformed;
        std::memcpy(static_cast<void*>(t), r, kSharedHead);
        t->delim = Delim::None;
        t->text_off = 0;
        t->text_len = 0;
        std::memcpy(&t->whole, kPlainTail, sizeof kPlainTail);
        break;
      case KX_OPEN:
        if (r->delim > KX_NONE) return Check::Malformed;
        if (top == full) {
          *too_deep = SpanId{r->whole};
          return Check::TooDeep;
        }
        new (t) Token{TokenKind::Open, static_cast<Delim>(r->delim), Spacing::Alone, 0, 0, 0,
                      SpanId{r->span}, SpanId{r->whole}, kNone, kNone, kOwnSpan};
        *top++ = t;
        break;
      case KX_CLOSE: {
        if (top == open) return Check::Malformed;
        Token* const opener = *--top;
        if (static_cast<uint8_t>(opener->delim) != r->delim) return Check::Malformed;
        new (t) Token{TokenKind::Close, opener->delim, Spacing::Alone, 0, 0, 0,
                      SpanId{r->span}, opener->whole, static_cast<uint32_t>(opener - out),
                      kNone, kOwnSpan};
        opener->partner = static_cast<uint32_t>(t - out);
        break;
      }
      default:
        return Check::Malformed;
    }
  }
  return top == open ? Check::Ok : Check::Malformed;
}

// The compile error for a failure inside the core, at the call site.
Own<Output> internal_error(const char* what) {
  return compile_error_output(
      error_at(kCallSite, Text(msg::kInternalError) + what));
}

void fill(kx_output* out, Output* o) {
  out->tokens = o->tokens.data();
  out->len = o->tokens.size();
  out->text = o->text.empty() ? "" : o->text.data();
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
Own<Output> run(const kx_token* tokens, size_t len, const char* text,
                size_t text_len, uint32_t host) {
  // Everything the derive writes for its output lives in one arena, which
  // the output then owns: the first chunk is sized from the input so that
  // it usually serves the whole call.
  Own<Arena> arena = make_own<Arena>(first_chunk(len));
  Own<Output> result;
  {
    TokenBuffer in;
    in.arena = arena.get();
    SpanId deep = kCallSite;
    switch (read_input(tokens, len, text, text_len, &in, &deep)) {
      case Check::Ok:
        result = derive_output(in, HostCaps{.provide = (host & KX_HOST_PROVIDE) != 0});
        break;
      case Check::TooDeep:
        result = compile_error_output(error_at(deep, msg::kInputTooDeep));
        break;
      case Check::Malformed:
        result = internal_error("malformed token input");
        break;
    }
  }
  if (!result->well_formed) result = internal_error("malformed output");
  result->arena = kestrix::move(arena);
  return result;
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
    Own<Output> o = run(tokens, len, text, text_len, host);
    if (o->well_formed) {
      fill(out, o.release());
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
    Own<Output> o = internal_error(what);
    if (!o->well_formed) {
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
