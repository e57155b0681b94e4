// Benchmarks of the derive core alone, through the C interface the bridge
// calls: token records in, token records out. Inputs are Rust source text,
// lexed once outside the timed loop and flattened into host records the way
// the bridge flattens the compiler's token trees.
//
// Run by hand (never as a test): `kestrix_bench` or
// `kestrix_bench --benchmark_filter=Fields` and so on. The scaling cases
// report the complexity fit over 10 to 10,000 fields, variants or tokens.
// Every case also reports the heap allocations and bytes allocated per
// derive, counted by the replacement `operator new` below.
//
// `kestrix_bench --derives=N [--case=fields|variants|tokens:SIZE]` runs N
// derives of the five-variant enum (or of the scaling case of that size)
// and nothing else, for an instruction count under valgrind: the
// difference of two counts over the difference of their N is the cost of
// one derive. With `--floor`, the N runs are of the record floor
// (BM_RecordFloor) instead.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host_records.h"
#include "kestrix.h"
#include "syntax/lexer.h"

// Allocation counters: every allocation in the process goes through these
// replacements (one thread, so plain counters).
namespace {
size_t g_allocations = 0;
size_t g_allocated_bytes = 0;
}  // namespace

// Not inlined: where the compiler sees operator new's memory reach the
// free inside operator delete, it warns of a mismatched pair.
[[gnu::noinline]] void* operator new(std::size_t n) {
  ++g_allocations;
  g_allocated_bytes += n;
  if (void* p = std::malloc(n != 0 ? n : 1)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) { return ::operator new(n); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace kestrix;

// One declaration as the bridge hands it over: records plus their text.
struct HostInput {
  std::vector<kx_token> records;
  std::string text;
};

HostInput flatten(const std::string& source) {
  Result<LexedSource> lexed = lex(source);
  if (!lexed.ok()) {
    std::fprintf(stderr, "benchmark input does not lex: %s\n",
                 lexed.error().message.c_str());
    std::abort();
  }
  const TokenBuffer& buf = lexed->tokens;
  HostInput in;
  in.text = buf.text;
  in.records = records_of(buf);
  return in;
}

// Runs one derive and checks that it produced items, not a compile error
// (an error output would make the figures meaningless).
size_t derive_once(const HostInput& in) {
  kx_output out{};
  kx_derive_error(in.records.data(), in.records.size(), in.text.data(),
                  in.text.size(), 0, &out);
  size_t n = out.len;
  kx_free_output(&out);
  return n;
}

void check_items(const HostInput& in, const char* what) {
  kx_output out{};
  kx_derive_error(in.records.data(), in.records.size(), in.text.data(),
                  in.text.size(), 0, &out);
  std::string text(out.text, out.text_len);
  bool is_error = text.find("compile_error") != std::string::npos;
  kx_free_output(&out);
  if (is_error) {
    std::fprintf(stderr, "benchmark input %s is refused by the derive\n", what);
    std::abort();
  }
}

// The enum of the crate benchmarks: five variants of the usual kinds.
constexpr const char* kFiveVariants = R"(
pub enum ConfigError {
    #[error("cannot read {path}")]
    Read { path: String, #[source] cause: std::io::Error },
    #[error("line {line}: unknown key `{key}`")]
    UnknownKey { line: usize, key: String },
    #[error("invalid number")]
    Parse(#[from] std::num::ParseIntError),
    #[error(transparent)]
    Io(#[from] std::io::Error),
    #[error("timed out after {0} ms")]
    Timeout(u64),
}
)";

void run(benchmark::State& state, const HostInput& in) {
  size_t out_tokens = 0;
  size_t allocations = g_allocations;
  size_t bytes = g_allocated_bytes;
  for (auto _ : state) {
    out_tokens = derive_once(in);
    benchmark::DoNotOptimize(out_tokens);
  }
  allocations = g_allocations - allocations;
  bytes = g_allocated_bytes - bytes;
  state.SetItemsProcessed(state.iterations());
  state.counters["in_tokens"] = static_cast<double>(in.records.size());
  state.counters["out_tokens"] = static_cast<double>(out_tokens);
  state.counters["allocs_per_derive"] =
      benchmark::Counter(static_cast<double>(allocations), benchmark::Counter::kAvgIterations);
  state.counters["bytes_per_derive"] =
      benchmark::Counter(static_cast<double>(bytes), benchmark::Counter::kAvgIterations);
}

void BM_FiveVariantEnum(benchmark::State& state) {
  HostInput in = flatten(kFiveVariants);
  check_items(in, "five-variant enum");
  run(state, in);
}
BENCHMARK(BM_FiveVariantEnum);

// The least any derive of the five-variant enum does with its records, as
// tightly as a loop can do it: check and copy the 107 input records
// (linking each group's ends) and write the 618 output records of the real
// derive from prepared tables, a template-sized piece of six records at a
// time, each record then taking its span, a copy's from the input record
// it copies (the text is one block, as the derive writes its templates'
// text once). No parsing,
// no model, no decisions: what is left of the per-derive budget after this
// is what the core's own work may cost.
struct RecordFloor {
  HostInput in;
  std::vector<kx_token> prepared;  // the derive's output records
  std::string prepared_text;
  std::vector<kx_token> tokens;    // the input, as read
  std::vector<kx_token> out;
  std::string out_text;

  explicit RecordFloor(const HostInput& input) : in(input) {
    kx_output o{};
    kx_derive_error(in.records.data(), in.records.size(), in.text.data(), in.text.size(), 0, &o);
    prepared.assign(o.tokens, o.tokens + o.len);
    prepared_text.assign(o.text, o.text_len);
    kx_free_output(&o);
    tokens.resize(in.records.size());
    out.resize(prepared.size());
    out_text.resize(prepared_text.size());
  }

  // Returns the records written, or 0 for input the checks refuse.
  size_t run() {
    const kx_token* records = in.records.data();
    const size_t len = in.records.size();
    const size_t text_len = in.text.size();
    kx_token* read = tokens.data();
    uint32_t open[64];
    size_t depth = 0;
    for (size_t i = 0; i < len; ++i) {
      const kx_token& r = records[i];
      kx_token& t = read[i];
      t.kind = r.kind;
      t.span = r.span;
      t.resolve = UINT32_MAX;
      t.origin = UINT32_MAX;
      switch (r.kind) {
        case KX_IDENT:
        case KX_LITERAL:
          if (r.text_len == 0 || static_cast<uint64_t>(r.text_off) + r.text_len > text_len) return 0;
          t.text_off = r.text_off;
          t.text_len = r.text_len;
          break;
        case KX_PUNCT:
          if (r.spacing > 1) return 0;
          t.ch = r.ch;
          t.spacing = r.spacing;
          break;
        case KX_OPEN:
          if (depth == 64) return 0;
          t.delim = r.delim;
          t.whole = r.whole;
          open[depth++] = static_cast<uint32_t>(i);
          break;
        case KX_CLOSE: {
          if (depth == 0) return 0;
          const uint32_t o = open[--depth];
          t.origin = o;
          read[o].origin = static_cast<uint32_t>(i);
          t.delim = r.delim;
          break;
        }
        default:
          return 0;
      }
    }
    const size_t n = prepared.size();
    const size_t piece = 6;
    kx_token* to = out.data();
    std::memcpy(out_text.data(), prepared_text.data(), prepared_text.size());
    for (size_t k = 0; k < n; k += piece) {
      const size_t c = n - k < piece ? n - k : piece;
      kx_token* first = to + k;
      std::memcpy(first, prepared.data() + k, c * sizeof(kx_token));
      // A record that copies an input token takes that token's kind, span
      // and group span from the input as read, the way any derive must
      // read what it copies (so the floor pays for reaching into the input
      // at the places the output copies, in the output's order); a new
      // record takes the piece's span.
      const uint32_t span = static_cast<uint32_t>(k);
      for (size_t j = 0; j < c; ++j) {
        kx_token& t = first[j];
        if (t.origin != UINT32_MAX) {
          const kx_token& from = read[t.origin];
          t.kind = from.kind;
          t.span = from.span;
          t.whole = from.whole;
        } else {
          t.span = span;
        }
      }
    }
    return n;
  }
};

void BM_RecordFloor(benchmark::State& state) {
  RecordFloor floor(flatten(kFiveVariants));
  size_t n = 0;
  for (auto _ : state) {
    n = floor.run();
    benchmark::DoNotOptimize(n);
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["in_tokens"] = static_cast<double>(floor.in.records.size());
  state.counters["out_tokens"] = static_cast<double>(n);
}
BENCHMARK(BM_RecordFloor);

// A struct with n named fields, each named in the message.
std::string struct_with_fields(int n) {
  std::string fields, message;
  for (int i = 0; i < n; ++i) {
    fields += "    f" + std::to_string(i) + ": u32,\n";
    if (i < 3) message += " {f" + std::to_string(i) + "}";
  }
  return "#[error(\"fields" + message + "\")]\npub struct Wide {\n" + fields +
         "}\n";
}

// An enum with n variants, alternating message, source and from variants
// (each from variant converts from its own type).
std::string enum_with_variants(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    std::string k = std::to_string(i);
    switch (i % 3) {
      case 0:
        body += "    #[error(\"variant " + k + " {0}\")]\n    V" + k + "(u32),\n";
        break;
      case 1:
        body += "    #[error(\"variant " + k + "\")]\n    V" + k +
                " { #[source] cause: Box<dyn std::error::Error + Send + Sync> },\n";
        break;
      default:
        body += "    #[error(\"variant " + k + "\")]\n    V" + k +
                "(#[from] Src" + k + "),\n";
        break;
    }
  }
  return "pub enum Many {\n" + body + "}\n";
}

// A one-field struct whose field type alone has about n tokens: a tuple
// type of n/2 elements.
std::string struct_with_long_type(int n) {
  std::string ty = "(";
  for (int i = 0; i < n / 2; ++i) ty += "u8,";
  ty += ")";
  return "#[error(\"long type\")]\npub struct Long { field: " + ty + " }\n";
}

void BM_Fields(benchmark::State& state) {
  HostInput in = flatten(struct_with_fields(static_cast<int>(state.range(0))));
  check_items(in, "struct with many fields");
  run(state, in);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Fields)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_Variants(benchmark::State& state) {
  HostInput in = flatten(enum_with_variants(static_cast<int>(state.range(0))));
  check_items(in, "enum with many variants");
  run(state, in);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Variants)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

void BM_Tokens(benchmark::State& state) {
  HostInput in = flatten(struct_with_long_type(static_cast<int>(state.range(0))));
  check_items(in, "struct with a long field type");
  run(state, in);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Tokens)->RangeMultiplier(10)->Range(10, 10000)->Complexity();

// The record floor of each growth case: what any derive of the declaration
// must do with its records (see RecordFloor), the same input and output at
// each size. It sets what touching that much memory costs beside what the
// derive's CPU time does.
void run_floor(benchmark::State& state, const std::string& source) {
  RecordFloor floor(flatten(source));
  size_t n = 0;
  for (auto _ : state) {
    n = floor.run();
    benchmark::DoNotOptimize(n);
  }
  if (n == 0) state.SkipWithError("the record floor refused the input");
  state.SetComplexityN(state.range(0));
}

void BM_FieldsFloor(benchmark::State& state) {
  run_floor(state, struct_with_fields(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_FieldsFloor)->RangeMultiplier(10)->Range(10, 10000);

void BM_VariantsFloor(benchmark::State& state) {
  run_floor(state, enum_with_variants(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_VariantsFloor)->RangeMultiplier(10)->Range(10, 10000);

void BM_TokensFloor(benchmark::State& state) {
  run_floor(state, struct_with_long_type(static_cast<int>(state.range(0))));
}
BENCHMARK(BM_TokensFloor)->RangeMultiplier(10)->Range(10, 10000);

}  // namespace

// The declaration a `--case=NAME:SIZE` argument names; empty when unknown.
std::string case_source(const char* arg) {
  const char* colon = std::strchr(arg, ':');
  if (colon == nullptr) return {};
  std::string name(arg, static_cast<size_t>(colon - arg));
  int size = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
  if (name == "fields") return struct_with_fields(size);
  if (name == "variants") return enum_with_variants(size);
  if (name == "tokens") return struct_with_long_type(size);
  return {};
}

int main(int argc, char** argv) {
  long derives = -1;
  bool floor = false;
  std::string source = kFiveVariants;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--floor") == 0) {
      floor = true;
    } else if (std::strncmp(argv[i], "--derives=", 10) == 0) {
      derives = std::strtol(argv[i] + 10, nullptr, 10);
    } else if (std::strncmp(argv[i], "--case=", 7) == 0) {
      source = case_source(argv[i] + 7);
      if (source.empty()) {
        std::fprintf(stderr, "unknown case %s (fields, variants or tokens:SIZE)\n", argv[i]);
        return 2;
      }
    }
  }
  if (derives >= 0) {
    HostInput in = flatten(source);
    check_items(in, "the counted declaration");
    size_t tokens = 0;
    if (floor) {
      RecordFloor f(in);
      for (long k = 0; k < derives; ++k) tokens += f.run();
    } else {
      for (long k = 0; k < derives; ++k) tokens += derive_once(in);
    }
    std::printf("%ld derives, %zu output tokens\n", derives, tokens);
    return 0;
  }
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
