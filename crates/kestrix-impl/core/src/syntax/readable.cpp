// Readable Rust text of token sequences, for people: the command-line tool's
// output and the tests' messages. It lives apart from the canonical printer
// so that the derive, which never prints for people, does not compile it.
#include "syntax/readable.h"

#include "syntax/keywords.h"
#include "syntax/printer.h"

namespace kestrix {
namespace {

bool is_punct(const Token& t, char c) {
  return t.kind == TokenKind::Punct && t.ch == c;
}

}  // namespace

namespace {

// Readable printing: decides the gap before each token from its
// neighbours, and breaks lines after `;` and around braces.
class Readable {
 public:
  explicit Readable(const TokenBuffer& buf) : buf_(buf) {}

  Text run(TokenRange r) {
    const uint32_t end = r.end < buf_.size() ? r.end : buf_.size();
    for (uint32_t i = r.begin; i < end; ++i) {
      const Token& t = buf_[i];
      bool block_close = t.kind == TokenKind::Close && t.delim == Delim::Brace &&
                         !stack_.empty() && stack_.back().block;
      if (block_close) {
        if (depth_ > 0) --depth_;
        newline();
      } else if (i > r.begin) {
        gap(i);
      }
      token_text(out_, buf_, i);
      after_break_ = false;
      if (t.kind == TokenKind::Open) {
        bool block = t.delim == Delim::Brace && is_block(i);
        stack_.push_back(Frame{t.delim, block});
        if (block) {
          ++depth_;
          newline();
        }
      } else if (t.kind == TokenKind::Close) {
        if (!stack_.empty()) stack_.pop_back();
        if (block_close && i + 1 < end && !continues_line(i + 1)) newline();
        // An inline block that ends an item: `impl X for Y {}`.
        if (!block_close && t.delim == Delim::Brace && at_block_level() && i + 1 < end &&
            (is_punct(buf_[i + 1], '#') || buf_[i + 1].kind == TokenKind::Ident) &&
            !continues_line(i + 1)) {
          newline();
        }
        if (t.delim == Delim::Bracket && is_attribute(t.partner) && at_block_level()) newline();
      } else if (is_punct(t, ';') && at_block_level()) {
        newline();
      } else if (is_punct(t, ',') && !stack_.empty() && stack_.back().block) {
        newline();
      }
    }
    while (!out_.empty() && (out_.back() == '\n' || out_.back() == ' ')) out_.pop_back();
    return kestrix::move(out_);
  }

 private:
  struct Frame {
    Delim delim;
    bool block;  // a brace group laid out over several lines
  };

  // A brace group goes over several lines when it holds statements, other
  // brace groups, or many tokens; `{}`, `{ .. }` and `{ a, b }` stay inline.
  bool is_block(uint32_t open) const {
    uint32_t close = buf_[open].partner;
    if (close >= buf_.size() || close <= open) return false;
    if (close - open > 24) return true;
    for (uint32_t k = open + 1; k < close; k = buf_.next_tree(k)) {
      const Token& t = buf_[k];
      if (is_punct(t, ';')) return true;
      if (t.kind == TokenKind::Open) {
        for (uint32_t j = k; j < t.partner; ++j) {
          if (buf_[j].kind == TokenKind::Open && buf_[j].delim == Delim::Brace) return true;
        }
      }
    }
    return false;
  }

  // `#[...]` or `#![...]`, given the index of the bracket.
  bool is_attribute(uint32_t open) const {
    if (open >= 1 && is_punct(buf_[open - 1], '#')) return true;
    return open >= 2 && is_punct(buf_[open - 1], '!') && is_punct(buf_[open - 2], '#');
  }

  bool at_block_level() const { return stack_.empty() || stack_.back().block; }

  // A literal of decimal digits only, which a following `.` would extend.
  bool decimal_integer(const Token& t) const {
    if (t.kind != TokenKind::Literal) return false;
    for (char c : buf_.text_of(t)) {
      if (!(c >= '0' && c <= '9') && c != '_') return false;
    }
    return true;
  }

  // Tokens that stay on the line of the block they follow.
  bool continues_line(uint32_t i) const {
    const Token& n = buf_[i];
    return is_punct(n, ';') || is_punct(n, ',') || is_punct(n, '.') || is_punct(n, '?') ||
           (n.kind == TokenKind::Close && n.delim != Delim::Brace) || buf_.is_ident(i, "else");
  }

  // An identifier that can stand before `::`, `(` or `<` without a gap:
  // any non-keyword, and the path keywords.
  bool path_head(uint32_t i) const {
    if (buf_[i].kind != TokenKind::Ident) return false;
    Slice s = buf_.text_of(i);
    return !is_keyword(s) || is_path_keyword(s);
  }

  void newline() {
    if (after_break_) {
      // Already at a line start: only the indentation may change.
      while (!out_.empty() && out_.back() == ' ') out_.pop_back();
      out_.append(2 * depth_, ' ');
      return;
    }
    out_ += '\n';
    out_.append(2 * depth_, ' ');
    after_break_ = true;
  }

  // Writes the separator between token i-1 and token i (none when a line
  // break was just written).
  void gap(uint32_t i) {
    if (after_break_) return;
    const Token& p = buf_[i - 1];
    const Token& t = buf_[i];
    if (!space_between(i, p, t)) return;
    out_ += ' ';
  }

  bool space_between(uint32_t i, const Token& p, const Token& t) const {
    if (glued(buf_, i - 1)) return false;
    if (p.kind == TokenKind::Punct && t.kind == TokenKind::Punct && forms_operator(p.ch, t.ch)) {
      return true;
    }
    // `1 .5` is not the float `1.5`, nor `1 .` the float `1.`: after a
    // decimal integer, a `.` keeps its space unless a name or a glued `.`
    // follows (`x.0.y`, `1..2` read back the same). After a float that
    // ends in `.`, it always does: `2. .` is not `2 ..`.
    if (is_punct(t, '.') && decimal_integer(p) &&
        !(i + 1 < buf_.size() &&
          (buf_[i + 1].kind == TokenKind::Ident ||
           (t.spacing == Spacing::Joint && is_punct(buf_[i + 1], '.'))))) {
      return true;
    }
    if (is_punct(t, '.') && p.kind == TokenKind::Literal && !buf_.text_of(p).empty() &&
        buf_.text_of(p).back() == '.') {
      return true;
    }
    // Nothing before `,` `;` `.` `?` and closing delimiters; nothing after
    // opening ones except a brace.
    const bool brace_open = p.kind == TokenKind::Open && p.delim == Delim::Brace;
    const bool brace_close = t.kind == TokenKind::Close && t.delim == Delim::Brace;
    if (brace_close && brace_open) return false;  // `{}`
    if (is_punct(t, ',') || is_punct(t, ';') || is_punct(t, '?')) return false;
    if (is_punct(t, '.') && !brace_open) return false;
    if (t.kind == TokenKind::Close && t.delim != Delim::Brace) return false;
    if (p.kind == TokenKind::Open && p.delim != Delim::Brace) return false;
    if (is_punct(p, '.') && !brace_close) return false;
    // `a::b`, `::a`
    if (is_punct(p, ':') && i >= 2 && is_punct(buf_[i - 2], ':') &&
        buf_[i - 2].spacing == Spacing::Joint) {
      return false;
    }
    if (is_punct(t, ':')) {
      if (is_punct(p, ':') && p.spacing == Spacing::Joint) return false;
      bool path_sep = t.spacing == Spacing::Joint && i + 1 < buf_.size() &&
                      is_punct(buf_[i + 1], ':');
      if (!path_sep) return false;  // `x: T`
      return !path_head(i - 1);
    }
    // `f(x)`, `a[0]`, `m!(...)`, `#[attr]`, `Vec<T>`
    if (t.kind == TokenKind::Open && t.delim != Delim::Brace) {
        if (path_head(i - 1)) return false;
      if (is_punct(p, '!') || is_punct(p, '#') || is_punct(p, '>')) return false;
      if (p.kind == TokenKind::Close && p.delim != Delim::Brace) return false;
    }
    if (is_punct(t, '!') && p.kind == TokenKind::Ident && i + 1 < buf_.size() &&
        buf_[i + 1].kind == TokenKind::Open) {
      return false;
    }
    if (is_punct(t, '[') || (is_punct(p, '#') && t.kind == TokenKind::Open)) return false;
    if (is_punct(p, '#') && is_punct(t, '!')) return false;
    if (is_punct(p, '&') && p.spacing == Spacing::Alone) return false;
    if (is_punct(p, '<') && p.spacing == Spacing::Alone) return false;
    if (is_punct(t, '<') && (path_head(i - 1) || buf_.is_ident(i - 1, "impl"))) return false;
    if (is_punct(t, '<') && is_punct(p, ':')) return false;  // `::<`
    if (is_punct(t, '>') && t.spacing == Spacing::Alone) return false;
    if (is_punct(t, '>') && p.kind != TokenKind::Punct) return false;
    return true;
  }

  const TokenBuffer& buf_;
  Text out_;
  Vec<Frame> stack_;
  uint32_t depth_ = 0;
  bool after_break_ = false;
};

}  // namespace

Text readable_text(const TokenBuffer& buf, TokenRange r) {
  return Readable(buf).run(r);
}

}  // namespace kestrix
