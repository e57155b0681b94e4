// The lexer: Rust source text to tokens shaped as a procedural macro sees
// them. One pass over the bytes; groups are linked through a stack of open
// delimiters, which is bounded so that deep nesting fails cleanly.
#include "syntax/lexer.h"

#include <cstdint>  // uint32_t

#include "syntax/unicode.h"

namespace kestrix {
namespace {

// Deepest nesting of delimiters the lexer accepts.
constexpr uint32_t kMaxNesting = 256;
// rustc's limit on the `#` symbols around a raw string.
constexpr uint32_t kMaxRawHashes = 255;

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_hex(unsigned char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Punctuation of source text; a quote starts a lifetime or a character.
bool is_source_punct(unsigned char c) { return is_op_char(static_cast<char>(c)); }

// Unicode white space that Rust accepts between tokens, beyond ASCII.
bool is_unicode_space(uint32_t cp) {
  return cp == 0x85 || cp == 0x200E || cp == 0x200F || cp == 0x2028 || cp == 0x2029;
}

Text quoted_char(Slice s) {
  Text out = "`";
  out += s;
  out += '`';
  return out;
}

class Lexer {
 public:
  explicit Lexer(Slice src) : src_(src) {
    out_.spans.push_back(ByteSpan{0, 0});  // the call site
  }

  Status run();
  LexedSource take() { return kestrix::move(out_); }
  Vec<ByteSpan>& spans() { return out_.spans; }

 private:
  size_t size() const { return src_.size(); }
  unsigned char at(size_t i) const {
    return i < src_.size() ? static_cast<unsigned char>(src_[i]) : 0;
  }
  bool has(size_t i) const { return i < src_.size(); }

  SpanId span(size_t lo, size_t hi) {
    out_.spans.push_back(ByteSpan{static_cast<uint32_t>(lo), static_cast<uint32_t>(hi)});
    return SpanId{static_cast<uint32_t>(out_.spans.size() - 1)};
  }
  Error error(size_t lo, size_t hi, Text message) {
    SpanId s = span(lo, hi);
    return Error{kestrix::move(message), s, s};
  }

  // Length of the identifier character at i (0 when there is none).
  uint32_t ident_char(size_t i, bool first) const;
  size_t ident_end(size_t i) const;
  // Length of white space at i (0 when there is none).
  uint32_t space_at(size_t i) const;

  Status comment_or_slash();
  Status line_comment();
  Status block_comment();
  void doc(size_t lo, size_t hi, bool inner, Slice text);
  Status ident_or_prefixed();
  Status number();
  Status quote();
  Status char_body(size_t lo, size_t body, bool byte);
  Status string_body(size_t lo, size_t body, bool byte);
  Status raw_string(size_t lo, size_t hashes_at);
  Status escape(size_t i, bool in_string, bool byte, size_t* end);
  size_t suffix(size_t i) const;
  Status punct();
  Status open(Delim d);
  Status close(Delim d);

  void literal(size_t lo, size_t hi) {
    out_.tokens.push_literal(src_.substr(lo, hi - lo), span(lo, hi));
    pos_ = hi;
  }

  Slice src_;
  size_t pos_ = 0;
  LexedSource out_;
  Vec<uint32_t> open_;  // indices of the Open tokens not yet closed
};

uint32_t Lexer::ident_char(size_t i, bool first) const {
  return ident_char_at(src_, i, first);
}

size_t Lexer::ident_end(size_t i) const {
  while (uint32_t n = ident_char(i, false)) i += n;
  return i;
}

uint32_t Lexer::space_at(size_t i) const {
  unsigned char c = at(i);
  if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f') {
    return has(i) ? 1 : 0;
  }
  if (c >= 0x80) {
    Utf8 u = decode_utf8(src_, i);
    if (u.len != 0 && is_unicode_space(u.cp)) return u.len;
  }
  return 0;
}

Status Lexer::run() {
  if (src_.size() >= UINT32_MAX) return error(0, 0, "source text too large");
  // The compiler reads only valid UTF-8, so the whole text is checked
  // first: comments and raw strings too, not only the tokens that decode
  // their characters on the way.
  for (size_t i = 0; i < src_.size();) {
    if (at(i) < 0x80) {
      ++i;
      continue;
    }
    Utf8 u = decode_utf8(src_, i);
    if (u.len == 0) return error(i, i + 1, "invalid UTF-8 in source text");
    i += u.len;
  }
  // A byte order mark and a shebang line are not part of the token stream.
  if (src_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
  if (src_.substr(pos_, 2) == "#!") {
    size_t j = pos_ + 2;
    while (has(j) && space_at(j) != 0) j += space_at(j);
    if (at(j) != '[') {
      while (has(pos_) && at(pos_) != '\n') ++pos_;
    }
  }
  while (has(pos_)) {
    if (uint32_t n = space_at(pos_)) {
      pos_ += n;
      continue;
    }
    unsigned char c = at(pos_);
    Status st = Ok{};
    if (c == '/') {
      st = comment_or_slash();
    } else if (c == '\'') {
      st = quote();
    } else if (c == '"') {
      st = string_body(pos_, pos_ + 1, false);
    } else if (is_digit(c)) {
      st = number();
    } else if (c == '(' || c == '[' || c == '{') {
      st = open(c == '(' ? Delim::Paren : c == '[' ? Delim::Bracket : Delim::Brace);
    } else if (c == ')' || c == ']' || c == '}') {
      st = close(c == ')' ? Delim::Paren : c == ']' ? Delim::Bracket : Delim::Brace);
    } else if (is_source_punct(c)) {
      st = punct();
    } else if (ident_char(pos_, true) != 0) {
      st = ident_or_prefixed();
    } else if (c >= 0x80) {
      Utf8 u = decode_utf8(src_, pos_);
      if (u.len == 0) return error(pos_, pos_ + 1, "invalid UTF-8 in source text");
      static const char kHex[] = "0123456789abcdef";
      char hex[8];
      size_t n = 0;
      for (uint32_t v = u.cp; v != 0; v >>= 4) hex[n++] = kHex[v & 15];
      Text digits;
      while (n > 0) digits.push_back(hex[--n]);
      return error(pos_, pos_ + u.len, "unknown start of token: \\u{" + digits + "}");
    } else {
      Text shown;
      if (c >= 0x20 && c < 0x7F) {
        shown = src_.substr(pos_, 1);
      } else {
        static const char kHex[] = "0123456789abcdef";
        shown = "\\u{";
        if (c >= 0x10) shown += kHex[c >> 4];
        shown += kHex[c & 15];
        shown += '}';
      }
      return error(pos_, pos_ + 1, "unknown start of token: " + shown);
    }
    if (!st) return st;
  }
  if (!open_.empty()) {
    uint32_t o = open_.back();
    ByteSpan b = out_.spans[out_.tokens[o].span.id];
    return error(b.lo, b.hi, "unclosed delimiter");
  }
  return Ok{};
}

Status Lexer::comment_or_slash() {
  if (at(pos_ + 1) == '/') return line_comment();
  if (at(pos_ + 1) == '*') return block_comment();
  return punct();
}

Status Lexer::line_comment() {
  size_t lo = pos_;
  size_t hi = lo;
  while (has(hi) && at(hi) != '\n') ++hi;
  pos_ = hi;
  Slice body = src_.substr(lo + 2, hi - lo - 2);
  if (!body.empty() && body.back() == '\r') body.remove_suffix(1);
  // `///` documents what follows, `//!` what encloses; `////` is plain.
  bool outer = !body.empty() && body[0] == '/' && !(body.size() > 1 && body[1] == '/');
  bool inner = !body.empty() && body[0] == '!';
  if (outer || inner) {
    Slice text = body.substr(1);
    for (char ch : text) {
      if (ch == '\r') return error(lo, hi, "bare CR not allowed in doc-comment");
    }
    doc(lo, hi, inner, text);
  }
  return Ok{};
}

Status Lexer::block_comment() {
  size_t lo = pos_;
  size_t i = lo + 2;
  uint32_t depth = 1;
  while (depth > 0) {
    if (!has(i)) return error(lo, lo + 2, "unterminated block comment");
    if (at(i) == '/' && at(i + 1) == '*') {
      ++depth;
      i += 2;
    } else if (at(i) == '*' && at(i + 1) == '/') {
      --depth;
      i += 2;
    } else {
      ++i;
    }
  }
  pos_ = i;
  Slice body = src_.substr(lo + 2, i - lo - 4);
  // `/** */` and `/*! */` are doc comments; `/***`, `/**/` are plain.
  bool outer = body.size() >= 2 && body[0] == '*' && body[1] != '*';
  bool inner = !body.empty() && body[0] == '!';
  if (outer || inner) {
    Slice text = body.substr(1);
    for (size_t k = 0; k < text.size(); ++k) {
      if (text[k] == '\r' && !(k + 1 < text.size() && text[k + 1] == '\n')) {
        return error(lo, i, "bare CR not allowed in block doc-comment");
      }
    }
    doc(lo, i, inner, text);
  }
  return Ok{};
}

// `#[doc = r"text"]` (with `!` after `#` for an inner comment), every token
// spanning the whole comment. The raw string gets one `#` more than the
// longest run of `#` that follows a quote in the text.
void Lexer::doc(size_t lo, size_t hi, bool inner, Slice raw) {
  // Line ends read as `\n`, as rustc normalises them when it loads a file.
  Text text;
  for (size_t k = 0; k < raw.size(); ++k) {
    if (!(raw[k] == '\r' && k + 1 < raw.size() && raw[k + 1] == '\n')) text += raw[k];
  }
  SpanId s = span(lo, hi);
  TokenBuffer& t = out_.tokens;
  t.push_punct('#', Spacing::Alone, s);
  if (inner) t.push_punct('!', Spacing::Alone, s);
  uint32_t o = t.push_open(Delim::Bracket, s, s);
  t.push_ident("doc", s);
  t.push_punct('=', Spacing::Alone, s);
  size_t hashes = 0;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] != '"') continue;
    size_t run = 0;
    while (k + 1 + run < text.size() && text[k + 1 + run] == '#') ++run;
    if (run + 1 > hashes) hashes = run + 1;
  }
  Text lit = "r";
  lit.append(hashes, '#');
  lit += '"';
  lit += text;
  lit += '"';
  lit.append(hashes, '#');
  t.push_literal(lit, s);
  t.push_close(o, s);
}

Status Lexer::ident_or_prefixed() {
  size_t lo = pos_;
  size_t end = ident_end(lo);
  Slice word = src_.substr(lo, end - lo);
  unsigned char next = at(end);
  // Literal prefixes: b'x', b"..", br"..", c"..", cr"..", r"..", r#".."#.
  if (word == "b" && next == '\'') return char_body(lo, end + 1, true);
  if ((word == "b" || word == "c") && next == '"') return string_body(lo, end + 1, word == "b");
  if ((word == "r" || word == "br" || word == "cr") && (next == '"' || next == '#')) {
    if (word == "r" && next == '#' && ident_char(end + 1, true) != 0) {
      // A raw identifier: `r#name`, the prefix belonging to the token.
      size_t e = ident_end(end + 1);
      Slice name = src_.substr(end + 1, e - end - 1);
      if (name == "_" || name == "crate" || name == "self" || name == "super" ||
          name == "Self") {
        return error(lo, e, quoted_char(name) + " cannot be a raw identifier");
      }
      out_.tokens.push_ident(src_.substr(lo, e - lo), span(lo, e));
      pos_ = e;
      return Ok{};
    }
    return raw_string(lo, end);
  }
  out_.tokens.push_ident(word, span(lo, end));
  pos_ = end;
  return Ok{};
}

// An identifier suffix right after a literal (`1u8`, `"x"suffix`).
size_t Lexer::suffix(size_t i) const {
  if (ident_char(i, true) == 0) return i;
  return ident_end(i);
}

Status Lexer::number() {
  size_t lo = pos_;
  size_t i = lo;
  const auto digits = [&](bool hex) {
    bool any = false;
    while (has(i) && (is_digit(at(i)) || at(i) == '_' || (hex && is_hex(at(i))))) {
      any = any || at(i) != '_';
      ++i;
    }
    return any;
  };
  if (at(i) == '0' && (at(i + 1) == 'x' || at(i + 1) == 'o' || at(i + 1) == 'b')) {
    bool hex = at(i + 1) == 'x';
    i += 2;
    if (!digits(hex)) return error(lo, suffix(i), "no valid digits found for number");
    literal(lo, suffix(i));
    return Ok{};
  }
  digits(false);
  // `1.` is a float unless a `.` (a range) or a name (a field or method)
  // follows; `1.0` and `1.5e3` are floats.
  if (at(i) == '.' && at(i + 1) != '.' && ident_char(i + 1, true) == 0) {
    ++i;
    if (is_digit(at(i))) digits(false);
  }
  if (at(i) == 'e' || at(i) == 'E') {
    size_t e = i + 1;
    if (at(e) == '+' || at(e) == '-') ++e;
    size_t d = e;
    while (has(d) && at(d) == '_') ++d;
    if (is_digit(at(d))) {
      i = e;
      digits(false);
    } else {
      return error(lo, e, "expected at least one digit in exponent");
    }
  }
  literal(lo, suffix(i));
  return Ok{};
}

// At `'`: a lifetime or label (`'a`, `'r#a`), or a character literal.
Status Lexer::quote() {
  size_t lo = pos_;
  if (!has(lo + 1)) return error(lo, lo + 1, "unterminated character literal");
  unsigned char c = at(lo + 1);
  if (c == '\\') return char_body(lo, lo + 1, false);
  uint32_t n = ident_char(lo + 1, true);
  if (n != 0 && at(lo + 1 + n) != '\'') {
    // A lifetime: `'` joint, then the name.
    size_t name = lo + 1;
    if (at(name) == 'r' && at(name + 1) == '#' && ident_char(name + 2, true) != 0) {
      name += 2;
    }
    size_t e = ident_end(name);
    if (at(e) == '\'') {
      return error(lo, e + 1, "character literal may only contain one codepoint");
    }
    out_.tokens.push_punct('\'', Spacing::Joint, span(lo, lo + 1));
    out_.tokens.push_ident(src_.substr(lo + 1, e - lo - 1), span(lo + 1, e));
    pos_ = e;
    return Ok{};
  }
  if (is_digit(c) && at(lo + 2) != '\'') {
    size_t e = ident_end(lo + 1);
    return error(lo, e, "lifetimes cannot start with a number");
  }
  return char_body(lo, lo + 1, false);
}

// The body of a character or byte literal; `body` is just after its `'`.
Status Lexer::char_body(size_t lo, size_t body, bool byte) {
  size_t i = body;
  if (!has(i) || at(i) == '\n') return error(lo, body, "unterminated character literal");
  if (at(i) == '\'') return error(lo, i + 1, "empty character literal");
  if (at(i) == '\\') {
    KX_TRY(escape(i, false, byte, &i));
  } else {
    Utf8 u = decode_utf8(src_, i);
    if (u.len == 0) return error(i, i + 1, "invalid UTF-8 in source text");
    if (byte && u.len > 1) return error(i, i + u.len, "non-ASCII character in byte literal");
    if (at(i) == '\t' || at(i) == '\r') {
      return error(i, i + 1, "character constant must be escaped");
    }
    i += u.len;
  }
  if (at(i) != '\'') {
    // More than one character before the closing quote, or none at all.
    size_t j = i;
    while (has(j) && at(j) != '\'' && at(j) != '\n') ++j;
    if (at(j) == '\'') return error(lo, j + 1, "character literal may only contain one codepoint");
    return error(lo, body, "unterminated character literal");
  }
  literal(lo, suffix(i + 1));
  return Ok{};
}

// The body of a string, byte string or C string; `body` is just after `"`.
Status Lexer::string_body(size_t lo, size_t body, bool byte) {
  size_t i = body;
  for (;;) {
    if (!has(i)) return error(lo, body, "unterminated double quote string");
    unsigned char c = at(i);
    if (c == '"') break;
    if (c == '\\') {
      KX_TRY(escape(i, true, byte, &i));
      continue;
    }
    if (c == '\r' && at(i + 1) != '\n') return error(i, i + 1, "bare CR not allowed in string");
    if (c >= 0x80) {
      Utf8 u = decode_utf8(src_, i);
      if (u.len == 0) return error(i, i + 1, "invalid UTF-8 in source text");
      if (byte) return error(i, i + u.len, "non-ASCII character in byte string literal");
      i += u.len;
      continue;
    }
    ++i;
  }
  literal(lo, suffix(i + 1));
  return Ok{};
}

// An escape at `i` (a backslash); sets *end past it.
Status Lexer::escape(size_t i, bool in_string, bool byte, size_t* end) {
  unsigned char c = at(i + 1);
  switch (c) {
    case 'n': case 'r': case 't': case '\\': case '0': case '\'': case '"':
      *end = i + 2;
      return Ok{};
    case 'x': {
      if (!is_hex(at(i + 2)) || !is_hex(at(i + 3))) {
        return error(i, has(i + 2) ? i + 3 : i + 2, "invalid character in numeric character escape");
      }
      // Characters and strings hold `\x00` to `\x7F`; bytes any value.
      if (!byte && at(i + 2) > '7') return error(i, i + 4, "out of range hex escape");
      *end = i + 4;
      return Ok{};
    }
    case 'u': {
      if (byte) return error(i, i + 2, "unicode escape in byte string");
      if (at(i + 2) != '{') return error(i, i + 2, "incorrect unicode escape sequence");
      size_t j = i + 3;
      size_t n = 0;
      while (is_hex(at(j)) || at(j) == '_') {
        n += at(j) != '_';
        ++j;
      }
      if (at(j) != '}') return error(i, j, "unterminated unicode escape");
      if (n == 0) return error(i, j + 1, "empty unicode escape");
      if (n > 6) return error(i, j + 1, "overlong unicode escape");
      *end = j + 1;
      return Ok{};
    }
    case '\n':
      if (in_string) {
        *end = i + 2;
        return Ok{};
      }
      break;
    case '\r':
      if (in_string && at(i + 2) == '\n') {
        *end = i + 3;
        return Ok{};
      }
      break;
    default:
      break;
  }
  if (!has(i + 1)) return error(i, i + 1, "unterminated escape");
  Utf8 u = decode_utf8(src_, i + 1);
  uint32_t len = u.len == 0 ? 1 : u.len;
  return error(i, i + 1 + len,
               "unknown character escape: " + quoted_char(src_.substr(i + 1, len)));
}

// `r`, `br` or `cr` ends just before `hashes_at`: `#`* `"` ... `"` `#`*.
Status Lexer::raw_string(size_t lo, size_t hashes_at) {
  size_t i = hashes_at;
  uint32_t hashes = 0;
  while (at(i) == '#') {
    ++hashes;
    ++i;
  }
  if (hashes > kMaxRawHashes) {
    return error(lo, i, "too many `#` symbols: raw strings may be delimited by up to 255 `#` symbols");
  }
  if (at(i) != '"') {
    return error(lo, has(i) ? i + 1 : i,
                 "found invalid character; only `#` is allowed in raw string delimitation");
  }
  size_t open_end = i + 1;
  bool byte = src_[lo] == 'b';
  for (i = open_end;; ++i) {
    if (!has(i)) return error(lo, open_end, "unterminated raw string");
    unsigned char c = at(i);
    if (c == '\r' && at(i + 1) != '\n') return error(i, i + 1, "bare CR not allowed in raw string");
    if (byte && c >= 0x80) return error(i, i + 1, "non-ASCII character in raw byte string literal");
    if (c != '"') continue;
    uint32_t k = 0;
    while (k < hashes && at(i + 1 + k) == '#') ++k;
    if (k == hashes) {
      literal(lo, suffix(i + 1 + hashes));
      return Ok{};
    }
  }
}

Status Lexer::punct() {
  size_t i = pos_;
  unsigned char n = at(i + 1);
  // Joint when another punctuation character follows at once; a comment
  // or a `'` (lifetime or character) does not count.
  bool joint = has(i + 1) && is_source_punct(n) &&
               !(n == '/' && (at(i + 2) == '/' || at(i + 2) == '*'));
  out_.tokens.push_punct(static_cast<char>(at(i)), joint ? Spacing::Joint : Spacing::Alone,
                         span(i, i + 1));
  pos_ = i + 1;
  return Ok{};
}

Status Lexer::open(Delim d) {
  if (open_.size() >= kMaxNesting) {
    return error(pos_, pos_ + 1, "delimiters nested too deeply (more than 256 levels)");
  }
  SpanId s = span(pos_, pos_ + 1);
  SpanId whole = span(pos_, pos_ + 1);  // the end is set when the group closes
  open_.push_back(out_.tokens.push_open(d, s, whole));
  ++pos_;
  return Ok{};
}

Status Lexer::close(Delim d) {
  Text shown = quoted_char(src_.substr(pos_, 1));
  if (open_.empty()) return error(pos_, pos_ + 1, "unexpected closing delimiter: " + shown);
  uint32_t o = open_.back();
  if (out_.tokens[o].delim != d) {
    return error(pos_, pos_ + 1, "mismatched closing delimiter: " + shown);
  }
  open_.pop_back();
  out_.spans[out_.tokens[o].whole.id].hi = static_cast<uint32_t>(pos_ + 1);
  out_.tokens.push_close(o, span(pos_, pos_ + 1));
  ++pos_;
  return Ok{};
}

}  // namespace

Result<LexedSource> lex(Slice source) {
  Vec<ByteSpan> ignored;
  return lex(source, ignored);
}

Result<LexedSource> lex(Slice source, Vec<ByteSpan>& error_spans) {
  Lexer lexer(source);
  Status st = lexer.run();
  if (!st) {
    error_spans = kestrix::move(lexer.spans());
    return st.take_error();
  }
  return lexer.take();
}

}  // namespace kestrix
