// Helper attribute parsing and the records of display arguments.
#include "attr.h"


#include "messages.h"
#include "syntax/keywords.h"
#include "syntax/parser.h"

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

// Whether the attribute has no arguments; else the error.
bool require_bare(const TokenBuffer& buf, const Attribute& a, Error* error) {
  if (a.args == Attribute::Args::Delimited || a.args == Attribute::Args::Eq) {
    *error = error_at(buf[a.args_at].span, msg::kUnexpectedInAttribute);
    return false;
  }
  return true;
}

// Walks the argument tokens of a display after its format literal and
// records the rewrites of the field shorthands `.name` and `.0` where an
// expression starts. At the top level it also follows the arguments as
// rewritten, for the explicit `, name =` arguments and a trailing comma.
// False, with the error in `*error`, for arguments nested too deep or a
// tuple index that is no integer.
class ArgumentScan {
 public:
  ArgumentScan(const TokenBuffer& buf, DisplayRecords& records, Error* error)
      : buf_(buf), records_(records), error_(error) {}

  bool scan(Cursor& c, bool expr_start, int depth) {
    bool flag = expr_start;
    while (!c.eof()) {
      if (flag && c.peek_punct('.')) {
        uint32_t next = c.peek_index(1);
        if (next != kNone && buf_[next].kind == TokenKind::Ident &&
            buf_.text_of(next) != "_" && !is_keyword(buf_.text_of(next))) {
          // The dot goes; the name follows as written.
          const uint32_t dot = c.advance();
          records_.rewrites.push_back(Rewrite{dot, dot + 1, kNone, kCallSite});
          flag = false;
          continue;
        }
        // `.0`, or `.$i` with a `literal` fragment.
        if (next != kNone) next = syntax::unwrap_fragment(buf_, next);
        if (next != kNone && buf_[next].kind == TokenKind::Literal &&
            is_integer_literal(buf_.text_of(next))) {
          const uint32_t dot = c.advance();
          uint32_t value = 0;
          Result<uint32_t> index = c.parse_tuple_index(&value);
          if (!index) {
            *error_ = index.take_error();
            return false;
          }
          records_.rewrites.push_back(
              Rewrite{dot, c.pos(), value, buf_[*index].span});
          if (depth == 0) item(Item{Item::Ident, records_.add("_" + decimal(value))});
          flag = false;
          continue;
        }
      }
      uint32_t i = c.peek_index();
      flag = starts_expression(buf_, i);
      const Token& t = buf_[i];
      if (t.kind == TokenKind::Open && t.delim != Delim::None) {
        if (depth >= syntax::kMaxDepth) {
          *error_ = error_at(t.span, msg::kArgumentsTooDeep);
          return false;
        }
        Cursor inner = Cursor::contents(buf_, i);
        if (!scan(inner, true, depth + 1)) return false;
      }
      c.advance();
      if (depth == 0) {
        Item it{Item::Other, {}};
        if (t.kind == TokenKind::Ident) {
          it = Item{Item::Ident, TextRef{}};
          it.token = i;
        } else if (t.kind == TokenKind::Punct && (t.ch == ',' || t.ch == '=')) {
          it.kind = t.ch == ',' ? Item::Comma : Item::Eq;
        }
        item(it);
      }
    }
    return true;
  }

  bool trailing_comma() const { return last_.kind == Item::Comma; }

 private:
  // One token tree of the top level as rewritten.
  struct Item {
    enum Kind : uint8_t { Other, Comma, Eq, Ident } kind = Other;
    TextRef text;          // a rewritten `_0`
    uint32_t token = kNone;  // an identifier of the input
  };

  // `, name =` names an explicit argument.
  void item(const Item& it) {
    if (it.kind == Item::Eq && last_.kind == Item::Ident &&
        before_.kind == Item::Comma) {
      records_.names.push_back(last_.token != kNone
                                   ? records_.add(buf_.text_of(last_.token))
                                   : last_.text);
    }
    before_ = last_;
    last_ = it;
  }

  const TokenBuffer& buf_;
  DisplayRecords& records_;
  Error* error_;
  Item before_, last_;
};

// A display as it starts, copied in one go rather than member by member.
constexpr Display kBlankDisplay{};

// The format text of a literal that is not a plain one (escapes, a raw
// string), decoded into the pool; false when it does not decode.
bool decoded_value(DisplayRecords& records, Slice written, TextRef* value) {
  Text decoded;
  if (!syntax::string_literal_value(written, &decoded)) return false;
  *value = records.add(decoded);
  return true;
}

// The rest of a display whose records `d` holds up to its literal: the
// format text (`written`, the literal token `lit`), and the display's
// place in `attrs`. False, with the error in `*error`, for a literal that
// does not decode and for a second display.
bool finish_display(const TokenBuffer& buf, Attrs& attrs, const Attribute& a,
                    DisplayRecords& records, Display& d, uint32_t index,
                    uint32_t lit, Slice written, Error* error) {
  // A plain literal without escapes means its text between the quotes,
  // which goes to the pool as it is; any other is decoded first.
  const size_t n = written.size();
  const char* const p = written.data();
  const SpanId span = buf.tokens.data()[lit].span;
  if (n >= 2 && p[0] == '"' && p[n - 1] == '"' && std::memchr(p, '\\', n) == nullptr) {
    d.literal_value = TextRef{static_cast<uint32_t>(records.text.size()),
                              static_cast<uint32_t>(n - 2)};
    records.text.append(p + 1, n - 2);
  } else if (!decoded_value(records, written, &d.literal_value)) {
    *error = error_at(span, msg::kExpectedStringLiteral);
    return false;
  }
  d.literal_span = span;
  d.literal_index = lit;
  if (attrs.display != kNone) {
    *error = error_over(buf, a.range, msg::kOneDisplay);
    return false;
  }
  attrs.display = index;
  return true;
}

// A Status of the cursor as a flag, its error in `*error`.
bool check(Status s, Error* error) {
  if (s) return true;
  *error = s.take_error();
  return false;
}

// One `#[error(...)]`: a display, or the transparent marker. False, with
// the error in `*error`, for one that is malformed or repeated.
bool parse_error_attribute(const TokenBuffer& buf, Attrs& attrs, const Attribute& a,
                           DisplayRecords& records, Error* error) {
  if (a.args == Attribute::Args::None) {
    *error = error_over(buf, a.path, msg::kExpectedParenArgs);
    return false;
  }
  if (a.args == Attribute::Args::Eq) {
    *error = error_at(buf[a.args_at].span, msg::kExpectedParens);
    return false;
  }
  // Written in place; a failure drops the whole model. (get reads the
  // most common display, a first plain literal, itself.)
  const uint32_t index = static_cast<uint32_t>(records.displays.size());
  const uint32_t open = a.args_at;
  Cursor c = Cursor::contents(buf, open);
  const uint32_t first = c.peek_index();
  if (first != kNone && buf[first].kind == TokenKind::Ident &&
      is_word(buf.text_of(first), "transparent")) {
    uint32_t kw = c.advance();
    if (attrs.transparent) {
      *error = error_over(buf, a.range, msg::kDuplicateTransparent);
      return false;
    }
    attrs.transparent = Mark{a.range, buf[kw].span, true};
    return check(c.expect_end(), error);
  }
  Result<uint32_t> lit = c.parse_string_literal();
  if (!lit) {
    *error = lit.take_error();
    return false;
  }
  Display& d = *records.displays.extend(1);
  d = kBlankDisplay;
  d.attribute = a.range;
  d.arguments = TokenRange{c.pos(), c.end()};
  d.rewrites.begin = static_cast<uint32_t>(records.rewrites.size());
  d.explicit_names.begin = static_cast<uint32_t>(records.names.size());
  if (!c.eof()) {  // most displays have no arguments at all
    ArgumentScan scan(buf, records, error);
    if (!scan.scan(c, false, 0)) return false;
    d.trailing_comma = scan.trailing_comma();
  }
  d.rewrites.end = static_cast<uint32_t>(records.rewrites.size());
  d.explicit_names.end = static_cast<uint32_t>(records.names.size());
  if (!finish_display(buf, attrs, a, records, d, index, *lit, buf.text_of(*lit), error))
    return false;
  return check(c.expect_end(), error);
}

}  // namespace

bool get(const TokenBuffer& buf, syntax::View<Attribute> list,
         DisplayRecords& records, Attrs& attrs, Error* error, bool* deprecated) {
  const Token* const tokens = buf.tokens.data();
  const char* const text = buf.text.data();
  const size_t text_size = buf.text.size();
  for (const Attribute *a = list.begin(), *const end = list.end(); a != end; ++a) {
    // Helper attributes are named by one identifier, whose length picks
    // the one name it may be; only then is its text read, where it lies
    // in the buffer (as spells reads it). The identifier is also where a
    // bare helper attribute stands.
    if (a->path.end - a->path.begin != 1) continue;
    const Token& word = tokens[a->path.begin];
    if (word.kind != TokenKind::Ident ||
        static_cast<size_t>(word.text_off) + word.text_len > text_size)
      continue;
    const char* const spelled = text + word.text_off;
    switch (word.text_len) {
      case 5: {  // error
        if (std::memcmp(spelled, "error", 5) != 0) break;
        // Most displays are the first, and one string literal without
        // escapes between the parentheses: read from the tokens directly,
        // its text between the quotes going to the pool as it is, just as
        // parse_error_attribute would read it; any other display is read
        // there.
        // So is a first `#[error(transparent)]`, one identifier between the
        // parentheses.
        if (a->args == Attribute::Args::Delimited) {
          const uint32_t open = a->args_at;
          const Token& only = tokens[open + 1];  // an Open token's partner follows it
          const uint32_t n = only.text_len;
          if (tokens[open].partner == open + 2 && only.kind == TokenKind::Ident && n == 11 &&
              !attrs.transparent.present && static_cast<size_t>(only.text_off) + n <= text_size &&
              std::memcmp(text + only.text_off, "transparent", 11) == 0) {
            attrs.transparent = Mark{a->range, only.span, true};
            break;
          }
          if (attrs.display == kNone && tokens[open].partner == open + 2 &&
              only.kind == TokenKind::Literal && n >= 2 &&
              static_cast<size_t>(only.text_off) + n <= text_size) {
            const char* const p = text + only.text_off;
            if (p[0] == '"' && p[n - 1] == '"' && std::memchr(p, '\\', n) == nullptr) {
              attrs.display = static_cast<uint32_t>(records.displays.size());
              Display& d = *records.displays.extend(1);
              d = kBlankDisplay;
              d.attribute = a->range;
              d.arguments = TokenRange{open + 2, open + 2};
              d.rewrites.begin = d.rewrites.end = static_cast<uint32_t>(records.rewrites.size());
              d.explicit_names.begin = d.explicit_names.end =
                  static_cast<uint32_t>(records.names.size());
              d.literal_value = TextRef{static_cast<uint32_t>(records.text.size()), n - 2};
              records.text.append(p + 1, n - 2);
              d.literal_span = only.span;
              d.literal_index = open + 1;
              break;
            }
          }
        }
        if (!parse_error_attribute(buf, attrs, *a, records, error)) return false;
        break;
      }
      case 10:  // deprecated
        if (deprecated != nullptr && std::memcmp(spelled, "deprecated", 10) == 0)
          *deprecated = true;
        break;
      case 6:  // source
        if (std::memcmp(spelled, "source", 6) != 0) break;
        if (!require_bare(buf, *a, error)) return false;
        if (attrs.source.present) {
          *error = error_over(buf, a->range, msg::kDuplicateSource);
          return false;
        }
        attrs.source = Mark{a->range, word.span, true};
        break;
      case 9:  // backtrace
        if (std::memcmp(spelled, "backtrace", 9) != 0) break;
        if (!require_bare(buf, *a, error)) return false;
        if (attrs.backtrace.present) {
          *error = error_over(buf, a->range, msg::kDuplicateBacktrace);
          return false;
        }
        attrs.backtrace = Mark{a->range, word.span, true};
        break;
      case 4:  // from
        if (a->args != Attribute::Args::None || std::memcmp(spelled, "from", 4) != 0) break;
        if (attrs.from.present) {
          *error = error_over(buf, a->range, msg::kDuplicateFrom);
          return false;
        }
        attrs.from = Mark{a->range, word.span, true};
        break;
      default:
        break;
    }
  }
  return true;
}

}  // namespace kestrix
