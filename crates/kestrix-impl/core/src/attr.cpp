// Helper attribute parsing, display argument collection and display
// printing.
#include "attr.h"


#include "syntax/keywords.h"
#include "messages.h"

namespace kestrix {

using syntax::Attribute;
using syntax::Cursor;

Slice trait_name(Trait t) {
  switch (t) {
    case Trait::Debug: return "Debug";
    case Trait::Display: return "Display";
    case Trait::Octal: return "Octal";
    case Trait::LowerHex: return "LowerHex";
    case Trait::UpperHex: return "UpperHex";
    case Trait::Pointer: return "Pointer";
    case Trait::Binary: return "Binary";
    case Trait::LowerExp: return "LowerExp";
    case Trait::UpperExp: return "UpperExp";
  }
  return "Display";
}

void print_trait(Builder& b, Trait t) {
  b.rust("::core::fmt::");
  b.ident(trait_name(t));
}

void FieldBounds::insert(FieldBound fb) {
  size_t lo = 0, hi = items_.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (items_[mid] < fb) lo = mid + 1; else hi = mid;
  }
  FieldBound* it = items_.begin() + lo;
  if (it == items_.end() || *it != fb) items_.insert(it, fb);
}

namespace {

// An integer literal as a tuple index may be written: digits (any base),
// possibly with a suffix, but not a float such as `0.1`, `1e5` or `1f32`.
bool is_integer_literal(Slice s) {
  if (s.empty() || s[0] < '0' || s[0] > '9') return false;
  if (s.size() > 1 && s[0] == '0' &&
      (s[1] == 'x' || s[1] == 'o' || s[1] == 'b')) {
    return true;
  }
  size_t i = 0;
  while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '_')) ++i;
  Slice rest = s.substr(i);
  if (rest.empty()) return true;
  if (rest[0] == '.' || rest[0] == 'e' || rest[0] == 'E') return false;
  return rest != "f32" && rest != "f64" && rest != "f16" && rest != "f128";
}

// The flag that says an expression may start after this token: keywords
// that precede an operand, and operator punctuation (judged by its first
// character).
bool starts_expression(const TokenBuffer& buf, uint32_t i) {
  const Token& t = buf[i];
  if (t.kind == TokenKind::Ident) {
    Slice s = buf.text_of(i);
    return s == "break" || s == "continue" || s == "if" || s == "in" ||
           s == "match" || s == "mut" || s == "return" || s == "while";
  }
  if (t.kind != TokenKind::Punct) return false;
  switch (t.ch) {
    case '+': case '&': case '!': case '^': case ',': case '/': case '=':
    case '>': case '<': case '%': case '|': case ';': case '*': case '-':
      return true;
    default:
      return false;
  }
}

Status require_bare(const TokenBuffer& buf, const Attribute& a) {
  if (a.args == Attribute::Args::Delimited) {
    return error_at(buf[a.args_at].span, msg::kUnexpectedInAttribute);
  }
  if (a.args == Attribute::Args::Eq) {
    return error_at(buf[a.args_at].span, msg::kUnexpectedInAttribute);
  }
  return Ok{};
}

Status parse_error_attribute(const TokenBuffer& buf, Attrs& attrs,
                             const Attribute& a) {
  if (a.args == Attribute::Args::None) {
    return error_over(buf, a.path,
                      msg::kExpectedParenArgs);
  }
  if (a.args == Attribute::Args::Eq) {
    return error_at(buf[a.args_at].span, msg::kExpectedParens);
  }
  Cursor c = Cursor::contents(buf, a.args_at);
  if (c.peek_ident("transparent")) {
    uint32_t kw = c.advance();
    if (attrs.transparent) {
      return error_over(buf, a.range,
                        msg::kDuplicateTransparent);
    }
    attrs.transparent = TransparentMarker{&a, buf[kw].span};
    return c.expect_end();
  }
  Result<uint32_t> lit = c.parse_string_literal();
  if (!lit) return lit.take_error();
  Result<TokenBuffer> args = parse_token_expr(c, false);
  if (!args) return args.take_error();
  Display d;
  d.attribute = &a;
  d.literal_text = Text(buf.text_of(*lit));
  if (!syntax::string_literal_value(d.literal_text, &d.literal_value)) {
    return error_at(buf[*lit].span, msg::kExpectedStringLiteral);
  }
  d.literal_span = buf[*lit].span;
  d.literal_index = *lit;
  d.arguments = kestrix::move(*args);
  if (attrs.display) {
    return error_over(buf, a.range,
                      msg::kOneDisplay);
  }
  attrs.display = kestrix::move(d);
  return c.expect_end();
}

}  // namespace

Result<Attrs> get(const TokenBuffer& buf, syntax::View<Attribute> list) {
  Attrs attrs;
  for (const Attribute& a : list) {
    if (a.is_single_ident(buf, "error")) {
      KX_TRY(parse_error_attribute(buf, attrs, a));
    } else if (a.is_single_ident(buf, "source")) {
      KX_TRY(require_bare(buf, a));
      if (attrs.source) {
        return error_over(buf, a.range, msg::kDuplicateSource);
      }
      attrs.source = &a;
    } else if (a.is_single_ident(buf, "backtrace")) {
      KX_TRY(require_bare(buf, a));
      if (attrs.backtrace) {
        return error_over(buf, a.range, msg::kDuplicateBacktrace);
      }
      attrs.backtrace = &a;
    } else if (a.is_single_ident(buf, "from")) {
      if (a.args != Attribute::Args::None) continue;
      if (attrs.from) {
        return error_over(buf, a.range, msg::kDuplicateFrom);
      }
      attrs.from = &a;
    }
  }
  return attrs;
}

Result<TokenBuffer> parse_token_expr(Cursor& c, bool expr_start, int depth) {
  const TokenBuffer& buf = c.buf();
  Builder b(&buf);
  bool flag = expr_start;
  while (!c.eof()) {
    if (flag && c.peek_punct('.')) {
      uint32_t next = c.peek_index(1);
      if (next != kNone && buf[next].kind == TokenKind::Ident &&
          buf.text_of(next) != "_" && !is_keyword(buf.text_of(next))) {
        c.advance();  // the dot goes; the name follows as written
        flag = false;
        continue;
      }
      // `.0`, or `.$i` with a `literal` fragment.
      if (next != kNone) next = syntax::unwrap_fragment(buf, next);
      if (next != kNone && buf[next].kind == TokenKind::Literal &&
          is_integer_literal(buf.text_of(next))) {
        c.advance();
        uint32_t value = 0;
        Result<uint32_t> index = c.parse_tuple_index(&value);
        if (!index) return index.take_error();
        b.ident("_" + decimal(value), buf[*index].span);
        flag = false;
        continue;
      }
    }
    uint32_t i = c.peek_index();
    flag = starts_expression(buf, i);
    const Token& t = buf[i];
    if (t.kind == TokenKind::Open && t.delim != Delim::None) {
      if (depth >= syntax::kMaxDepth) {
        return error_at(t.span, msg::kArgumentsTooDeep);
      }
      Cursor inner = Cursor::contents(buf, i);
      Result<TokenBuffer> sub = parse_token_expr(inner, true, depth + 1);
      if (!sub) return sub.take_error();
      b.open(t.delim, t.whole, kOwnSpan);
      b.append(*sub);
      b.close();
      c.advance();
    } else {
      b.copy_tree(c.advance());
    }
  }
  return b.take();
}

void print_display(Builder& b, const Display& d) {
  b.rust("::core::write!");
  b.open(Delim::Paren);
  b.ident("__formatter");
  b.punct(',');
  if (d.literal_index != kNone) {
    b.copy_tree(d.literal_index);
  } else {
    b.literal(d.literal_text, d.literal_span, kOwnSpan);
  }
  b.append(d.arguments);
  b.close();
}

}  // namespace kestrix
