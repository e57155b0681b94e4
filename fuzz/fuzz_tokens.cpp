// Fuzz target over raw token records handed straight to the C interface,
// so shapes the lexer never produces are covered too: unbalanced, empty or
// mismatched groups, odd spacing, invalid UTF-8 in token text, bad text
// offsets, huge span handles, and long runs of repeated tokens.
//
// The input is a little program of one-byte operations; each builds one
// record or repeats a run of them. Words and literals mostly come from
// fixed tables so the derive sees plausible declarations; raw operations
// copy bytes of the input into the text or into a whole record.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "ops.h"
#include "kestrix.h"

namespace {

using namespace kestrix::fuzz;

// Most records the decoder builds: keeps single inputs cheap
// while still reaching thousands of attributes or fields.
constexpr size_t kMaxRecords = 1 << 14;

class Reader {
 public:
  Reader(const uint8_t* d, size_t n) : d_(d), n_(n) {}
  bool done() const { return i_ >= n_; }
  uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
  uint32_t u32() {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = v << 8 | byte();
    return v;
  }
  std::string_view bytes(size_t len) {
    size_t take = len < n_ - i_ ? len : n_ - i_;
    std::string_view s(reinterpret_cast<const char*>(d_ + i_), take);
    i_ += take;
    return s;
  }

 private:
  const uint8_t* d_;
  size_t n_;
  size_t i_ = 0;
};

struct Program {
  std::vector<kx_token> records;
  std::string text;
  std::vector<size_t> open;  // indices of unclosed Open records
  uint32_t next_span = 1;

  uint32_t span() { return next_span++; }
  kx_token blank() {
    kx_token t{};
    t.origin = UINT32_MAX;
    t.span = span();
    return t;
  }
  void push_text(uint8_t kind, std::string_view s) {
    kx_token t = blank();
    t.kind = kind;
    t.text_off = static_cast<uint32_t>(text.size());
    t.text_len = static_cast<uint32_t>(s.size());
    text.append(s);
    records.push_back(t);
  }
  void push_open(uint8_t delim) {
    kx_token t = blank();
    t.kind = KX_OPEN;
    t.delim = delim;
    t.whole = span();
    open.push_back(records.size());
    records.push_back(t);
  }
  void push_close() {
    kx_token t = blank();
    t.kind = KX_CLOSE;
    if (!open.empty()) {
      t.delim = records[open.back()].delim;
      open.pop_back();
    }
    records.push_back(t);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Reader in(data, size);
  const uint8_t flags = in.byte();
  const uint32_t host = (flags & 1) != 0 ? KX_HOST_PROVIDE : 0;
  Program p;
  size_t mark = 0;  // start of the run the repeat operation copies
  while (!in.done() && p.records.size() < kMaxRecords) {
    const uint8_t op = in.byte();
    switch (op % kOpCount) {
      case kOpWord:
      case kOpWord2:
        p.push_text(KX_IDENT, kWords[in.byte() % count(kWords)]);
        break;
      case kOpLiteral:
        p.push_text(KX_LITERAL, kLiterals[in.byte() % count(kLiterals)]);
        break;
      case kOpPunct:
      case kOpPunct2: {
        kx_token t = p.blank();
        t.kind = KX_PUNCT;
        uint8_t b = in.byte();
        t.ch = static_cast<uint8_t>(kPuncts[(b & 0x7F) % (sizeof kPuncts - 1)]);
        t.spacing = (b & 0x80) != 0 ? 1 : 0;
        p.records.push_back(t);
        break;
      }
      case kOpOpen:
        p.push_open(in.byte() % 4);
        break;
      case kOpClose:
        p.push_close();
        break;
      case kOpRawText: {
        // Raw text: arbitrary bytes (invalid UTF-8, quotes, nothing at all).
        uint8_t b = in.byte();
        p.push_text((b & 1) != 0 ? KX_LITERAL : KX_IDENT, in.bytes(b >> 1));
        break;
      }
      case kOpRawRecord: {
        // A whole raw record: any kind, delimiter, character, spacing,
        // text range and span handles.
        kx_token t{};
        t.kind = in.byte() % 6;
        t.delim = in.byte() % 5;
        t.spacing = in.byte() % 3;
        t.ch = in.byte();
        t.text_off = in.u32();
        t.text_len = in.u32() % 64;
        t.span = in.u32();
        t.whole = in.u32();
        t.origin = in.u32();
        if (t.kind == KX_OPEN) p.open.push_back(p.records.size());
        if (t.kind == KX_CLOSE && !p.open.empty()) p.open.pop_back();
        p.records.push_back(t);
        break;
      }
      case kOpMark:
        mark = p.records.size();
        break;
      case kOpRepeat: {
        // Repeats the run since the mark up to 256 more times, when it is
        // balanced on its own.
        size_t times = static_cast<size_t>(in.byte()) + 1;
        size_t len = p.records.size() - mark;
        if (len == 0) break;
        int depth = 0;
        for (size_t k = mark; k < p.records.size(); ++k) {
          if (p.records[k].kind == KX_OPEN) ++depth;
          if (p.records[k].kind == KX_CLOSE) --depth;
          if (depth < 0) break;
        }
        if (depth != 0) break;
        if (times * len > kMaxRecords) times = kMaxRecords / len;
        for (size_t r = 0; r < times; ++r) {
          for (size_t k = 0; k < len; ++k) {
            kx_token t = p.records[mark + k];
            t.span = p.span();
            if (t.kind == KX_OPEN) t.whole = p.span();
            p.records.push_back(t);
          }
        }
        break;
      }
      case kOpSpan: {
        // A span handle chosen by the input for the last record.
        if (!p.records.empty()) p.records.back().span = in.u32();
        break;
      }
    }
  }
  // Unless the flags say otherwise, close what is still open so most
  // inputs reach the parser.
  if ((flags & 2) == 0) {
    while (!p.open.empty()) p.push_close();
  }
  // Now and then, hand over a null text buffer or a null record array.
  const char* text = p.text.data();
  if ((flags & 0x0C) == 0x0C && p.text.empty()) text = nullptr;
  const kx_token* recs = p.records.data();
  if ((flags & 0x30) == 0x30 && p.records.empty()) recs = nullptr;
  kestrix::fuzz::derive_and_check(recs, p.records.size(), text, p.text.size(), host);
  return 0;
}
