// Field names inside format strings.
#include "fmt.h"

#include <charconv>   // std::from_chars
#include <map>        // std::map
#include <set>        // std::set

#include "syntax/keywords.h"
#include "syntax/parser.h"
#include "syntax/unicode.h"

namespace kestrix {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

Trait trait_for(char c) {
  switch (c) {
    case '?': return Trait::Debug;
    case 'o': return Trait::Octal;
    case 'x': return Trait::LowerHex;
    case 'X': return Trait::UpperHex;
    case 'p': return Trait::Pointer;
    case 'b': return Trait::Binary;
    case 'e': return Trait::LowerExp;
    case 'E': return Trait::UpperExp;
    default: return Trait::Display;
  }
}

// The argument name for a local name. Plain names stand for themselves. A
// format string cannot name a raw identifier, so `r#x` becomes `r_x`; a
// name that begins with `_` gets the prefix `field_`, so `_0` becomes
// `field__0`. To keep the mapping one-to-one, the plain names those two
// rules produce (beginning with `r_` or `field_`) get the prefix `field_`
// too: `r_x` becomes `field_r_x` and `field__0` becomes `field_field__0`.
// Distinct local names thus always get distinct argument names, and no
// argument name begins with `field_` and a digit (the names kept for
// `fallback_name`).
std::string argument_name(std::string_view local) {
  if (local.substr(0, 2) == "r#") {
    std::string name = "r_";
    name.append(local.substr(2));
    return name;
  }
  std::string name(local);
  if (name[0] == '_' || name.substr(0, 2) == "r_" ||
      name.substr(0, 6) == "field_") {
    name.insert(0, "field_");
  }
  return name;
}

// An argument name for a placeholder whose own argument name is already an
// explicit argument of the user's: `field_` and the next number, from
// `*next` on, that makes a name not taken yet. The numbers only grow, so
// many such placeholders cost linear time.
std::string fallback_name(const std::set<std::string>& taken, size_t* next) {
  for (;; ++*next) {
    std::string name = "field_" + std::to_string(*next);
    if (taken.count(name) == 0) return name;
  }
}

// A raw identifier the compiler cannot make: nothing (or a digit) after
// `r#`, or the raw form of a path keyword or of `_`.
bool is_bad_raw(std::string_view name, std::string_view* why) {
  if (name.substr(0, 2) != "r#") return false;
  std::string_view rest = name.substr(2);
  if (rest.empty() || is_digit(rest[0])) {
    *why = "expected an identifier after `r#`";
    return true;
  }
  if (rest == "self" || rest == "Self" || rest == "super" || rest == "crate" ||
      rest == "_") {
    *why = "cannot be a raw identifier";
    return true;
  }
  return false;
}

}  // namespace

std::vector<std::string> explicit_named_args(const TokenBuffer& arguments) {
  std::vector<std::string> names;
  syntax::Cursor c(arguments, TokenRange{0, arguments.size()}, kCallSite);
  while (!c.eof()) {
    if (c.peek_punct(',') && c.peek_ident(1) && c.peek_punct('=', 2)) {
      c.advance();
      uint32_t name = c.advance();
      c.advance();
      names.emplace_back(arguments.text_of(name));
    } else {
      c.advance();
    }
  }
  return names;
}

std::string take_int(std::string_view& reader) {
  size_t n = 0;
  while (n < reader.size() && is_digit(reader[n])) ++n;
  std::string digits(reader.substr(0, n));
  reader.remove_prefix(n);
  return digits;
}

std::string take_ident(std::string_view& reader) {
  std::string name;
  if (reader.substr(0, 2) == "r#") {
    name = "r#";
    reader.remove_prefix(2);
  }
  // Identifier characters as the compiler reads them. The caller checked
  // that the name starts with XID_Start or `_`; both are XID_Continue.
  size_t n = 0;
  while (uint32_t len = ident_char_at(reader, n, false)) n += len;
  name.append(reader.substr(0, n));
  reader.remove_prefix(n);
  return name;
}

Status expand_shorthand(const TokenBuffer& input, Display& display,
                        const std::vector<ast::Field>& fields) {
  // Sets, not lists: a format text may name thousands of fields. The
  // explicit names are kept as a format string spells them, without a raw
  // prefix (the argument `r#type = x` is the placeholder `{type}`).
  std::set<std::string> explicit_names;
  for (std::string& name : explicit_named_args(display.arguments)) {
    if (name.substr(0, 2) == "r#") name.erase(0, 2);
    explicit_names.insert(std::move(name));
  }
  // Every argument name in use, and the argument added for each local name.
  std::set<std::string> taken = explicit_names;
  std::map<std::string, std::string> added;
  size_t next_fallback = 0;

  // Member index: names map to positions; unnamed members are 0..n-1.
  std::map<std::string_view, size_t> by_name;
  bool unnamed = !fields.empty() && !fields[0].member.named;
  if (!unnamed) {
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].member.named) {
        by_name.emplace(input.text_of(fields[i].member.ident), i);
      }
    }
  }

  const SpanId S = display.literal_span;
  std::string_view reader = display.literal_value;
  std::string out;
  out.reserve(reader.size() + 16);
  TokenBuffer args = display.arguments;
  bool trailing_comma = false;
  if (args.size() > 0) {
    uint32_t last = args.last_tree(TokenRange{0, args.size()});
    trailing_comma = args.is_punct(last, ',');
  }
  bool uses_as_display = false;
  // Collected in a set and handed over in order: inserting into the sorted
  // FieldBounds one placeholder at a time is quadratic when the text names
  // fields in descending order.
  std::set<FieldBound> bounds;

  for (size_t brace = reader.find('{'); brace != std::string_view::npos;
       brace = reader.find('{')) {
    out.append(reader.substr(0, brace + 1));
    reader.remove_prefix(brace + 1);
    if (!reader.empty() && reader[0] == '{') {
      out.push_back('{');
      reader.remove_prefix(1);
      continue;
    }
    if (reader.empty()) return Ok{};  // a lone `{` ends the text: keep as is

    bool is_field = false;
    size_t position = 0;
    std::string local;
    char c = reader[0];
    if (is_digit(c)) {
      std::string digits = take_int(reader);
      uint32_t value = 0;
      auto [ptr, ec] =
          std::from_chars(digits.data(), digits.data() + digits.size(), value);
      if (ec != std::errc() || ptr != digits.data() + digits.size()) {
        return Ok{};  // past u32: keep as parsed
      }
      if (!unnamed || value >= fields.size()) {
        out.append(digits);  // stays positional
        continue;
      }
      is_field = true;
      position = value;
      local = "_" + std::to_string(value);
    } else if (ident_char_at(reader, 0, true) != 0) {
      local = take_ident(reader);
      std::string_view why;
      if (is_bad_raw(local, &why)) {
        return error_at(S, "invalid format placeholder `{" + local +
                               "}`: " + std::string(why));
      }
      auto it = by_name.find(local);
      if (it != by_name.end()) {
        is_field = true;
        position = it->second;
      }
    } else {
      continue;  // `{}`, `{:?}`, `{ ...`: left for positional arguments
    }

    if (is_field) {
      size_t close = reader.find('}');
      if (close == std::string_view::npos) return Ok{};
      Trait t = close == 0 ? Trait::Display : trait_for(reader[close - 1]);
      bounds.insert(FieldBound{position, t});
    }

    // A name that is an explicit argument is that argument; a local name
    // met before reuses its argument; any other gets a new one.
    if (!is_digit(c) && explicit_names.count(local) != 0) {
      out.append(local);
      continue;
    }
    auto [entry, fresh] = added.try_emplace(local);
    if (!fresh) {
      out.append(entry->second);
      continue;
    }
    std::string arg = argument_name(local);
    if (taken.count(arg) != 0) arg = fallback_name(taken, &next_fallback);
    taken.insert(arg);
    entry->second = arg;
    out.append(arg);
    // A plain name that is no field, written as the argument would name
    // it, is left to the compiler's own capture of names in the format
    // string: it then reads the name inside the literal, and points there
    // when the name does not resolve. Keywords (`{self}`) still get an
    // argument, which binds them where the derive declares them.
    if (!is_field && arg == local && !is_keyword(local)) continue;
    if (!trailing_comma) args.push_punct(',', Spacing::Alone, S);
    args.push_ident(arg, S);
    args.push_punct('=', Spacing::Alone, S);
    // A field printed by `{name}` is `(*local).as_display()`: called on
    // the field itself, not on its binding (a reference), so that a field
    // that is not Display is reported by its own type.
    const bool as_display = is_field && !reader.empty() && reader[0] == '}';
    uint32_t deref = 0;
    if (as_display) {
      deref = args.push_open(Delim::Paren, S, S);
      args.push_punct('*', Spacing::Alone, S);
    }
    const uint32_t value = args.push_ident(local, S);
    // A named field's binding is the field's own identifier, so the value
    // resolves as that identifier does; it is only located at the literal.
    if (is_field && fields[position].member.named) {
      args.tokens[value].resolve = input[fields[position].member.ident].span;
    }
    if (as_display) {
      uses_as_display = true;
      args.push_close(deref, S);
      args.push_punct('.', Spacing::Alone, S);
      args.push_ident("as_display", S);
      uint32_t open = args.push_open(Delim::Paren, S, S);
      args.push_close(open, S);
    }
    trailing_comma = false;
  }
  out.append(reader);

  // An unchanged text keeps the literal as written (and printed as the
  // input's own token); a changed one becomes an ordinary string literal.
  if (out != display.literal_value) {
    display.literal_text = syntax::quote_string(out);
    display.literal_value = std::move(out);
    display.literal_index = kNone;
  }
  display.arguments = std::move(args);
  display.uses_as_display = uses_as_display;
  display.field_bounds = FieldBounds();
  for (const FieldBound& fb : bounds) display.field_bounds.insert(fb);
  return Ok{};
}

}  // namespace kestrix
