// Every fixed message the derive reports, in the exact wording of its
// compile error. scripts/check-messages reads this table: a message marked
// `ui` must be the message of some UI case's expected output (`prefix`:
// the start of one), while one marked `none` has no UI case, because the
// compiler's own parser, the C interface's checks or an internal failure
// come first. Composed messages keep their fixed parts here; the parser's
// "expected `<punctuation>`" is written from the punctuation it expected.
#pragma once

// KX_MESSAGE(name, use, text), one line each.
#define KX_MESSAGES(KX_MESSAGE) \
  KX_MESSAGE(kUnion, ui, "union as errors are not supported") \
  KX_MESSAGE(kUnexpectedInAttribute, ui, "unexpected token in attribute") \
  KX_MESSAGE(kExpectedParenArgs, ui, "expected attribute arguments in parentheses: #[error(...)]") \
  KX_MESSAGE(kExpectedParens, ui, "expected parentheses: #[error(...)]") \
  KX_MESSAGE(kDuplicateTransparent, ui, "duplicate #[error(transparent)] attribute") \
  KX_MESSAGE(kOneDisplay, ui, "only one #[error(...)] attribute is allowed") \
  KX_MESSAGE(kDuplicateSource, ui, "duplicate #[source] attribute") \
  KX_MESSAGE(kDuplicateBacktrace, ui, "duplicate #[backtrace] attribute") \
  KX_MESSAGE(kDuplicateFrom, ui, "duplicate #[from] attribute") \
  KX_MESSAGE(kArgumentsTooDeep, none, "format arguments are nested too deeply") \
  KX_MESSAGE(kRawNeedsIdent, none, "expected an identifier after `r#`") \
  KX_MESSAGE(kNotRaw, none, "cannot be a raw identifier") \
  KX_MESSAGE(kTransparentOneField, ui, "#[error(transparent)] requires exactly one field") \
  KX_MESSAGE(kFromNotHere, ui, "not expected here; the #[from] attribute belongs on a specific field") \
  KX_MESSAGE(kSourceNotHere, ui, "not expected here; the #[source] attribute belongs on a specific field") \
  KX_MESSAGE(kBacktraceNotHere, ui, "not expected here; the #[backtrace] attribute belongs on a specific field") \
  KX_MESSAGE(kTransparentAndDisplay, ui, "cannot have both #[error(transparent)] and a display attribute") \
  KX_MESSAGE(kTransparentOnField, ui, "#[error(transparent)] needs to go outside the enum or struct, not on an individual field") \
  KX_MESSAGE(kFromNotSource, ui, "#[from] is only supported on the source field, not any other field") \
  KX_MESSAGE(kFromOtherFields, ui, "deriving From requires no fields other than source and backtrace") \
  KX_MESSAGE(kNonStaticSource, ui, "non-static lifetimes are not allowed in the source of an error, because std::error::Error requires the source is dyn Error + 'static") \
  KX_MESSAGE(kDisplayOnField, ui, "not expected here; the #[error(...)] attribute belongs on top of a struct or an enum variant") \
  KX_MESSAGE(kTransparentVariantSource, ui, "transparent variant can't contain #[source]") \
  KX_MESSAGE(kTransparentStructSource, ui, "transparent error struct can't contain #[source]") \
  KX_MESSAGE(kMissingDisplay, ui, "missing #[error(\"...\")] display attribute") \
  KX_MESSAGE(kSameFromType, ui, "cannot derive From because another variant has the same source type") \
  KX_MESSAGE(kEndOfInput, prefix, "unexpected end of input, ") \
  KX_MESSAGE(kUnexpectedToken, ui, "unexpected token") \
  KX_MESSAGE(kExpectedIdentifier, none, "expected identifier") \
  KX_MESSAGE(kExpectedStringLiteral, ui, "expected string literal") \
  KX_MESSAGE(kExpectedIntegerLiteral, none, "expected integer literal") \
  KX_MESSAGE(kExpectedUnsuffixedInteger, ui, "expected unsuffixed integer") \
  KX_MESSAGE(kNumberTooLarge, ui, "number too large to fit in target type") \
  KX_MESSAGE(kTypeTooDeep, none, "type nested too deeply") \
  KX_MESSAGE(kExpectedLifetime, none, "expected lifetime") \
  KX_MESSAGE(kExpectedCommaOrGt, none, "expected `,` or `>`") \
  KX_MESSAGE(kExpectedConstValue, none, "expected a constant value") \
  KX_MESSAGE(kExpectedType, none, "expected type") \
  KX_MESSAGE(kExpectedAnExpression, none, "expected an expression") \
  KX_MESSAGE(kExpectedPtrMutability, none, "expected `mut` or `const` keyword in raw pointer type") \
  KX_MESSAGE(kExpectedPathSep, none, "expected `::`") \
  KX_MESSAGE(kExpectedFn, none, "expected `fn`") \
  KX_MESSAGE(kExpectedParen, none, "expected `(`") \
  KX_MESSAGE(kExpectedColon, none, "expected `:`") \
  KX_MESSAGE(kExpectedGenericParam, none, "expected lifetime, identifier or `const`") \
  KX_MESSAGE(kExpectedComma, none, "expected `,`") \
  KX_MESSAGE(kExpectedExpression, none, "expected expression") \
  KX_MESSAGE(kExpectedBraceOrSemi, none, "expected `{` or `;`") \
  KX_MESSAGE(kExpectedItemBody, none, "expected `where`, `{`, `(` or `;`") \
  KX_MESSAGE(kExpectedBracket, none, "expected `[`") \
  KX_MESSAGE(kExpectedAttributeArgs, none, "expected `=`, `(`, `[` or `{` after the attribute path") \
  KX_MESSAGE(kExpectedItemKind, none, "expected `struct`, `enum` or `union`") \
  KX_MESSAGE(kExpectedBrace, none, "expected `{`") \
  KX_MESSAGE(kInputTooDeep, none, "kestrix: input nested too deeply") \
  KX_MESSAGE(kInternalError, none, "internal error in kestrix: ") \

namespace kestrix::msg {

// Turns one table row into one constant: `KX_MESSAGE(kExpectedFn, none, "expected `fn`")` becomes
// `inline constexpr char kExpectedFn[] = "expected `fn`";`, an array of 14 chars, the 13 of the
// text and the terminator. `inline` lets each source file that includes this header share one
// definition. `use` is dropped here, so a misspelled mark still compiles; it matters only to a
// reader of the table's text. `text` has to be a string literal, since it initializes an array,
// and `name` has to be unique in the table, since a second row with the same name would be a
// redefinition.
#define KX_MESSAGE_TEXT(name, use, text) inline constexpr char name[] = text;
// Expands the whole table inside `kestrix::msg`, one definition per row in table order. Each
// definition brings its own semicolon, so none follows here. The helper must still be defined at
// this point, because the rows are expanded here and not where the table is written; the `#undef`
// therefore comes after. Commas inside a message are harmless, as a string literal is a single
// macro argument. In the table, each row, the last included, ends in a backslash, so the blank
// line below it is what ends the macro: without that line, the opening of the namespace would
// become part of the table.
KX_MESSAGES(KX_MESSAGE_TEXT)
#undef KX_MESSAGE_TEXT

}  // namespace kestrix::msg
