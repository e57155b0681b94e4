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

Arena* Arena::with_first_chunk(size_t first) {
  // The chunk starts after the arena, aligned for any record.
  constexpr size_t head = (sizeof(Arena) + kAlign - 1) & ~(kAlign - 1);
  const size_t size = first < 64 ? 64 : first;
  void* block = ::operator new(head + size);
  Arena* a = new (block) Arena(size);
  a->at_ = static_cast<char*>(block) + head;
  a->end_ = a->at_ + size;
  a->next_size_ = 2 * size;
  a->count_ = 1;
  return a;
}

void Text::assign_in(Arena* arena, Slice s) {
  const size_t n = s.size();
  if (arena == nullptr || n == 0) {
    assign(s);
    return;
  }
  if (cap_ != 0) ::operator delete(p_);
  p_ = static_cast<char*>(arena->alloc(n + 1));
  std::memcpy(p_, s.data(), n);
  p_[n] = '\0';
  n_ = n;
  cap_ = 0;
}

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
// span, and the whole span of a group), so read_input copies those in one
// piece and then overwrites the ones the record's kind does not use with
// fixed bytes.
constexpr size_t kSharedHead = 16;
static_assert(offsetof(kx_token, kind) == offsetof(Token, kind) &&
                  offsetof(kx_token, delim) == offsetof(Token, delim) &&
                  offsetof(kx_token, spacing) == offsetof(Token, spacing) &&
                  offsetof(kx_token, ch) == offsetof(Token, ch) &&
                  offsetof(kx_token, text_off) == offsetof(Token, text_off) &&
                  offsetof(kx_token, text_len) == offsetof(Token, text_len) &&
                  offsetof(kx_token, span) == offsetof(Token, span) &&
                  offsetof(kx_token, whole) == offsetof(Token, whole) &&
                  offsetof(Token, whole) == kSharedHead &&
                  offsetof(Token, partner) == kSharedHead + 4,
              "host and token records share their first 20 bytes");
// The rest of a token record that is no group: whole span, partner,
// origin and resolve.
constexpr uint32_t kPlainTail[4] = {0, kNone, kNone, kNone};
// The rest of a group's record after its whole span: partner (set when
// the group closes), origin and resolve.
constexpr uint32_t kGroupTail[3] = {kNone, kNone, kNone};
static_assert(kCallSite.id == 0 && kOwnSpan.id == kNone, "the tails' spans");
// A word's and a literal's first four bytes, written over the ones copied:
// the kind, no delimiter, spacing or character (one store instead of three).
constexpr uint8_t kIdentHead[4] = {KX_IDENT, static_cast<uint8_t>(Delim::None), 0, 0};
constexpr uint8_t kLiteralHead[4] = {KX_LITERAL, static_cast<uint8_t>(Delim::None), 0, 0};
// A group's spacing, character and text (offset and length), all zero;
// its last 8 bytes clear the text of a punctuation record.
constexpr uint8_t kGroupMiddle[10] = {};
static_assert(offsetof(Token, spacing) + sizeof kGroupMiddle == kSharedHead - 4,
              "a group's middle runs from its spacing to its span");

// Which bytes a punctuation record may hold: the operator characters and
// the quote of a lifetime. One load per record.
struct PunctTable {
  bool ok[256];
};
constexpr PunctTable make_punct_table() {
  PunctTable t{};
  for (const char* p = kOpChars; *p != '\0'; ++p) t.ok[static_cast<unsigned char>(*p)] = true;
  t.ok[static_cast<unsigned char>('\'')] = true;
  return t;
}
constexpr PunctTable kPunct = make_punct_table();
static_assert(kPunct.ok[0x3a] && kPunct.ok[0x27] && !kPunct.ok[0x61] && !kPunct.ok[0] &&
                  !kPunct.ok[0xba],  // ':', '\'', 'a', NUL, ':' with the top bit
              "the punctuation table is the punctuation test");

}  // namespace

// Reads the host's records (see lib.h). It runs once per input token,
// unoptimised in a debug build of the core: the loop walks both arrays by
// pointer and writes each record in three block copies (what it shares
// with the host's record, then fixed bytes) instead of field by field.
InputCheck read_input(const kx_token* records, size_t len, const char* text,
                      size_t text_len, TokenBuffer* buf, SpanId* too_deep) {
  if (len >= kNone || text_len >= kNone) return InputCheck::Malformed;
  if (len > 0 && records == nullptr) return InputCheck::Malformed;
  if (text_len > 0 && text == nullptr) return InputCheck::Malformed;
  // The text goes into the arena too: the buffer is read, never grown.
  buf->text.assign_in(buf->arena, Slice(text_len > 0 ? text : "", text_len));
  // The records live in the call's arena, with the rest of the call, in
  // one allocation of their number (a buffer without an arena, from the
  // heap). Filled in place; on a failure the caller drops the buffer
  // unread.
  Token* const out = buf->arena != nullptr ? buf->tokens.make_in(buf->arena, len)
                                           : buf->tokens.extend(len);
  // The groups still open, innermost last: at most kMaxInputDepth deep.
  Token* open[kMaxInputDepth];
  Token** top = open;
  Token** const full = open + kMaxInputDepth;
  Token* t = out;
  const kx_token* const last = records + len;
  for (const kx_token* r = records; r != last; ++r, ++t) {
    switch (r->kind) {
      case KX_IDENT:
        if (r->text_len == 0 || static_cast<uint64_t>(r->text_off) + r->text_len > text_len)
          return InputCheck::Malformed;
        std::memcpy(static_cast<void*>(t), r, kSharedHead);
        std::memcpy(static_cast<void*>(t), kIdentHead, sizeof kIdentHead);
        std::memcpy(&t->whole, kPlainTail, sizeof kPlainTail);
        break;
      case KX_LITERAL:
        if (r->text_len == 0 || static_cast<uint64_t>(r->text_off) + r->text_len > text_len)
          return InputCheck::Malformed;
        std::memcpy(static_cast<void*>(t), r, kSharedHead);
        std::memcpy(static_cast<void*>(t), kLiteralHead, sizeof kLiteralHead);
        std::memcpy(&t->whole, kPlainTail, sizeof kPlainTail);
        break;
      case KX_PUNCT:
        if (!kPunct.ok[r->ch] || r->spacing > 1) return InputCheck::Malformed;
        std::memcpy(static_cast<void*>(t), r, kSharedHead);
        t->delim = Delim::None;
        std::memcpy(&t->text_off, kGroupMiddle, 8);
        std::memcpy(&t->whole, kPlainTail, sizeof kPlainTail);
        break;
      case KX_OPEN:
        if (r->delim > KX_NONE) return InputCheck::Malformed;
        if (top == full) {
          *too_deep = SpanId{r->whole};
          return InputCheck::TooDeep;
        }
        std::memcpy(static_cast<void*>(t), r, kSharedHead + 4);
        std::memcpy(&t->spacing, kGroupMiddle, sizeof kGroupMiddle);
        std::memcpy(&t->partner, kGroupTail, sizeof kGroupTail);
        *top++ = t;
        break;
      case KX_CLOSE: {
        if (top == open) return InputCheck::Malformed;
        Token* const opener = *--top;
        if (static_cast<uint8_t>(opener->delim) != r->delim) return InputCheck::Malformed;
        // The opener's head with this record's kind and span; its whole
        // span, and the opener as partner.
        std::memcpy(static_cast<void*>(t), opener, kSharedHead + 4);
        t->kind = TokenKind::Close;
        t->span.id = r->span;
        t->partner = static_cast<uint32_t>(opener - out);
        std::memcpy(&t->origin, kGroupTail, 8);
        opener->partner = static_cast<uint32_t>(t - out);
        break;
      }
      default:
        return InputCheck::Malformed;
    }
  }
  return top == open ? InputCheck::Ok : InputCheck::Malformed;
}

namespace {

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
  // it usually serves the whole call. It is taken with the arena, in one
  // allocation.
  Own<Arena> arena(Arena::with_first_chunk(first_chunk(len)));
  Own<Output> result;
  {
    TokenBuffer in;
    in.arena = arena.get();
    SpanId deep = kCallSite;
    switch (read_input(tokens, len, text, text_len, &in, &deep)) {
      case InputCheck::Ok:
        result = derive_output(in, HostCaps{.provide = (host & KX_HOST_PROVIDE) != 0});
        break;
      case InputCheck::TooDeep:
        result = compile_error_output(error_at(deep, msg::kInputTooDeep));
        break;
      case InputCheck::Malformed:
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
  // What went wrong, when something did. An exception's message is copied
  // out of it, into `what`, to outlive it; the buffer is written only then,
  // not at every call.
  const char* why = "malformed output";
  char what[160];
  try {
    Own<Output> o = run(tokens, len, text, text_len, host);
    if (o->well_formed) {
      fill(out, o.release());
      return 0;
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory";
  } catch (const std::exception& e) {
    std::strncpy(what, e.what(), sizeof what - 1);
    what[sizeof what - 1] = '\0';
    why = what;
  } catch (...) {
    why = "unknown failure";
  }
  try {
    Own<Output> o = internal_error(why);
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
