// Writes token-record fuzz inputs from Rust source files: each file is
// lexed and its tokens encoded in the operation language of ops.h, so the
// declarations of the source seeds seed the token-record target too.
//
//   kestrix_fuzz_encode OUTDIR FILE...
#include <cstdio>
#include <string>
#include <string_view>

#include "ops.h"
#include "syntax/lexer.h"

namespace {

using namespace kestrix;
using namespace kestrix::fuzz;

// Appends to *out rather than replacing it, and on a read error leaves the bytes read so far there
// while returning false.
bool read_file(const char* path, std::string* out) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out->append(buf, n);
  // fread returns 0 both at the end of the file and on an error, so the stream is asked which it
  // was before it is closed.
  bool ok = !std::ferror(f);
  std::fclose(f);
  return ok;
}

// The first match wins: "static" stands twice in kWords and encodes as the earlier index. -1 sends
// text_op to the raw form.
int index_of(std::string_view s, const char* const* table, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s == table[i]) return static_cast<int>(i);
  }
  return -1;
}

void text_op(std::string* out, fuzz::Op table_op, int index, bool literal, std::string_view s) {
  if (index >= 0) {
    out->push_back(static_cast<char>(table_op));
    out->push_back(static_cast<char>(index));
    return;
  }
  // The length shares its byte with the literal flag, leaving it 7 bits. An identifier of 3 bytes
  // gives 3 << 1 | 0 = 6, a literal of 3 bytes gives 7.
  if (s.size() > 127) s = s.substr(0, 127);
  out->push_back(static_cast<char>(kOpRawText));
  out->push_back(static_cast<char>(s.size() << 1 | (literal ? 1 : 0)));
  out->append(s);
}

std::string encode(const TokenBuffer& b, bool provide) {
  std::string out;
  // The decoder's flags byte. Bits other than the first stay 0, so the decoder closes any group
  // still open.
  out.push_back(provide ? 1 : 0);
  for (uint32_t i = 0; i < b.size(); ++i) {
    const Token& t = b[i];
    switch (t.kind) {
      case TokenKind::Ident:
        text_op(&out, kOpWord, index_of(b.text_of(t), kWords, count(kWords)), false,
                b.text_of(t));
        break;
      case TokenKind::Literal:
        text_op(&out, kOpLiteral, index_of(b.text_of(t), kLiterals, count(kLiterals)),
                true, b.text_of(t));
        break;
      case TokenKind::Punct: {
        size_t k = std::string_view(kPuncts).find(t.ch);
        // A character outside kPuncts becomes index 0, '#'. A joint ':' is index 2 and gives 0x82.
        if (k == std::string_view::npos) k = 0;
        out.push_back(static_cast<char>(kOpPunct));
        out.push_back(static_cast<char>(k | (t.spacing == Spacing::Joint ? 0x80 : 0)));
        break;
      }
      case TokenKind::Open:
        out.push_back(static_cast<char>(kOpOpen));
        out.push_back(static_cast<char>(t.delim));
        break;
      case TokenKind::Close:
        // Takes no operand, since the decoder copies the delimiter from the innermost open record.
        out.push_back(static_cast<char>(kOpClose));
        break;
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kestrix_fuzz_encode OUTDIR FILE...\n");
    return 2;
  }
  int status = 0;
  for (int a = 2; a < argc; ++a) {
    std::string src;
    if (!read_file(argv[a], &src)) {
      std::fprintf(stderr, "%s: cannot read\n", argv[a]);
      status = 1;
      continue;
    }
    Result<LexedSource> l = lex(src);
    if (!l.ok()) continue;  // a lexer seed; nothing to encode
    std::string name = argv[a];
    // Without a slash, npos + 1 wraps to 0 and keeps the whole name.
    name = name.substr(name.find_last_of('/') + 1);
    std::string path = std::string(argv[1]) + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) {
      std::fprintf(stderr, "%s: cannot write\n", path.c_str());
      return 1;
    }
    // The argument's position picks the host flag: the first file (a = 2) gets 0, the second 1, so
    // reordering arguments changes the seeds.
    std::string bytes = encode(l->tokens, (a & 1) != 0);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  return status;
}
