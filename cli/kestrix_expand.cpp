// kestrix-expand: runs the error derive over a Rust source file and prints
// what it generates, or the compile error it reports, the way rustc would.
//
// Every struct, enum or union (at the top level or inside inline `mod`
// blocks) whose derive list names `Error` is handed to the core as rustc
// hands it to a derive macro: its own tokens with the `#[derive]`
// attributes removed. The expansion is formatted by `rustfmt` when one is
// found (`$RUSTFMT`, else on PATH); errors are reported in color when
// standard error is a terminal. By default the code is shown as the
// compiler cargo would run (`$RUSTC`, else `rustc` on PATH) gets it: with
// `provide` methods when that compiler offers them. Exit status: 0 when all
// derives succeed, 1 when one reports an error, 2 for usage, I/O and lexing
// errors.
#include <fcntl.h>     // open
#include <spawn.h>     // posix_spawnp
#include <sys/wait.h>  // waitpid
#include <unistd.h>    // isatty, pipe, read, write, close

#include <cerrno>
#include <cstdio>
#include <cstdlib>  // getenv, mkdtemp
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host_records.h"
#include "kestrix.h"
#include "lib.h"
#include "syntax/diagnostic.h"
#include "syntax/lexer.h"
#include "syntax/printer.h"
#include "syntax/readable.h"

namespace {

using namespace kestrix;

constexpr const char* kUsage =
    "usage: kestrix-expand FILE [OPTIONS]\n"
    "       kestrix-expand - [OPTIONS]   (read standard input)\n"
    "\n"
    "Expands #[derive(Error)] on every struct and enum of a Rust source file\n"
    "(top level and inline modules) and prints the generated code. A derive\n"
    "that reports an error is printed as FILE:LINE:COL: error: MESSAGE with\n"
    "the source underlined.\n"
    "\n"
    "Options:\n"
    "  --item NAME        expand only the item NAME (a bare name, or a path\n"
    "                     through inline modules such as `net::Error`)\n"
    "  --stable           the code a stable compiler gets: no `provide`\n"
    "                     methods (also --no-provide)\n"
    "  --nightly          the code a nightly compiler gets: with `provide`\n"
    "                     methods\n"
    "  --raw              do not run rustfmt; print kestrix's own layout\n"
    "  --tokens           print the records the C interface returns, one\n"
    "                     token a line with its span as a byte range of\n"
    "                     the input (`call` for the call site) and the\n"
    "                     input token it copies; compile errors are\n"
    "                     printed the same way, not reported; the nightly\n"
    "                     form unless --stable is given\n"
    "  --whole            with --tokens: hand the whole input to the derive\n"
    "                     as one declaration instead of finding the items\n"
    "  --color WHEN       color the error reports: auto (default: when\n"
    "                     standard error is a terminal and NO_COLOR is not\n"
    "                     set), always or never\n"
    "  -h, --help         print this help\n"
    "\n"
    "Of --stable and --nightly the last one given wins. Without either, the\n"
    "form is the one the compiler cargo would run gets: $RUSTC, else rustc\n"
    "on PATH, is asked whether it offers `provide`, the way kestrix's build\n"
    "script asks it (by compiling a small library in a temporary directory).\n"
    "The compiler is run only for a file where the two forms differ; when it\n"
    "cannot be run, the stable form is shown and a note says so.\n"
    "\n"
    "The output is formatted by rustfmt when $RUSTFMT names one or a rustfmt\n"
    "is on PATH; without one (or when it fails) kestrix's own layout is\n"
    "printed.\n"
    "\n"
    "Exit status: 0 on success, 1 when a derive reports an error,\n"
    "2 on usage, input or lexing errors, or when --item matches nothing.\n";

// Which form of the expansion to show: with `provide` methods (nightly),
// without (stable), or the one the compiler on hand gets.
enum class Form { Probed, Stable, Nightly };

struct Options {
  std::string file;
  std::string item;  // empty: every item
  Form form = Form::Probed;
  bool raw = false;
  bool tokens = false;
  bool whole = false;
  bool color = false;
};

// ANSI styles of the error report, empty when color is off.
struct Style {
  const char* bold = "";
  const char* error = "";
  const char* gutter = "";
  const char* reset = "";
};

Style style_for(bool color) {
  Style s;
  if (color) {
    s.bold = "\033[1m";
    s.error = "\033[1;31m";
    s.gutter = "\033[1;34m";
    s.reset = "\033[0m";
  }
  return s;
}

bool read_all(std::FILE* f, std::string* out) {
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  return !std::ferror(f);
}

// Line and column (both from 1, the column counted in characters) of a
// byte offset.
struct Position {
  size_t line = 1;
  size_t col = 1;
  size_t line_start = 0;
};

Position position_of(std::string_view src, size_t off) {
  Position p;
  if (off > src.size()) off = src.size();
  for (size_t i = 0; i < off; ++i) {
    if (src[i] == '\n') {
      ++p.line;
      p.line_start = i + 1;
    }
  }
  for (size_t i = p.line_start; i < off; ++i) {
    if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++p.col;
  }
  return p;
}

// Prints `FILE:LINE:COL: error: MESSAGE`, then each source line of the
// byte range [lo, hi) with carets under the part the range covers.
void report(const Style& st, std::string_view file, std::string_view src, ByteSpan range,
            std::string_view message) {
  size_t lo = range.lo <= src.size() ? range.lo : src.size();
  size_t hi = range.hi <= src.size() ? range.hi : src.size();
  if (hi < lo) hi = lo;
  Position p = position_of(src, lo);
  std::fprintf(stderr, "%s%.*s:%zu:%zu:%s %serror%s%s: %.*s%s\n", st.bold,
               static_cast<int>(file.size()), file.data(), p.line, p.col, st.reset, st.error,
               st.reset, st.bold, static_cast<int>(message.size()), message.data(), st.reset);
  size_t line_no = p.line;
  size_t start = p.line_start;
  for (;;) {
    size_t end = src.find('\n', start);
    if (end == std::string_view::npos) end = src.size();
    std::string_view line = src.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    std::fprintf(stderr, "%s%5zu |%s %.*s\n", st.gutter, line_no, st.reset,
                 static_cast<int>(line.size()), line.data());
    // Carets under [max(lo, start), min(hi, end)); one caret for an empty
    // range. Tabs in the line stay tabs so the carets line up.
    size_t from = lo > start ? lo : start;
    size_t to = hi < start + line.size() ? hi : start + line.size();
    std::string marks = "      ";
    marks += st.gutter;
    marks += '|';
    marks += st.reset;
    marks += ' ';
    for (size_t i = start; i < from; ++i) {
      unsigned char c = static_cast<unsigned char>(src[i]);
      if (c == '\t') {
        marks += '\t';
      } else if ((c & 0xC0) != 0x80) {
        marks += ' ';
      }
    }
    size_t carets = 0;
    for (size_t i = from; i < to; ++i) {
      if ((static_cast<unsigned char>(src[i]) & 0xC0) != 0x80) ++carets;
    }
    marks += st.error;
    marks.append(carets == 0 ? 1 : carets, '^');
    marks += st.reset;
    std::fprintf(stderr, "%s\n", marks.c_str());
    if (end >= hi || end >= src.size()) break;
    start = end + 1;
    ++line_no;
  }
}

// One item to derive for: the token index range of the item (outer
// attributes included) and the derive attributes naming Error.
struct Item {
  uint32_t begin = 0;
  uint32_t end = 0;
  std::vector<TokenRange> derives;  // every `#[derive(...)]` of the item
  bool names_error = false;
  ByteSpan call_site;               // the derive attribute that names Error
  std::string path;                 // `name`, or `module::name` inside modules
};

class Finder {
 public:
  explicit Finder(const LexedSource& l) : l_(l), b_(l.tokens) {}

  // Collects the derive items among the items of the range, descending into
  // inline modules (`mod name { ... }`) up to a fixed depth.
  void scan(uint32_t begin, uint32_t end, int depth, const std::string& prefix) {
    uint32_t i = begin;
    while (i < end) {
      // Inner attributes `#![...]` belong to the enclosing module.
      if (b_.is_punct(i, '#') && b_.is_punct(i + 1, '!') && i + 2 < end &&
          b_[i + 2].kind == TokenKind::Open && b_[i + 2].delim == Delim::Bracket) {
        i = b_.next_tree(i + 2);
        continue;
      }
      Item item;
      item.begin = i;
      while (i + 1 < end && b_.is_punct(i, '#') && b_[i + 1].kind == TokenKind::Open &&
             b_[i + 1].delim == Delim::Bracket) {
        note_attribute(i, &item);
        i = b_.next_tree(i + 1);
      }
      uint32_t body = i;
      // Visibility and the item keyword.
      if (b_.is_ident(i, "pub")) {
        ++i;
        if (i < end && b_[i].kind == TokenKind::Open && b_[i].delim == Delim::Paren) {
          i = b_.next_tree(i);
        }
      }
      bool is_mod = b_.is_ident(i, "mod");
      bool is_adt = b_.is_ident(i, "struct") || b_.is_ident(i, "enum") || b_.is_ident(i, "union");
      std::string name;
      if ((is_mod || is_adt) && i + 1 < end && b_[i + 1].kind == TokenKind::Ident) {
        name = prefix + std::string(b_.text_of(i + 1));
      }
      // The item runs to its first top-level `;` or brace group; in the
      // header of a struct, enum or union a brace group between `<` and
      // `>` is a const generic argument or default, not the body.
      uint32_t angle = 0;
      while (i < end) {
        if (is_adt && b_.is_punct(i, '<')) ++angle;
        if (is_adt && b_.is_punct(i, '>') && angle > 0 &&
            !(i > 0 && b_.is_punct(i - 1, '-') && b_[i - 1].spacing == Spacing::Joint)) {
          --angle;
        }
        if (angle > 0 && b_[i].kind == TokenKind::Open) {
          i = b_.next_tree(i);
          continue;
        }
        if (b_.is_punct(i, ';')) {
          ++i;
          break;
        }
        if (b_[i].kind == TokenKind::Open && b_[i].delim == Delim::Brace) {
          uint32_t close = b_[i].partner;
          if (is_mod && depth < 64) scan(i + 1, close, depth + 1, name + "::");
          i = close + 1;
          // `const X: S = S { .. };` and the like end at their `;`.
          if (!is_adt && !is_mod && b_.is_punct(i, ';')) ++i;
          break;
        }
        i = b_.next_tree(i);
      }
      if (i == body && i < end) i = b_.next_tree(i);  // a stray token
      item.end = i;
      item.path = name;
      if (item.names_error) items.push_back(item);
    }
  }

  std::vector<Item> items;

 private:
  // Records `#[derive(...)]`, and whether one of its paths ends in `Error`.
  void note_attribute(uint32_t hash, Item* item) {
    uint32_t open = hash + 1;
    uint32_t close = b_[open].partner;
    if (!(open + 2 < close && b_.is_ident(open + 1, "derive") &&
          b_[open + 2].kind == TokenKind::Open && b_[open + 2].delim == Delim::Paren &&
          b_[open + 2].partner + 1 == close)) {
      return;
    }
    item->derives.push_back(TokenRange{hash, close + 1});
    uint32_t args_end = b_[open + 2].partner;
    uint32_t last_ident = kNone;
    for (uint32_t k = open + 3; k <= args_end; k = b_.next_tree(k)) {
      bool sep = k == args_end || b_.is_punct(k, ',');
      if (sep) {
        if (last_ident != kNone && b_.text_of(last_ident) == "Error" && !item->names_error) {
          item->names_error = true;
          item->call_site = ByteSpan{l_.spans[b_[hash].span].lo, l_.spans[b_[close].span].hi};
        }
        last_ident = kNone;
        if (k == args_end) break;
      } else if (b_[k].kind == TokenKind::Ident) {
        last_ident = k;
      } else if (!b_.is_punct(k, ':')) {
        last_ident = kNone;  // not a plain path
      }
    }
  }

  const LexedSource& l_;
  const TokenBuffer& b_;
};

// The item's tokens without its derive attributes, groups re-linked, spans
// kept as handles into the same table.
TokenBuffer item_tokens(const TokenBuffer& in, const Item& item) {
  TokenBuffer out;
  std::vector<uint32_t> open;
  size_t next_derive = 0;
  for (uint32_t i = item.begin; i < item.end; ++i) {
    if (next_derive < item.derives.size() && item.derives[next_derive].begin == i) {
      i = item.derives[next_derive++].end - 1;
      continue;
    }
    const Token& t = in[i];
    switch (t.kind) {
      case TokenKind::Ident: out.push_ident(in.text_of(i), t.span); break;
      case TokenKind::Literal: out.push_literal(in.text_of(i), t.span); break;
      case TokenKind::Punct: out.push_punct(t.ch, t.spacing, t.span); break;
      case TokenKind::Open: open.push_back(out.push_open(t.delim, t.span, t.whole)); break;
      case TokenKind::Close:
        out.push_close(open.back(), t.span);
        open.pop_back();
        break;
    }
  }
  return out;
}

// The name of the item, for the header line: the identifier after its
// keyword.
std::string item_name(const TokenBuffer& b) {
  for (uint32_t i = 0; i + 1 < b.size(); i = b.next_tree(i)) {
    if ((b.is_ident(i, "struct") || b.is_ident(i, "enum") || b.is_ident(i, "union")) &&
        b[i + 1].kind == TokenKind::Ident) {
      return std::string(b.text_of(i)) + " " + std::string(b.text_of(i + 1));
    }
  }
  return "item";
}

// A span handle as bytes; the call site is the item's derive attribute.
ByteSpan byte_range(const LexedSource& l, const Item& item, SpanId s) {
  if (s == kCallSite || s >= l.spans.size()) return item.call_site;
  return l.spans[s];
}

// Whether `path` (as written after --item) names the item: its full path
// through inline modules, or its bare name.
bool item_matches(const Item& item, std::string_view wanted) {
  if (item.path == wanted) return true;
  size_t colon = item.path.rfind("::");
  return colon != std::string::npos && item.path.compare(colon + 2, std::string::npos, wanted) == 0;
}

// Runs rustfmt over `text` (standard input from a temporary file, standard
// output through a pipe, its diagnostics discarded). Returns false, leaving
// `*out` unspecified, when no rustfmt can be started or it fails.
bool rustfmt(const std::string& text, std::string* out) {
  const char* program = std::getenv("RUSTFMT");
  if (program == nullptr || *program == '\0') program = "rustfmt";
  std::FILE* input = std::tmpfile();
  if (input == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), input) == text.size() &&
            std::fflush(input) == 0 && std::fseek(input, 0, SEEK_SET) == 0;
  int fds[2];
  if (!ok || pipe(fds) != 0) {
    std::fclose(input);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fileno(input), 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  char arg0[] = "rustfmt";
  char edition[] = "--edition=2021";
  char emit[] = "--emit=stdout";
  char* argv[] = {arg0, edition, emit, nullptr};
  pid_t pid;
  int spawned = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::fclose(input);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  out->clear();
  char buf[65536];
  for (;;) {
    ssize_t n = read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out->append(buf, static_cast<size_t>(n));
  }
  close(fds[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 && !out->empty();
}

// The program the derive's build script compiles to learn whether the
// compiler offers `std::error::Request` and `Error::provide`.
constexpr const char* kProvideProbe = R"(#![feature(error_generic_member_access)]
use std::error::{Error, Request};
use std::fmt;

#[derive(Debug)]
pub struct Probe;

impl fmt::Display for Probe {
    fn fmt(&self, f: &mut fmt::Formatter<'_>) -> fmt::Result {
        f.write_str("probe")
    }
}

impl Error for Probe {
    fn provide<'a>(&'a self, request: &mut Request<'a>) {
        request.provide_ref::<Probe>(self);
    }
}
)";

enum class ProbeResult { Provide, NoProvide, CannotRun };

// Compiles the probe with `$RUSTC` (else `rustc` on PATH), as cargo runs
// it: the program named by the variable, started directly with an
// argument vector, no shell. The source and the compiler's output go to a
// private temporary directory that is removed afterwards.
ProbeResult probe_provide() {
  const char* rustc = std::getenv("RUSTC");
  if (rustc == nullptr || *rustc == '\0') rustc = "rustc";
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = (tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
  dir += "/kestrix-expand-XXXXXX";
  if (mkdtemp(dir.data()) == nullptr) return ProbeResult::CannotRun;
  std::string src = dir + "/kestrix_probe.rs";
  ProbeResult result = ProbeResult::CannotRun;
  int fd = open(src.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd >= 0) {
    size_t len = std::strlen(kProvideProbe);
    bool written = write(fd, kProvideProbe, len) == static_cast<ssize_t>(len);
    written = close(fd) == 0 && written;
    if (written) {
      std::string program = rustc;
      std::string args[] = {"--edition=2021", "--crate-type=lib", "--crate-name=kestrix_probe",
                            "--emit=metadata", "--cap-lints=allow", "--out-dir", dir, src};
      std::vector<char*> argv{program.data()};
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      posix_spawn_file_actions_t actions;
      posix_spawn_file_actions_init(&actions);
      for (int target : {0, 1, 2}) {
        posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                         target == 0 ? O_RDONLY : O_WRONLY, 0);
      }
      pid_t pid;
      int spawned = posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
      posix_spawn_file_actions_destroy(&actions);
      if (spawned == 0) {
        int status = 0;
        pid_t waited;
        while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {
        }
        bool passed = waited == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        result = passed ? ProbeResult::Provide : ProbeResult::NoProvide;
      }
    }
  }
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  return result;
}

// Whether the compiler offers `provide`, by the probe; when the probe
// cannot run, no, and a note says so.
bool compiler_offers_provide() {
  ProbeResult probed = probe_provide();
  if (probed == ProbeResult::CannotRun) {
    std::fputs(
        "kestrix-expand: note: cannot run the compiler ($RUSTC, else rustc on PATH) to ask "
        "whether it offers `provide`; showing the stable form (--nightly shows the other)\n",
        stderr);
  }
  return probed == ProbeResult::Provide;
}

// A span handle as `lo..hi` in the input, `call` for the call site.
std::string span_text(const LexedSource& l, uint32_t s) {
  if (s == kCallSite) return "call";
  if (s >= l.spans.size()) {
    // Appended rather than `"?" + std::to_string(s)`, for which g++ 12
    // warns of a memcpy overlap that cannot happen (-Wrestrict).
    std::string text = "?";
    text += std::to_string(s);
    return text;
  }
  return std::to_string(l.spans[s].lo) + ".." + std::to_string(l.spans[s].hi);
}

// Runs the derive through the C interface, as the compiler bridge does, and
// prints every output record: kind, text (or character, or delimiter),
// spacing, span, the group's whole span, and the index of the input token
// it copies (`new` for a token of its own, with the span whose hygiene it
// takes).
void print_records(const LexedSource& l, const TokenBuffer& input, uint32_t host) {
  std::vector<kx_token> records = records_of(input);
  kx_output out{};
  kx_derive_error(records.data(), records.size(), input.text.data(), input.text.size(), host,
                  &out);
  static constexpr const char* kDelims[] = {"()", "{}", "[]", "none"};
  std::string line;
  for (size_t i = 0; i < out.len; ++i) {
    const kx_token& t = out.tokens[i];
    line.clear();
    switch (t.kind) {
      case KX_IDENT:
      case KX_LITERAL:
        line = t.kind == KX_IDENT ? "ident " : "literal ";
        line.append(out.text + t.text_off, t.text_len);
        break;
      case KX_PUNCT:
        line = "punct ";
        line += static_cast<char>(t.ch);
        line += t.spacing != 0 ? " joint" : " alone";
        break;
      case KX_OPEN:
      case KX_CLOSE:
        line = t.kind == KX_OPEN ? "open " : "close ";
        line += t.delim < 4 ? kDelims[t.delim] : "?";
        break;
      default:
        line = "kind " + std::to_string(t.kind);
        break;
    }
    line += " @" + span_text(l, t.span);
    if (t.kind == KX_OPEN) line += " whole @" + span_text(l, t.whole);
    line += t.origin == UINT32_MAX ? " new" : " from " + std::to_string(t.origin);
    // Where a new token's names resolve; a copy keeps the input token's own.
    if (t.origin == UINT32_MAX && t.kind != KX_CLOSE) line += " resolve @" + span_text(l, t.resolve);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  kx_free_output(&out);
}

int run(const Options& opt, std::string_view file, const std::string& src) {
  Style st = style_for(opt.color);
  Vec<ByteSpan> error_spans;
  Result<LexedSource> lexed = lex(src, error_spans);
  if (!lexed.ok()) {
    const Error& e = lexed.error();
    ByteSpan lo = e.start < error_spans.size() ? error_spans[e.start] : ByteSpan{};
    ByteSpan hi = e.end < error_spans.size() ? error_spans[e.end] : lo;
    if (opt.tokens) {
      std::printf("lex error @%u..%u: %s\n", lo.lo, hi.hi, e.message.c_str());
    } else {
      report(st, file, src, ByteSpan{lo.lo, hi.hi}, e.message);
    }
    return 2;
  }
  const LexedSource& l = lexed.value();
  // The records are the nightly form unless --stable asks for the other:
  // they serve comparisons of two builds, which must not depend on the
  // compiler at hand.
  uint32_t host_bits = opt.form == Form::Stable ? 0 : KX_HOST_PROVIDE;
  if (opt.tokens && opt.whole) {
    std::printf("// whole input\n");
    print_records(l, l.tokens, host_bits);
    return 0;
  }
  Finder finder(l);
  finder.scan(0, l.tokens.size(), 0, "");
  HostCaps stable;
  stable.provide = false;
  HostCaps nightly;
  nightly.provide = true;
  std::optional<bool> provide;  // the probe's answer, once asked
  int status = 0;
  bool matched = false;
  std::string text;
  for (const Item& item : finder.items) {
    if (!opt.item.empty() && !item_matches(item, opt.item)) continue;
    matched = true;
    TokenBuffer input = item_tokens(l.tokens, item);
    if (opt.tokens) {
      std::printf("// item %s\n", item.path.c_str());
      print_records(l, input, host_bits);
      continue;
    }
    TokenBuffer output = derive_error(input, opt.form == Form::Nightly ? nightly : stable);
    // The probe starts a compiler, so it runs only for the first item
    // whose two forms differ.
    if (opt.form == Form::Probed) {
      TokenBuffer with_provide = derive_error(input, nightly);
      if (canonical_text(with_provide) != canonical_text(output)) {
        if (!provide) provide = compiler_offers_provide();
        if (*provide) output = std::move(with_provide);
      }
    }
    Error e;
    if (read_compile_error(output, &e)) {
      ByteSpan lo = byte_range(l, item, e.start);
      ByteSpan hi = byte_range(l, item, e.end);
      report(st, file, src, ByteSpan{lo.lo, hi.hi < lo.lo ? lo.hi : hi.hi}, e.message);
      status = 1;
      continue;
    }
    if (!text.empty()) text += '\n';
    text += "// expansion for " + item_name(input) + "\n" + readable_text(output) + "\n";
  }
  if (!matched && !opt.item.empty()) {
    std::fprintf(stderr, "kestrix-expand: no struct or enum named `%s` derives Error in %.*s\n",
                 opt.item.c_str(), static_cast<int>(file.size()), file.data());
    return 2;
  }
  std::string formatted;
  if (!text.empty() && !opt.raw && rustfmt(text, &formatted)) text = formatted;
  std::fputs(text.c_str(), stdout);
  return status;
}

// Parses the command line into `*opt`; returns false on a usage error.
bool parse_args(int argc, char** argv, Options* opt, bool* help) {
  std::string color = "auto";
  bool have_file = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&](std::string_view name, std::string* dst) {
      if (a == name) {
        if (i + 1 >= argc) return false;
        *dst = argv[++i];
        return true;
      }
      *dst = std::string(a.substr(name.size() + 1));
      return true;
    };
    if (a == "-h" || a == "--help") {
      *help = true;
    } else if (a == "--stable" || a == "--no-provide") {
      opt->form = Form::Stable;
    } else if (a == "--nightly") {
      opt->form = Form::Nightly;
    } else if (a == "--raw") {
      opt->raw = true;
    } else if (a == "--tokens") {
      opt->tokens = true;
    } else if (a == "--whole") {
      opt->whole = true;
    } else if (a == "--item" || a.starts_with("--item=")) {
      if (!value("--item", &opt->item) || opt->item.empty()) return false;
    } else if (a == "--color" || a.starts_with("--color=")) {
      if (!value("--color", &color)) return false;
      if (color != "auto" && color != "always" && color != "never") return false;
    } else if (a.size() > 1 && a[0] == '-') {
      return false;
    } else if (have_file) {
      return false;
    } else {
      opt->file = std::string(a);
      have_file = true;
    }
  }
  if (color == "auto") {
    const char* no_color = std::getenv("NO_COLOR");
    const char* term = std::getenv("TERM");
    opt->color = isatty(2) && (no_color == nullptr || *no_color == '\0') &&
                 !(term != nullptr && std::strcmp(term, "dumb") == 0);
  } else {
    opt->color = color == "always";
  }
  if (opt->whole && !opt->tokens) return false;
  return have_file || *help;
}

}  // namespace

extern "C" int kx_cli_main(int argc, char** argv) {
  Options opt;
  bool help = false;
  if (!parse_args(argc, argv, &opt, &help)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string file = opt.file;
  std::string src;
  if (file == "-") {
    if (!read_all(stdin, &src)) {
      std::fprintf(stderr, "kestrix-expand: cannot read standard input: %s\n",
                   std::strerror(errno));
      return 2;
    }
    file = "<stdin>";
  } else {
    std::FILE* f = std::fopen(file.c_str(), "rb");
    if (f == nullptr) {
      std::fprintf(stderr, "kestrix-expand: cannot open %s: %s\n", file.c_str(),
                   std::strerror(errno));
      return 2;
    }
    bool ok = read_all(f, &src);
    int err = errno;
    std::fclose(f);
    if (!ok) {
      std::fprintf(stderr, "kestrix-expand: cannot read %s: %s\n", file.c_str(),
                   std::strerror(err));
      return 2;
    }
  }
  return run(opt, file, src);
}
