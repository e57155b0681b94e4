// Field names inside format strings.
#include "fmt.h"


#include "syntax/keywords.h"
#include "syntax/parser.h"
#include "syntax/unicode.h"
#include "messages.h"

namespace kestrix {
namespace {

KX_INLINE bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Names to numbers, first insert wins: a short list searched in order while
// it is small (a holder has a few fields, a display a few placeholders),
// and a hash index once it grows, so that thousands of names stay linear.
// The list lives in the map itself and is left uninitialised until used;
// the index is made in the arena (which never runs destructors) only when
// the list is full, so a map costs nothing to make or drop.
class NameMap {
 public:
  static constexpr uint32_t kAbsent = SliceIndex::kAbsent;
  KX_INLINE explicit NameMap(Arena* arena) : arena_(arena) {}

  KX_INLINE bool empty() const { return listed_ == 0; }
  uint32_t find(Slice key) const {
    if (listed_ > kListed) return index_->find(key);
    const char* const p = key.data();
    const size_t n = key.size();
    for (uint32_t i = 0; i < listed_; ++i) {
      const Entry& e = list_[i];
      if (e.size == n && std::memcmp(e.data, p, n) == 0) return e.value;
    }
    return kAbsent;
  }
  void insert(Slice key, uint32_t value) {
    if (listed_ > kListed) {
      index_->insert(key, value);
      return;
    }
    if (find(key) != kAbsent) return;
    add(key, value);
  }
  // Room for `n` keys: past the list's length, the index is made now and
  // sized for them all.
  void reserve(size_t n) {
    if (n <= kListed || listed_ > kListed) return;
    make_index(n);
  }
  // insert() of a key that find() has just not found.
  void add(Slice key, uint32_t value) {
    if (listed_ > kListed) {
      index_->insert(key, value);
      return;
    }
    if (listed_ == kListed) {  // full: from now on the hash index
      make_index(kListed + 1);
      index_->insert(key, value);
      return;
    }
    list_[listed_++] = Entry{key.data(), key.size(), value};
  }

 private:
  // The hash index, with room for `n` keys, holding the list's entries.
  void make_index(size_t n) {
    index_ = new (arena_->alloc(sizeof(SliceIndex))) SliceIndex(arena_);
    index_->reserve(n);
    for (uint32_t i = 0; i < listed_; ++i)
      index_->insert(Slice(list_[i].data, list_[i].size), list_[i].value);
    listed_ = kListed + 1;
  }

  static constexpr uint32_t kListed = 16;
  struct Entry {
    const char* data;
    size_t size;
    uint32_t value;
  };
  Entry list_[kListed];
  uint32_t listed_ = 0;  // entries in list_; past kListed, all are in index_
  Arena* arena_;
  SliceIndex* index_ = nullptr;
};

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

// Names the shorthand makes up are kept in the arena: slices of them stay
// where they are for as long as the derive runs.
Slice keep(Arena& arena, Slice a, Slice b = Slice()) {
  char* p = static_cast<char*>(arena.alloc(a.size() + b.size()));
  if (!a.empty()) std::memcpy(p, a.data(), a.size());
  if (!b.empty()) std::memcpy(p + a.size(), b.data(), b.size());
  return Slice(p, a.size() + b.size());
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
Slice argument_name(Arena& arena, Slice local) {
  const char* const p = local.data();
  const size_t n = local.size();
  if (n >= 2 && p[0] == 'r' && p[1] == '#') return keep(arena, "r_", Slice(p + 2, n - 2));
  if (p[0] == '_' || (n >= 2 && p[0] == 'r' && p[1] == '_') ||
      (n >= 6 && std::memcmp(p, "field_", 6) == 0))
    return keep(arena, "field_", local);
  return local;
}

// An argument name for a placeholder whose own argument name is already an
// explicit argument of the user's: `field_` and the next number, from
// `*next` on, that makes a name not taken yet. The numbers only grow, so
// many such placeholders cost linear time.
Slice fallback_name(Arena& arena, const SliceIndex& taken, size_t* next) {
  char name[6 + 20] = {'f', 'i', 'e', 'l', 'd', '_'};
  for (;; ++*next) {
    const Slice candidate(name, 6 + decimal_digits(*next, name + 6));
    if (taken.find(candidate) == SliceIndex::kAbsent) return keep(arena, candidate);
  }
}

// A raw identifier the compiler cannot make: nothing (or a digit) after
// `r#`, or the raw form of a path keyword or of `_`.
bool is_bad_raw(Slice name, Slice* why) {
  if (name.size() < 2 || name[0] != 'r' || name[1] != '#') return false;
  Slice rest = name.substr(2);
  if (rest.empty() || is_digit(rest[0])) {
    *why = msg::kRawNeedsIdent;
    return true;
  }
  if (rest == "self" || rest == "Self" || rest == "super" || rest == "crate" ||
      rest == "_") {
    *why = msg::kNotRaw;
    return true;
  }
  return false;
}

// Whether an identifier starts at `p`, before `end`: XID_Start or `_`,
// ASCII judged here.
KX_INLINE bool starts_ident(const char* p, const char* end) {
  const unsigned char c = static_cast<unsigned char>(*p);
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
  return ident_char_at(Slice(p, static_cast<size_t>(end - p)), 0, true) != 0;
}

// The ASCII bytes that continue an identifier (letters, digits and `_`),
// as a table: one lookup per byte.
struct IdentBytes {
  bool ascii[256] = {};
  constexpr IdentBytes() {
    for (int c = 'a'; c <= 'z'; ++c) ascii[c] = ascii[c - 'a' + 'A'] = true;
    for (int c = '0'; c <= '9'; ++c) ascii[c] = true;
    ascii[static_cast<unsigned char>('_')] = true;
  }
};
constexpr IdentBytes kIdentBytes;

// The end of the identifier that starts at `p` (with its `r#`) and runs
// to `end` at most. With `stopped`, a byte before `end` that no identifier
// holds (a `}`) ends the scan for sure, which then needs no bound.
KX_INLINE const char* ident_end(const char* p, const char* end, bool stopped) {
  const char* q = end - p >= 2 && p[0] == 'r' && p[1] == '#' ? p + 2 : p;
  // Identifier characters as the compiler reads them. The caller checked
  // that the name starts with XID_Start or `_`; both are XID_Continue.
  // ASCII is judged by the table; other bytes by the character tables.
  for (;;) {
    if (stopped) {
      while (kIdentBytes.ascii[static_cast<unsigned char>(*q)]) ++q;
    } else {
      while (q != end && kIdentBytes.ascii[static_cast<unsigned char>(*q)]) ++q;
    }
    if (q == end || static_cast<unsigned char>(*q) < 0x80) return q;
    const uint32_t len =
        ident_char_at(Slice(p, static_cast<size_t>(end - p)), static_cast<size_t>(q - p), false);
    if (len == 0) return q;
    q += len;
  }
}

// The bytes that quoting escapes (a quote, a backslash, a control
// character) or may escape (the first byte of a bidirectional control), as
// a table: nonzero for such a byte.
struct QuotedBytes {
  unsigned char quoted[256] = {};
  constexpr QuotedBytes() {
    for (int c = 0; c < 0x20; ++c) quoted[c] = 1;
    quoted[0x7f] = quoted[0xe2] = 1;
    quoted[static_cast<unsigned char>('"')] = quoted[static_cast<unsigned char>('\\')] = 1;
  }
};
constexpr QuotedBytes kQuoted;

// Whether the string literal of `text` is `text` between quotes: no byte
// of it is one of kQuoted. Eight bytes are judged per step, their table
// entries joined, which costs fewer instructions where the code is not
// optimised than a library call or a test per byte; the last step takes
// the last eight bytes, which may overlap the step before.
bool quotes_as_is(Slice text) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  const unsigned char* const t = kQuoted.quoted;
  if (n < 8) {
    unsigned char any = 0;
    for (const unsigned char* const end = p + n; p != end; ++p) any |= t[*p];
    return any == 0;
  }
  for (const unsigned char* const last = p + (n - 8);; p += 8) {
    if (p > last) p = last;
    if ((t[p[0]] | t[p[1]] | t[p[2]] | t[p[3]] | t[p[4]] | t[p[5]] | t[p[6]] | t[p[7]]) != 0)
      return false;
    if (p == last) return true;
  }
}

// An added argument as it starts, copied in one go.
constexpr AddedArg kBlankAdded{};

// The explicit argument names of a display, as a format string spells
// them, without a raw prefix (the argument `r#type = x` is the placeholder
// `{type}`), and every argument name in use. Sets, not lists: a format
// text may name thousands of fields.
struct ExplicitNames {
  explicit ExplicitNames(Arena* arena) : names(arena), taken(arena) {}
  SliceIndex names;
  SliceIndex taken;
};

// Whether two slices are the very same bytes (not only equal ones).
KX_INLINE bool same_place(Slice a, Slice b) {
  return a.data() == b.data() && a.size() == b.size();
}

// The rewritten format text: made (in the arena) at the first placeholder
// whose argument name differs from what the text spells there, it then
// holds the text up to `copied` (a place in the format text) with every
// name replaced so far. Most texts name their fields as they are and are
// never copied.
struct Rewritten {
  ArenaVec<char>* text;
  const char* copied;
  // The name `written`, a piece of `value`, becomes `arg`.
  void replace(Arena& arena, Slice value, Slice written, Slice arg) {
    if (text == nullptr) {
      text = new (arena.alloc(sizeof(ArenaVec<char>))) ArenaVec<char>(&arena);
      text->reserve(value.size() + 16);
    }
    text->append(copied, static_cast<size_t>(written.data() - copied));
    text->append(arg.data(), arg.size());
    copied = written.data() + written.size();
  }
};

// An added record whose argument name, and with `local_too` its local
// name, are made up rather than pieces of the format text. With
// `in_name`, the local name is the end of the argument name (`field_`
// and the local name).
struct MadeUp {
  uint32_t record;  // index into DisplayRecords::added
  bool local_too;
  bool in_name;
  Slice arg;
  Slice local;
};

// The made-up records of one display, in order: the first few in the
// list's own memory, which is left unset until used, the rest in the
// arena. Most displays make up a name or two, if any.
struct MadeUpList {
  static constexpr uint32_t kInline = 4;
  alignas(MadeUp) unsigned char first[kInline * sizeof(MadeUp)];
  uint32_t count;
  ArenaVec<MadeUp>* more;  // made at the first record past kInline

  KX_INLINE const MadeUp& operator[](uint32_t k) const {
    return k < kInline ? reinterpret_cast<const MadeUp*>(first)[k] : (*more)[k - kInline];
  }
  void push(Arena& arena, const MadeUp& m) {
    if (count < kInline) {
      std::memcpy(first + count * sizeof(MadeUp), &m, sizeof(MadeUp));
    } else {
      if (more == nullptr) more = new (arena.alloc(sizeof(ArenaVec<MadeUp>))) ArenaVec<MadeUp>(&arena);
      more->push_back(m);
    }
    ++count;
  }
};

// Drops what a display whose text cannot be read has added from
// `added_begin` and `bounds_begin` on; the display stays as parsed.
bool keep_as_parsed(DisplayRecords& records, uint32_t added_begin,
                    uint32_t bounds_begin) {
  records.added.shrink(added_begin);
  records.bounds.shrink(bounds_begin);
  return true;
}

// expand_shorthand for a text with a placeholder, its scratch in `arena`.
bool expand_placeholders(const TokenBuffer& input, DisplayRecords& records,
                         Display& display, const ast::Field* fields,
                         uint32_t count, Arena& arena, Error* error);

}  // namespace

bool expand_shorthand(const TokenBuffer& input, DisplayRecords& records,
                      Display& display, const ast::Field* fields,
                      uint32_t count, Error* error) {
  // A display comes in as parsed: nothing added, no bound, no
  // as_display call. Without a placeholder it stays so.
  const TextRef value = display.literal_value;
  if (value.len == 0 || std::memchr(records.text.data() + value.off, '{', value.len) == nullptr)
    return true;
  // Everything but the records added lives in the call's arena (or,
  // without one, in a local arena): names are slices, of the format text,
  // of the pool or of names made up here, and none is copied to the heap.
  if (input.arena != nullptr)
    return expand_placeholders(input, records, display, fields, count, *input.arena,
                               error);
  Arena local_arena(1024);
  return expand_placeholders(input, records, display, fields, count, local_arena,
                             error);
}

namespace {

bool expand_placeholders(const TokenBuffer& input, DisplayRecords& records,
                         Display& display, const ast::Field* fields,
                         uint32_t count, Arena& arena, Error* error) {
  // The format text stays in the pool, which grows only after the loop.
  const TextRef value_ref = display.literal_value;
  const Slice value(records.text.data() + value_ref.off, value_ref.len);
  // Most displays have no explicit argument, and then neither set is
  // made. The sets live in the arena, which never runs destructors.
  const bool has_explicit = display.explicit_names.begin < display.explicit_names.end;
  ExplicitNames* explicit_names = nullptr;
  if (has_explicit) {
    explicit_names = new (arena.alloc(sizeof(ExplicitNames))) ExplicitNames(&arena);
    const size_t n = display.explicit_names.end - display.explicit_names.begin;
    explicit_names->names.reserve(n);
    explicit_names->taken.reserve(n);
    for (uint32_t k = display.explicit_names.begin;
         k < display.explicit_names.end; ++k) {
      Slice name = records.slice(records.names[k]);
      if (name.starts_with("r#")) name = name.substr(2);
      explicit_names->taken.insert(name, 0);
      explicit_names->names.insert(name, 0);
    }
  }
  // Local name -> the added record of its argument, or kCaptured for a
  // name left to the compiler's capture (whose argument is the name).
  constexpr uint32_t kCaptured = NameMap::kAbsent - 1;
  NameMap added(&arena);
  size_t next_fallback = 0;

  // Member index: names map to positions; unnamed members are 0..n-1. A
  // holder of a few fields is searched in order, comparing an identifier's
  // text only when its length matches; more fields are indexed at the
  // first placeholder that is a name. Either way the first field of a
  // name is the one found.
  constexpr uint32_t kSearched = 8;
  NameMap* by_name = nullptr;  // made, in the arena, at its first use
  const bool unnamed = count > 0 && !fields[0].member.named;

  // The text is read through `at`, up to `end`.
  const char* at = value.data();
  const char* const end = at + value.size();
  // The rewritten text, made only once a placeholder's argument name
  // differs from what the text spells there (see Rewritten).
  Rewritten out{nullptr, at};
  // The added records' names that are made up here rather than pieces of
  // the format text: they go to the pool after the loop, while nothing
  // reads the text there any more. Made only when needed; until then a
  // record's name is {kNone, index into made_up}.
  MadeUpList made_up;
  made_up.count = 0;
  made_up.more = nullptr;
  bool trailing_comma = display.trailing_comma;
  bool uses_as_display = false;
  // What this display adds, appended to the records and dropped again when
  // the text cannot be read.
  const uint32_t added_begin = static_cast<uint32_t>(records.added.size());
  // The bounds are collected in the records' own array and sorted there at
  // the end: inserting into a sorted list one placeholder at a time is
  // quadratic when the text names fields in descending order.
  const uint32_t bounds_begin = static_cast<uint32_t>(records.bounds.size());

  for (;;) {
    const char* const brace =
        static_cast<const char*>(std::memchr(at, '{', static_cast<size_t>(end - at)));
    if (brace == nullptr) break;
    at = brace + 1;
    if (at == end) return keep_as_parsed(records, added_begin, bounds_begin);
    if (*at == '{') {  // `{{`
      ++at;
      continue;
    }
    // The first `}` after the brace: it ends a field's placeholder, and
    // no name runs past it.
    const char* const close =
        static_cast<const char*>(std::memchr(at, '}', static_cast<size_t>(end - at)));

    bool is_field = false;
    uint32_t position = 0;
    // The local name, and the placeholder's name as the text spells it.
    Slice local(nullptr, 0);
    Slice written(nullptr, 0);
    char index_name[1 + 20];  // `_<n>`
    const bool digit = is_digit(*at);
    if (digit) {
      const char* const digits = at;
      uint64_t number = 0;
      for (; at != end && is_digit(*at); ++at) {
        number = 10 * number + static_cast<uint64_t>(*at - '0');
        if (number > UINT32_MAX)  // past u32
          return keep_as_parsed(records, added_begin, bounds_begin);
      }
      if (!unnamed || number >= count) continue;  // stays positional
      written = Slice(digits, static_cast<size_t>(at - digits));
      is_field = true;
      position = static_cast<uint32_t>(number);
      // Looked up as it is; kept in the arena only when it is added.
      index_name[0] = '_';
      local = Slice(index_name, 1 + decimal_digits(number, index_name + 1));
    } else if (starts_ident(at, end)) {
      const char* const name = at;
      at = ident_end(name, end, close != nullptr);
      local = Slice(name, static_cast<size_t>(at - name));
      written = local;
      if (local.size() >= 2 && name[0] == 'r' && name[1] == '#') {
        Slice why(nullptr, 0);
        if (is_bad_raw(local, &why)) {
          *error = error_at(display.literal_span, Text("invalid format placeholder `{") +
                                                      local + "}`: " + Text(why));
          return false;
        }
      }
      uint32_t found = NameMap::kAbsent;  // a tuple's members have no names
      if (!unnamed && count <= kSearched) {
        // A name is compared by its length first, then by its bytes where
        // they lie in the buffer.
        const Token* const tokens = input.tokens.data();
        const size_t n = local.size();
        for (const ast::Field *f = fields, *const last = fields + count; f != last; ++f) {
          if (!f->member.named) continue;
          const Token& t = tokens[f->member.ident];
          if (t.text_len != n) continue;
          if (static_cast<size_t>(t.text_off) + n <= input.text.size()
                  ? std::memcmp(input.text.data() + t.text_off, name, n) == 0
                  : input.text_of(t) == local) {
            found = static_cast<uint32_t>(f - fields);
            break;
          }
        }
      } else if (!unnamed) {
        if (by_name == nullptr) {
          by_name = new (arena.alloc(sizeof(NameMap))) NameMap(&arena);
          by_name->reserve(count);
          for (uint32_t i = 0; i < count; ++i)
            if (fields[i].member.named)
              by_name->insert(input.text_of(fields[i].member.ident), i);
        }
        found = by_name->find(local);
      }
      if (found != NameMap::kAbsent) {
        is_field = true;
        position = found;
      }
    } else {
      continue;  // `{}`, `{:?}`, `{ ...`: left for positional arguments
    }

    if (is_field) {
      if (close == nullptr) return keep_as_parsed(records, added_begin, bounds_begin);
      const Trait t = close == at ? Trait::Display : trait_for(close[-1]);
      records.bounds.push_back(FieldBound{position, t});
    }

    // A name that is an explicit argument is that argument (and stays as
    // written); a local name met before reuses its argument; any other
    // gets a new one.
    if (has_explicit && !digit &&
        explicit_names->names.find(local) != SliceIndex::kAbsent)
      continue;
    const uint32_t seen = added.empty() ? NameMap::kAbsent : added.find(local);
    if (seen != NameMap::kAbsent) {
      // A captured name is its own argument, as the text spells it.
      if (seen != kCaptured) {
        const TextRef prior = records.added[seen].name;
        const Slice arg =
            prior.off != kNone ? records.slice(prior) : made_up[prior.len].arg;
        if (!same_place(written, arg) && written != arg)
          out.replace(arena, value, written, arg);
      }
      continue;
    }
    // Most names begin with none of `r`, `_` and `f` and stand for
    // themselves (see argument_name). Whether the argument is the local
    // name itself is followed along: a piece of the text unless the
    // placeholder is a number; any other argument name is made up here,
    // in memory of its own.
    Slice arg = local;
    bool arg_is_local = true;
    // A number's local name `_<n>` gets the argument name `field__<n>`
    // (see argument_name), which ends with the local name: that need not
    // be kept apart.
    bool prefixed = false;
    const char first = local[0];
    if (digit) {
      arg = keep(arena, "field_", local);
      arg_is_local = false;
      prefixed = true;
    } else if (first == 'r' || first == '_' || first == 'f') {
      arg = argument_name(arena, local);
      arg_is_local = arg.data() == local.data();
    }
    // Distinct local names get distinct argument names, so only an
    // explicit argument (or a fallback name made up because of one) can
    // take a name first: without explicit arguments nothing is tracked.
    if (has_explicit) {
      SliceIndex& taken = explicit_names->taken;
      if (taken.find(arg) != SliceIndex::kAbsent) {
        arg = fallback_name(arena, taken, &next_fallback);
        arg_is_local = false;
        prefixed = false;
      }
      taken.insert(arg, 0);
    }
    // A number's argument name is never its digits; a made-up name may
    // still spell what the text does.
    if (digit || (!arg_is_local && written != arg)) out.replace(arena, value, written, arg);
    // A plain name that is no field, written as the argument would name
    // it, is left to the compiler's own capture of names in the format
    // string: it then reads the name inside the literal, and points there
    // when the name does not resolve. Keywords (`{self}`) still get an
    // argument, which binds them where the derive declares them.
    if (!is_field && (arg_is_local || arg == local) && !is_keyword(local)) {
      added.add(local, kCaptured);  // `seen` says it is new
      continue;
    }
    if (digit) local = prefixed ? Slice(arg.data() + 6, local.size()) : keep(arena, local);
    const uint32_t record = static_cast<uint32_t>(records.added.size());
    added.add(local, record);
    AddedArg& a = *records.added.extend(1);
    a = kBlankAdded;
    // A name that is a piece of the format text is referred to where it
    // lies in the pool; a made-up one is copied in after the loop.
    if (!digit) {
      a.local = TextRef{value_ref.off + static_cast<uint32_t>(local.data() - value.data()),
                        static_cast<uint32_t>(local.size())};
    }
    if (arg_is_local && !digit) {
      a.name = a.local;
    } else {
      a.name = TextRef{kNone, made_up.count};
      made_up.push(arena, MadeUp{record, digit, prefixed, arg, local});
    }
    a.comma = !trailing_comma;
    // A field printed by `{name}` is `(*local).as_display()`: called on
    // the field itself, not on its binding (a reference), so that a field
    // that is not Display is reported by its own type.
    a.as_display = is_field && close == at;
    // A named field's binding is the field's own identifier, so the value
    // resolves as that identifier does; it is only located at the literal.
    if (is_field && fields[position].member.named) {
      a.resolve = input[fields[position].member.ident].span;
    }
    if (a.as_display) uses_as_display = true;
    trailing_comma = false;
  }
  // Compared before the pool grows, which moves the text `value` reads.
  bool changed = false;
  Slice text = value;
  if (out.text != nullptr) {
    out.text->append(out.copied, static_cast<size_t>(end - out.copied));
    text = Slice(out.text->data(), out.text->size());
    changed = text != value;
  }
  // The made-up names go to the pool now, in the order of their records,
  // each record's argument name before its local name.
  if (made_up.count != 0) {
    for (uint32_t k = 0; k < made_up.count; ++k) {
      const MadeUp& n = made_up[k];
      AddedArg& a = records.added[n.record];
      a.name = records.add(n.arg);
      if (n.in_name) {
        a.local = TextRef{a.name.off + 6, a.name.len - 6};
      } else if (n.local_too) {
        a.local = records.add(n.local);
      }
    }
  }

  // An unchanged text keeps the literal as written (and printed as the
  // input's own token); a changed one becomes an ordinary string literal.
  if (changed) {
    if (quotes_as_is(text)) {
      // The text between the quotes is the format text too.
      const uint32_t off = static_cast<uint32_t>(records.text.size());
      const uint32_t len = static_cast<uint32_t>(text.size());
      char* const p = records.text.extend(len + 2);
      p[0] = '"';
      std::memcpy(p + 1, text.data(), len);
      p[len + 1] = '"';
      display.literal_text = TextRef{off, len + 2};
      display.literal_value = TextRef{off + 1, len};
    } else {
      display.literal_text = records.add(syntax::quote_string(text));
      display.literal_value = records.add(text);
    }
    display.literal_index = kNone;
  }
  display.added = IndexRange{added_begin, static_cast<uint32_t>(records.added.size())};
  display.uses_as_display = uses_as_display;
  // Sorted, then each bound once. Most texts name their fields in order,
  // and then the sort is skipped.
  const uint32_t bound_count = static_cast<uint32_t>(records.bounds.size()) - bounds_begin;
  uint32_t kept = bound_count;
  if (bound_count > 1) {
    FieldBound* const bounds = records.bounds.data() + bounds_begin;
    for (uint32_t i = 1; i < bound_count; ++i) {
      if (bounds[i] < bounds[i - 1]) {
        sort_values(bounds, bounds + bound_count);
        break;
      }
    }
    kept = 1;
    for (uint32_t i = 1; i < bound_count; ++i) {
      const FieldBound& prior = bounds[kept - 1];
      if (prior.first != bounds[i].first || prior.second != bounds[i].second)
        bounds[kept++] = bounds[i];
    }
    records.bounds.shrink(bounds_begin + kept);
  }
  display.bounds = IndexRange{bounds_begin, bounds_begin + kept};
  return true;
}

}  // namespace

}  // namespace kestrix
