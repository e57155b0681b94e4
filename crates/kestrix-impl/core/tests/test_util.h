// Helpers shared by the unit tests: Rust source text in, tokens and
// underlined source text out.
#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "syntax/error.h"
#include "syntax/lexer.h"

namespace kestrix {

// How test failures print the core's strings.
inline std::ostream& operator<<(std::ostream& os, Slice s) {
  return os.write(s.data(), static_cast<std::streamsize>(s.size()));
}
inline std::ostream& operator<<(std::ostream& os, const Text& s) { return os << Slice(s); }

}  // namespace kestrix

namespace kestrix::test {

// Lexes `source`; a lexing error fails the current test and yields an
// empty buffer.
LexedSource lex_or_fail(std::string_view source);

// Source text lexed, where `$( ... )` stands for a group without
// delimiters, as macro_rules hands over a `$t:ty` fragment: the `$` is
// dropped and the parenthesis group becomes a Delim::None group. Spans stay
// those of the source.
LexedSource lex_fragments(std::string_view source);

// The source text an error underlines: from the start of its start span to
// the end of its end span. A call-site span reads "<call site>".
std::string underlined(std::string_view source, const LexedSource& lexed,
                       const Error& e);

// Runs the whole derive on a declaration written as source text (without
// its `#[derive]`, `$( ... )` standing for a group without delimiters) and returns the output as canonical text. When the
// output is a compile error, returns "error: <message> @ <underlined>".
std::string derive_text(std::string_view source);

}  // namespace kestrix::test
