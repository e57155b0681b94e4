// The base every unit of the core includes: string slices, an owned text,
// a small growable array, an owning pointer, an optional value and the
// moves they need. It includes only C-level headers: the standard
// containers and their templates were a third of the core's compile time,
// and the core needs only the little they do here.
//
// Growth allocates through ::operator new, so running out of memory throws
// std::bad_alloc, which the C interface catches.
#pragma once

#include <cstddef>  // size_t
#include <cstdint>  // uint32_t, uint64_t
#include <cstring>  // memcmp, memcpy, memchr, strlen
#include <new>      // placement new, ::operator new, std::bad_alloc

// Small accessors are inlined even in an unoptimised build, where a call
// per `size()` or `operator[]` would make a derive several times slower;
// the rarely taken growth paths are kept out of line. Every inlined body
// is compiled again at each call, so what a derive calls a few times only
// (an arena's allocation, a pointer's moves) stays a call.
#if defined(_MSC_VER) && !defined(__clang__)
#define KX_INLINE __forceinline
#define KX_NOINLINE __declspec(noinline)
#else
#define KX_INLINE [[gnu::always_inline]] inline
#define KX_NOINLINE [[gnu::noinline]]
#endif

namespace kestrix {

template <class T> struct RemoveRef { using type = T; };
template <class T> struct RemoveRef<T&> { using type = T; };
template <class T> struct RemoveRef<T&&> { using type = T; };

template <class T>
KX_INLINE constexpr typename RemoveRef<T>::type&& move(T&& t) noexcept {
  return static_cast<typename RemoveRef<T>::type&&>(t);
}
template <class T>
KX_INLINE constexpr T&& forward(typename RemoveRef<T>::type& t) noexcept {
  return static_cast<T&&>(t);
}
template <class T>
void swap_values(T& a, T& b) {
  T t = kestrix::move(a);
  a = kestrix::move(b);
  b = kestrix::move(t);
}

template <class A, class B> struct IsSame { static constexpr bool value = false; };
template <class A> struct IsSame<A, A> { static constexpr bool value = true; };

class Slice;
class Text;
class Arena;
// A string type of the tools and tests (std::string, std::string_view):
// built from a pointer and a length.
template <class S>
concept ForeignString = !IsSame<S, Slice>::value && !IsSame<S, Text>::value &&
                        requires { S(static_cast<const char*>(nullptr), size_t{0}); };

// A read-only run of bytes that someone else owns; compares and orders by
// bytes, like the text it stands for.
class Slice {
 public:
  static constexpr size_t npos = static_cast<size_t>(-1);

  KX_INLINE constexpr Slice() {}
  KX_INLINE constexpr Slice(const char* s) : p_(s), n_(__builtin_strlen(s)) {}  // NOLINT: implicit
  KX_INLINE constexpr Slice(const char* s, size_t n) : p_(s), n_(n) {}
  // Any string type of the tools and tests (data() and size()).
  template <class S>
    requires requires(const S& s) {
      static_cast<const char*>(s.data());
      s.size();
    }
  KX_INLINE Slice(const S& s) : p_(s.data()), n_(s.size()) {}  // NOLINT: implicit

  template <ForeignString S>
  operator S() const {  // NOLINT: implicit
    return S(p_, n_);
  }

  KX_INLINE constexpr const char* data() const { return p_; }
  KX_INLINE constexpr size_t size() const { return n_; }
  KX_INLINE constexpr size_t length() const { return n_; }
  KX_INLINE constexpr bool empty() const { return n_ == 0; }
  KX_INLINE constexpr char operator[](size_t i) const { return p_[i]; }
  KX_INLINE constexpr char front() const { return p_[0]; }
  KX_INLINE constexpr char back() const { return p_[n_ - 1]; }
  KX_INLINE constexpr const char* begin() const { return p_; }
  KX_INLINE constexpr const char* end() const { return p_ + n_; }

  constexpr Slice substr(size_t pos, size_t count = npos) const {
    if (pos > n_) pos = n_;
    if (count > n_ - pos) count = n_ - pos;
    return Slice(p_ + pos, count);
  }
  KX_INLINE constexpr void remove_prefix(size_t k) { p_ += k; n_ -= k; }
  KX_INLINE constexpr void remove_suffix(size_t k) { n_ -= k; }
  bool starts_with(Slice s) const {
    return s.n_ <= n_ && (s.n_ == 0 || std::memcmp(p_, s.p_, s.n_) == 0);
  }
  KX_INLINE bool starts_with(char c) const { return n_ > 0 && p_[0] == c; }
  bool ends_with(Slice s) const {
    return s.n_ <= n_ && (s.n_ == 0 || std::memcmp(p_ + n_ - s.n_, s.p_, s.n_) == 0);
  }
  KX_INLINE bool ends_with(char c) const { return n_ > 0 && p_[n_ - 1] == c; }
  // One library call rather than a loop over the bytes, which -O0 runs
  // byte by byte.
  KX_INLINE size_t find(char c, size_t from = 0) const {
    if (from >= n_) return npos;
    const void* at = std::memchr(p_ + from, c, n_ - from);
    return at != nullptr ? static_cast<size_t>(static_cast<const char*>(at) - p_) : npos;
  }
  size_t find(Slice s, size_t from = 0) const {
    if (s.n_ > n_) return npos;
    for (size_t i = from; i + s.n_ <= n_; ++i)
      if (s.n_ == 0 || std::memcmp(p_ + i, s.p_, s.n_) == 0) return i;
    return npos;
  }
  // Negative, zero or positive as this orders before, with or after `s`.
  constexpr int compare(Slice s) const {
    size_t k = n_ < s.n_ ? n_ : s.n_;
    int c = k == 0 ? 0 : __builtin_memcmp(p_, s.p_, k);
    if (c != 0) return c;
    return n_ < s.n_ ? -1 : (n_ > s.n_ ? 1 : 0);
  }

 private:
  friend constexpr bool operator==(Slice a, Slice b);

  const char* p_ = "";
  size_t n_ = 0;
};

// Reads the fields themselves: an unoptimised build would make a call of
// each accessor.
constexpr bool operator==(Slice a, Slice b) {
  return a.n_ == b.n_ && (a.n_ == 0 || __builtin_memcmp(a.p_, b.p_, a.n_) == 0);
}
constexpr bool operator<(Slice a, Slice b) { return a.compare(b) < 0; }

// A growable run of bytes, always followed by a NUL so `c_str()` needs no
// copy. Its bytes are its own on the heap, or (after `assign_in`) a copy in
// an arena that it does not own: such a text has no capacity past its
// bytes (cap_ == 0 says so), and the first growth moves it to the heap.
class Text {
 public:
  Text() = default;
  Text(Slice s) { append(s); }                              // NOLINT: implicit
  Text(const char* s) { append(Slice(s)); }                 // NOLINT: implicit
  Text(const char* s, size_t n) { append(Slice(s, n)); }
  Text(const Text& o) { append(Slice(o)); }
  Text(Text&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  Text& operator=(const Text& o) {
    if (this != &o) {
      n_ = 0;
      append(Slice(o));
    }
    return *this;
  }
  Text& operator=(Text&& o) noexcept {
    if (this != &o) {
      if (cap_ != 0) ::operator delete(p_);
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  // Only heap bytes are given back (an empty text has none).
  ~Text() {
    if (cap_ != 0) ::operator delete(p_);
  }

  KX_INLINE operator Slice() const {  // NOLINT: implicit
    return Slice(p_ != nullptr ? p_ : "", n_);
  }
  template <ForeignString S>
  operator S() const {  // NOLINT: implicit
    return S(data(), n_);
  }
  KX_INLINE const char* data() const { return p_ != nullptr ? p_ : ""; }
  KX_INLINE char* data() { return p_; }
  KX_INLINE const char* c_str() const { return data(); }
  KX_INLINE size_t size() const { return n_; }
  KX_INLINE size_t length() const { return n_; }
  KX_INLINE bool empty() const { return n_ == 0; }
  KX_INLINE char operator[](size_t i) const { return p_[i]; }
  KX_INLINE char& operator[](size_t i) { return p_[i]; }
  KX_INLINE char back() const { return p_[n_ - 1]; }
  KX_INLINE const char* begin() const { return data(); }
  KX_INLINE const char* end() const { return data() + n_; }
  Slice substr(size_t pos, size_t count = Slice::npos) const {
    return Slice(*this).substr(pos, count);
  }
  KX_INLINE size_t find(char c, size_t from = 0) const { return Slice(*this).find(c, from); }
  KX_INLINE size_t find(Slice s, size_t from = 0) const { return Slice(*this).find(s, from); }
  KX_INLINE bool starts_with(Slice s) const { return Slice(*this).starts_with(s); }
  KX_INLINE bool ends_with(Slice s) const { return Slice(*this).ends_with(s); }

  void reserve(size_t cap) {
    if (cap + 1 <= cap_) return;
    if (cap < n_) cap = n_;  // bytes in an arena, moving to the heap
    char* q = static_cast<char*>(::operator new(cap + 1));
    if (n_ > 0) std::memcpy(q, p_, n_);
    q[n_] = '\0';
    if (cap_ != 0) ::operator delete(p_);
    p_ = q;
    cap_ = cap + 1;
  }
  void clear() {
    n_ = 0;
    if (p_ != nullptr) p_[0] = '\0';
  }
  void pop_back() { p_[--n_] = '\0'; }
  // The bytes of `s`, copied into `arena` when there is one, followed by a
  // NUL: no heap allocation for a text that does not grow. (Defined with
  // the C interface, which reads the host's text so.)
  void assign_in(Arena* arena, Slice s);
  Text& append(Slice s) {
    // The bytes and a NUL must fit in cap_; a text in an arena (cap_ == 0)
    // always grows.
    if (n_ + s.size() >= cap_) {
      if (s.size() == 0 && p_ == nullptr) return *this;
      return append_growing(s);
    }
    if (s.size() > 0) std::memmove(p_ + n_, s.data(), s.size());
    n_ += s.size();
    p_[n_] = '\0';
    return *this;
  }
  KX_INLINE Text& append(const char* s, size_t n) { return append(Slice(s, n)); }
  Text& append(size_t count, char c) {
    make_room(count);
    for (size_t i = 0; i < count; ++i) p_[n_++] = c;
    p_[n_] = '\0';
    return *this;
  }
  void push_back(char c) { append(1, c); }
  KX_INLINE Text& operator+=(Slice s) { return append(s); }
  KX_INLINE Text& operator+=(const char* s) { return append(Slice(s)); }
  KX_INLINE Text& operator+=(const Text& s) { return append(Slice(s)); }
  KX_INLINE Text& operator+=(char c) { return append(1, c); }
  void assign(const char* s, size_t n) { assign(Slice(s, n)); }
  void assign(Slice s) {
    n_ = 0;
    append(s);
  }

 private:
  // Appends into a new, larger buffer; `s` may point into the old one.
  KX_NOINLINE Text& append_growing(Slice s) {
    size_t want = 2 * cap_;
    if (want < n_ + s.size()) want = n_ + s.size();
    if (want < 63) want = 63;
    char* q = static_cast<char*>(::operator new(want + 1));
    if (n_ > 0) std::memcpy(q, p_, n_);
    if (s.size() > 0) std::memcpy(q + n_, s.data(), s.size());
    if (cap_ != 0) ::operator delete(p_);
    p_ = q;
    cap_ = want + 1;
    n_ += s.size();
    p_[n_] = '\0';
    return *this;
  }
  void make_room(size_t extra) {
    if (n_ + extra + 1 <= cap_) return;
    size_t want = 2 * cap_;
    if (want < n_ + extra) want = n_ + extra;
    if (want < 63) want = 63;
    reserve(want);
  }

  // The token buffer reads a token's text from the fields themselves.
  friend class TokenBuffer;

  char* p_ = nullptr;
  size_t n_ = 0;
  size_t cap_ = 0;
};

inline Text operator+(Slice a, Slice b) {
  Text t;
  t.reserve(a.size() + b.size());
  t.append(a);
  t.append(b);
  return t;
}
inline Text operator+(Text&& a, Slice b) {
  a.append(b);
  return kestrix::move(a);
}
inline Text operator+(const Text& a, Slice b) { return Slice(a) + b; }
inline Text operator+(const char* a, const Text& b) { return Slice(a) + Slice(b); }
inline Text operator+(Text&& a, const char* b) { return kestrix::move(a) + Slice(b); }
inline Text operator+(const Text& a, const char* b) { return Slice(a) + Slice(b); }
inline Text operator+(Text&& a, const Text& b) { return kestrix::move(a) + Slice(b); }
inline Text operator+(const Text& a, const Text& b) { return Slice(a) + Slice(b); }
inline Text operator+(Text&& a, char c) {
  a.push_back(c);
  return kestrix::move(a);
}
inline Text operator+(const Text& a, char c) {
  Text t = a;
  t.push_back(c);
  return t;
}

// Writes the decimal digits of `v` to `out` (room for 20) and returns
// their count.
inline size_t decimal_digits(uint64_t v, char* out) {
  if (v < 10) {  // most are tuple indices
    out[0] = static_cast<char>('0' + v);
    return 1;
  }
  char digits[20];
  size_t n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  for (size_t i = 0; i < n; ++i) out[i] = digits[n - 1 - i];
  return n;
}

// The decimal digits of `v`.
inline Text decimal(uint64_t v) {
  char digits[20];
  return Text(digits, decimal_digits(v, digits));
}

// A growable array of T, the small part of std::vector the core uses.
// Elements move when it grows.
template <class T>
class Vec {
 public:
  Vec() = default;
  Vec(const Vec& o) {
    reserve(o.n_);
    if constexpr (kTrivial) {
      if (o.n_ > 0) std::memcpy(static_cast<void*>(p_), o.p_, o.n_ * sizeof(T));
    } else {
      for (uint32_t i = 0; i < o.n_; ++i) new (p_ + i) T(o.p_[i]);
    }
    n_ = o.n_;
  }
  Vec(Vec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  template <class It>
  Vec(It first, It last) {
    for (; first != last; ++first) push_back(*first);
  }
  Vec& operator=(const Vec& o) {
    if (this != &o) {
      Vec copy(o);
      *this = kestrix::move(copy);
    }
    return *this;
  }
  Vec& operator=(Vec&& o) noexcept {
    if (this != &o) {
      release();
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  ~Vec() { release(); }

  KX_INLINE size_t size() const { return n_; }
  KX_INLINE bool empty() const { return n_ == 0; }
  KX_INLINE size_t capacity() const { return cap_; }
  KX_INLINE T* data() { return p_; }
  KX_INLINE const T* data() const { return p_; }
  KX_INLINE T& operator[](size_t i) { return p_[i]; }
  KX_INLINE const T& operator[](size_t i) const { return p_[i]; }
  KX_INLINE T& at(size_t i) { return p_[i]; }  // unchecked, like operator[]
  KX_INLINE const T& at(size_t i) const { return p_[i]; }
  KX_INLINE T& front() { return p_[0]; }
  KX_INLINE const T& front() const { return p_[0]; }
  KX_INLINE T& back() { return p_[n_ - 1]; }
  KX_INLINE const T& back() const { return p_[n_ - 1]; }
  KX_INLINE T* begin() { return p_; }
  KX_INLINE T* end() { return p_ + n_; }
  KX_INLINE const T* begin() const { return p_; }
  KX_INLINE const T* end() const { return p_ + n_; }

  void reserve(size_t cap) {
    if (cap <= cap_) return;
    T* q = static_cast<T*>(::operator new(cap * sizeof(T)));
    if constexpr (kTrivial) {
      if (n_ > 0) std::memcpy(static_cast<void*>(q), p_, n_ * sizeof(T));
    } else {
      for (uint32_t i = 0; i < n_; ++i) {
        new (q + i) T(kestrix::move(p_[i]));
        p_[i].~T();
      }
    }
    ::operator delete(p_);
    p_ = q;
    cap_ = static_cast<uint32_t>(cap);
  }
  KX_INLINE void push_back(const T& v) {
    if constexpr (kTrivial) {
      if (n_ == cap_) {
        T copy = v;  // `v` may live in this array
        grow();
        p_[n_++] = copy;
      } else {
        p_[n_++] = v;
      }
      return;
    }
    if (n_ == cap_) {
      T copy(v);  // `v` may live in this array
      grow();
      new (p_ + n_) T(kestrix::move(copy));
    } else {
      new (p_ + n_) T(v);
    }
    ++n_;
  }
  void push_back(T&& v) {
    if (n_ == cap_) {
      T moved(kestrix::move(v));
      grow();
      new (p_ + n_) T(kestrix::move(moved));
    } else {
      new (p_ + n_) T(kestrix::move(v));
    }
    ++n_;
  }
  template <class... A>
  T& emplace_back(A&&... args) {
    if (n_ == cap_) grow();
    new (p_ + n_) T(kestrix::forward<A>(args)...);
    return p_[n_++];
  }
  void pop_back() { p_[--n_].~T(); }
  void clear() {
    if constexpr (!kTrivial) {
      for (uint32_t i = 0; i < n_; ++i) p_[i].~T();
    }
    n_ = 0;
  }
  void resize(size_t n) {
    if (n < n_) {
      for (size_t i = n; i < n_; ++i) p_[i].~T();
    } else {
      reserve(n);
      for (size_t i = n_; i < n; ++i) new (p_ + i) T();
    }
    n_ = static_cast<uint32_t>(n);
  }
  // Removes [first, last), moving the rest down.
  void erase(T* first, T* last) {
    T* e = end();
    T* to = first;
    for (T* from = last; from != e; ++from, ++to) *to = kestrix::move(*from);
    while (n_ > static_cast<uint32_t>(to - p_)) pop_back();
  }
  // Inserts `v` before `at`.
  void insert(T* at, T v) {
    size_t i = static_cast<size_t>(at - p_);
    push_back(kestrix::move(v));
    for (size_t k = n_ - 1; k > i; --k) swap_values(p_[k], p_[k - 1]);
  }

 private:
  // Plain records (tokens, ranges, indices) move as bytes.
  static constexpr bool kTrivial = __is_trivially_copyable(T);

  KX_NOINLINE void grow() { reserve(cap_ < 8 ? 8 : 2 * static_cast<size_t>(cap_)); }
  void release() {
    clear();
    ::operator delete(p_);
    p_ = nullptr;
    cap_ = 0;
  }

  T* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ = 0;
};

// A bump allocator for the records of one call: memory comes in chunks
// (each at least twice the one before), is handed out in order and is
// given back all at once when the arena goes. Nothing in it is destroyed
// one by one, so it holds plain records only.
class Arena {
 public:
  // `first` is the size of the first chunk, taken when memory is first
  // asked for; a caller that knows its need sizes it so one chunk serves.
  explicit Arena(size_t first = 4096) : next_size_(first < 64 ? 64 : first) {}
  // An arena whose first chunk of `first` bytes is taken at once, in the
  // same allocation as the arena itself: one allocation less for a caller
  // that knows its need. Given back by `delete`, as any arena.
  // (Defined with the C interface, which makes the call's arena.)
  static Arena* with_first_chunk(size_t first);
  // The arena's own allocation, with the first chunk where it holds one;
  // the chunks taken after are given back by the destructor.
  static void operator delete(void* p) { ::operator delete(p); }
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena() {
    while (chunks_ != nullptr) {
      Chunk* c = chunks_;
      chunks_ = c->prev;
      ::operator delete(c);
    }
  }

  // `n` bytes aligned for any record; throws std::bad_alloc as new does.
  void* alloc(size_t n) {
    n = (n + kAlign - 1) & ~(kAlign - 1);
    if (n > static_cast<size_t>(end_ - at_)) new_chunk(n);
    void* p = at_;
    at_ += n;
    return p;
  }
  // Grows the most recent allocation `p` of `old` bytes to `n` bytes in
  // place when it ends where the free room starts and the room suffices.
  bool extend(void* p, size_t old, size_t n) {
    old = (old + kAlign - 1) & ~(kAlign - 1);
    n = (n + kAlign - 1) & ~(kAlign - 1);
    if (static_cast<char*>(p) + old != at_ || n - old > static_cast<size_t>(end_ - at_)) {
      return false;
    }
    at_ += n - old;
    return true;
  }
  // The chunks taken so far (for the allocation counts of the benchmarks
  // and tests).
  uint32_t chunks() const { return count_; }

 private:
  static constexpr size_t kAlign = alignof(std::max_align_t);
  struct alignas(std::max_align_t) Chunk {
    Chunk* prev;
  };

  KX_NOINLINE void new_chunk(size_t n) {
    size_t size = next_size_;
    if (size < n) size = n;
    Chunk* c = static_cast<Chunk*>(::operator new(sizeof(Chunk) + size));
    c->prev = chunks_;
    chunks_ = c;
    ++count_;
    at_ = reinterpret_cast<char*>(c + 1);
    end_ = at_ + size;
    next_size_ = 2 * size;
  }

  Chunk* chunks_ = nullptr;
  char* at_ = nullptr;
  char* end_ = nullptr;
  size_t next_size_;
  uint32_t count_ = 0;
};

// A growable array of plain records that takes its memory from an arena
// when it is given one (then growth leaves the old room to the arena, or
// extends it in place when it is the arena's latest), or from the heap
// otherwise. Elements are bytes: T must be trivially copyable.
template <class T>
class ArenaVec {
  static_assert(__is_trivially_copyable(T), "ArenaVec holds plain records");

 public:
  // Made from an arena, move-constructed and dropped inline: the model and
  // the trees hold many of them, and an unoptimised build would call out
  // for each.
  ArenaVec() = default;
  KX_INLINE explicit ArenaVec(Arena* arena) : arena_(arena) {}
  ArenaVec(const ArenaVec&) = delete;
  ArenaVec& operator=(const ArenaVec&) = delete;
  KX_INLINE ArenaVec(ArenaVec&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_), arena_(o.arena_) {
    o.p_ = nullptr;
    o.n_ = o.cap_ = 0;
  }
  ArenaVec& operator=(ArenaVec&& o) noexcept {
    if (this != &o) {
      if (arena_ == nullptr && p_ != nullptr) ::operator delete(p_);
      p_ = o.p_;
      n_ = o.n_;
      cap_ = o.cap_;
      arena_ = o.arena_;
      o.p_ = nullptr;
      o.n_ = o.cap_ = 0;
    }
    return *this;
  }
  // Arena memory goes with the arena; only heap memory is given back.
  KX_INLINE ~ArenaVec() {
    if (arena_ == nullptr && p_ != nullptr) ::operator delete(p_);
  }

  KX_INLINE size_t size() const { return n_; }
  KX_INLINE bool empty() const { return n_ == 0; }
  KX_INLINE size_t capacity() const { return cap_; }
  // Where the elements live: an arena, or null for the heap.
  KX_INLINE Arena* arena() const { return arena_; }
  KX_INLINE T* data() { return p_; }
  KX_INLINE const T* data() const { return p_; }
  KX_INLINE T& operator[](size_t i) { return p_[i]; }
  KX_INLINE const T& operator[](size_t i) const { return p_[i]; }
  KX_INLINE T& back() { return p_[n_ - 1]; }
  KX_INLINE const T* begin() const { return p_; }
  KX_INLINE const T* end() const { return p_ + n_; }
  KX_INLINE T* begin() { return p_; }
  KX_INLINE T* end() { return p_ + n_; }

  KX_INLINE void reserve(size_t cap) {
    if (cap > cap_) move_to(cap);
  }
  // Room for `extra` more elements, growing geometrically so that many
  // small appends stay linear.
  KX_INLINE void reserve_more(size_t extra) {
    if (n_ + extra > cap_) grow(extra);
  }
  KX_INLINE void push_back(const T& v) {
    if (n_ == cap_) {
      T copy = v;  // `v` may live in this array
      grow(1);
      p_[n_++] = copy;
    } else {
      p_[n_++] = v;
    }
  }
  // Appends `n` elements from `v`, which must not point into this array.
  // (These two test for room themselves rather than through reserve_more:
  // each inlined call an unoptimised build makes costs its arguments'
  // copies, and the builder calls them for nearly every record.)
  KX_INLINE void append(const T* v, size_t n) {
    if (n_ + n > cap_) grow(n);
    if (n > 0) std::memcpy(static_cast<void*>(p_ + n_), v, n * sizeof(T));
    n_ += static_cast<uint32_t>(n);
  }
  // Makes this array, which has no room yet, `n` elements in one
  // allocation from `arena` (not null), left for the caller to fill;
  // returns the first. For an array whose size is known before it is
  // filled: no growth and no move.
  T* make_in(Arena* arena, size_t n) {
    arena_ = arena;
    p_ = static_cast<T*>(arena->alloc(n * sizeof(T)));
    n_ = cap_ = static_cast<uint32_t>(n);
    return p_;
  }
  // Adds `n` elements left for the caller to fill; returns the first.
  KX_INLINE T* extend(size_t n) {
    if (n_ + n > cap_) grow(n);
    T* first = p_ + n_;
    n_ += static_cast<uint32_t>(n);
    return first;
  }
  KX_INLINE void pop_back() { --n_; }
  KX_INLINE void clear() { n_ = 0; }
  // Drops the elements from `n` on.
  KX_INLINE void shrink(size_t n) {
    if (n < n_) n_ = static_cast<uint32_t>(n);
  }

 private:
  // The first growth takes 1 KB: the pieces of one derive take turns in
  // one arena, so a small array seldom grows in place and each doubling
  // copies it; arena memory is cheap, the copies are not.
  static constexpr size_t kFirst = 1024 / sizeof(T) > 8 ? 1024 / sizeof(T) : 8;
  KX_NOINLINE void grow(size_t extra) {
    size_t want = 2 * static_cast<size_t>(cap_);
    if (want < n_ + extra) want = n_ + extra;
    if (want < kFirst) want = kFirst;
    move_to(want);
  }
  // Room for `cap` elements, more than there is: in place when the arena
  // can extend the latest allocation, else in new room.
  KX_NOINLINE void move_to(size_t cap) {
    if (arena_ != nullptr) {
      if (p_ == nullptr || !arena_->extend(p_, cap_ * sizeof(T), cap * sizeof(T))) {
        T* q = static_cast<T*>(arena_->alloc(cap * sizeof(T)));
        if (n_ > 0) std::memcpy(static_cast<void*>(q), p_, n_ * sizeof(T));
        p_ = q;
      }
    } else {
      T* q = static_cast<T*>(::operator new(cap * sizeof(T)));
      if (n_ > 0) std::memcpy(static_cast<void*>(q), p_, n_ * sizeof(T));
      ::operator delete(p_);
      p_ = q;
    }
    cap_ = static_cast<uint32_t>(cap);
  }

  // The token buffer's accessors read the records' array directly: an
  // unoptimised build pays for each inlined call.
  friend class TokenBuffer;

  T* p_ = nullptr;
  uint32_t n_ = 0;
  uint32_t cap_ = 0;
  Arena* arena_ = nullptr;
};

// Sorts [first, last) by `<` (heap sort: in place, n log n, no recursion).
template <class T>
void sort_values(T* first, T* last) {
  size_t n = static_cast<size_t>(last - first);
  auto sift = [first](size_t root, size_t end) {
    for (;;) {
      size_t child = 2 * root + 1;
      if (child >= end) return;
      if (child + 1 < end && first[child] < first[child + 1]) ++child;
      if (!(first[root] < first[child])) return;
      swap_values(first[root], first[child]);
      root = child;
    }
  };
  for (size_t i = n / 2; i-- > 0;) sift(i, n);
  for (size_t end = n; end > 1; --end) {
    swap_values(first[0], first[end - 1]);
    sift(0, end - 1);
  }
}

// Whether the sorted array `v` (a Vec or an ArenaVec) holds `x`.
template <class V, class K>
bool sorted_contains(const V& v, const K& x) {
  size_t lo = 0, hi = v.size();
  while (lo < hi) {
    size_t mid = lo + (hi - lo) / 2;
    if (v[mid] < x) {
      lo = mid + 1;
    } else if (x < v[mid]) {
      hi = mid;
    } else {
      return true;
    }
  }
  return false;
}

// The sole owner of one heap object, like std::unique_ptr.
template <class T>
class Own {
 public:
  KX_INLINE Own() {}
  KX_INLINE explicit Own(T* p) : p_(p) {}
  Own(const Own&) = delete;
  Own& operator=(const Own&) = delete;
  Own(Own&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
  Own& operator=(Own&& o) noexcept {
    if (this != &o) {
      delete p_;
      p_ = o.p_;
      o.p_ = nullptr;
    }
    return *this;
  }
  ~Own() { delete p_; }
  KX_INLINE T* get() const { return p_; }
  KX_INLINE T& operator*() const { return *p_; }
  KX_INLINE T* operator->() const { return p_; }
  KX_INLINE explicit operator bool() const { return p_ != nullptr; }
  void reset() {
    delete p_;
    p_ = nullptr;
  }
  KX_INLINE T* release() {
    T* p = p_;
    p_ = nullptr;
    return p;
  }

 private:
  T* p_ = nullptr;
};

template <class T, class... A>
Own<T> make_own(A&&... args) {
  return Own<T>(new T(kestrix::forward<A>(args)...));
}

// Nothing, or one T, like std::optional.
struct NoneTag {};
inline constexpr NoneTag none{};

template <class T>
class Maybe {
 public:
  Maybe() {}
  Maybe(NoneTag) {}  // NOLINT: implicit
  Maybe(const T& v) : has_(true) { new (&v_) T(v); }                  // NOLINT: implicit
  Maybe(T&& v) : has_(true) { new (&v_) T(kestrix::move(v)); }        // NOLINT: implicit
  Maybe(const Maybe& o) : has_(o.has_) {
    if (has_) new (&v_) T(o.v_);
  }
  Maybe(Maybe&& o) noexcept : has_(o.has_) {
    if (has_) new (&v_) T(kestrix::move(o.v_));
  }
  Maybe& operator=(const Maybe& o) {
    if (this != &o) {
      reset();
      if (o.has_) emplace(o.v_);
    }
    return *this;
  }
  Maybe& operator=(Maybe&& o) noexcept {
    if (this != &o) {
      reset();
      if (o.has_) emplace(kestrix::move(o.v_));
    }
    return *this;
  }
  ~Maybe() { reset(); }

  KX_INLINE bool has_value() const { return has_; }
  KX_INLINE explicit operator bool() const { return has_; }
  KX_INLINE T& operator*() { return v_; }
  KX_INLINE const T& operator*() const { return v_; }
  KX_INLINE T* operator->() { return &v_; }
  KX_INLINE const T* operator->() const { return &v_; }
  KX_INLINE T& value() { return v_; }
  KX_INLINE const T& value() const { return v_; }
  KX_INLINE T value_or(T other) const { return has_ ? v_ : other; }
  template <class... A>
  T& emplace(A&&... args) {
    reset();
    new (&v_) T(kestrix::forward<A>(args)...);
    has_ = true;
    return v_;
  }
  void reset() {
    if (has_) v_.~T();
    has_ = false;
  }

 private:
  bool has_ = false;
  union {
    T v_;
  };
};

// A hash index from byte strings to 32-bit values (open addressing). The
// keys are slices: their bytes must outlive the index and stay put. Its
// slots come from `arena` when it is given one.
class SliceIndex {
 public:
  static constexpr uint32_t kAbsent = UINT32_MAX;

  explicit SliceIndex(Arena* arena = nullptr) : slots_(arena), arena_(arena) {}

  uint32_t find(Slice key) const {
    if (slots_.empty()) return kAbsent;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      const Slot& s = slots_[i];
      if (!s.used) return kAbsent;
      if (s.key == key) return s.value;
    }
  }
  // Room for `n` keys at once, so that inserting them never rehashes:
  // growing by doubling from a small table would insert every key of a
  // large index again up to once per doubling.
  void reserve(size_t n) {
    size_t want = 16;
    while (want < 2 * (n + 1)) want *= 2;
    if (want > slots_.size()) grow_to(want);
  }
  // Stores key -> value unless the key is present; false when it was.
  bool insert(Slice key, uint32_t value) {
    if (2 * (count_ + 1) > slots_.size()) rehash();
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (!s.used) {
        s = Slot{key, value, true};
        ++count_;
        return true;
      }
      if (s.key == key) return false;
    }
  }

 private:
  struct Slot {
    Slice key;
    uint32_t value = 0;
    bool used = false;
  };
  static size_t hash(Slice k) {
    uint64_t h = 1469598103934665603ull;
    for (char c : k) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ull;
    return static_cast<size_t>(h ^ (h >> 29));
  }
  void rehash() { grow_to(slots_.empty() ? 16 : 2 * slots_.size()); }
  // Moves the keys into a table of `n` slots, a power of two.
  void grow_to(size_t n) {
    ArenaVec<Slot> old = kestrix::move(slots_);
    slots_ = ArenaVec<Slot>(arena_);
    // All bytes zero is a free slot (a free slot's key is never read).
    std::memset(static_cast<void*>(slots_.extend(n)), 0, n * sizeof(Slot));
    count_ = 0;
    for (const Slot& s : old)
      if (s.used) insert(s.key, s.value);
  }

  ArenaVec<Slot> slots_;
  Arena* arena_;
  size_t count_ = 0;
};

}  // namespace kestrix
