/* kestrix: the C interface of the derive core.
 *
 * The host flattens one declaration into an array of token records and one
 * text buffer, calls kx_derive_error, reads the output records, and frees
 * them with kx_free_output. Span handles are the host's own: the core only
 * copies them, and handle 0 stands for the call site. No C++ exception
 * crosses this interface; any failure comes back as compile-error tokens. */
#ifndef KESTRIX_H_
#define KESTRIX_H_

#include <stddef.h> /* size_t */
#include <stdint.h> /* uint32_t, uint8_t */

#ifdef __cplusplus
extern "C" {
#endif

enum {
  KX_IDENT = 0,   /* text: the identifier, "r#" prefix included */
  KX_PUNCT = 1,   /* ch: the character; spacing: 1 when joint */
  KX_LITERAL = 2, /* text: the literal as written */
  KX_OPEN = 3,    /* delim; span: open delimiter; whole: the group */
  KX_CLOSE = 4    /* delim; span: close delimiter */
};

enum { KX_PAREN = 0, KX_BRACE = 1, KX_BRACKET = 2, KX_NONE = 3 };

typedef struct kx_token {
  uint8_t kind;
  uint8_t delim;   /* KX_OPEN, KX_CLOSE */
  uint8_t spacing; /* KX_PUNCT */
  uint8_t ch;      /* KX_PUNCT */
  uint32_t text_off;
  uint32_t text_len;
  uint32_t span;
  uint32_t whole;  /* KX_OPEN: the span of the whole group */
  uint32_t origin; /* output: index of the input token this copies (a whole
                      group for KX_OPEN), or UINT32_MAX for a new token */
  uint32_t resolve; /* output, new tokens: the span whose hygiene the token
                       takes (where its names resolve), located at `span`
                       (at `whole` for KX_OPEN): 0 for the call site; equal
                       to the location's handle for exactly that span.
                       Ignored on input and for KX_CLOSE. */
} kx_token;

typedef struct kx_output {
  const kx_token* tokens;
  size_t len;
  const char* text;
  size_t text_len;
  void* internal;
} kx_output;

/* Capabilities of the compiler that will compile the emitted code. */
enum {
  /* std::error::Request and Error::provide exist (a nightly compiler). */
  KX_HOST_PROVIDE = 1u << 0
};

/* Derives the error implementations for one declaration. Always fills
 * `out` (with the items, or with one compile error) and returns 0; returns
 * a negative value only when `out` itself is null. `host` is a set of
 * KX_HOST_* bits. */
int kx_derive_error(const kx_token* tokens, size_t len, const char* text,
                    size_t text_len, uint32_t host, kx_output* out);

void kx_free_output(kx_output* out);

#ifdef __cplusplus
}
#endif

#endif /* KESTRIX_H_ */
