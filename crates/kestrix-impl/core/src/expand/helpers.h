// Token builders shared by struct and enum expansion.
#pragma once


#include "ast.h"
#include "attr.h"
#include "generics.h"
#include "syntax/builder.h"

namespace kestrix {

// Impl generics, type generics and the declared where clause.
void print_impl_generics(Builder& b, const TokenBuffer& buf,
                         const syntax::Generics& g);
void print_type_generics(Builder& b, const TokenBuffer& buf,
                         const syntax::Generics& g);
void print_where_clause(Builder& b, const TokenBuffer& buf,
                        const syntax::Generics& g);

// Prints a member: a named member as its identifier, an unnamed one as an
// unsuffixed integer at its span.
void print_member(Builder& b, const TokenBuffer& buf, const ast::Member& m);

void fields_pat(Builder& b, const TokenBuffer& buf,
                const Vec<ast::Field>& fields);
void use_as_display(Builder& b, bool flag);

// Whether attributes hold `#[deprecated]`.
bool is_deprecated(const TokenBuffer& buf,
                   syntax::View<syntax::Attribute> attrs);
// Whether the declaration (when there is one) is deprecated.
bool type_deprecated(const TokenBuffer& buf, const syntax::Tree* decl);
// Whether some field of the declaration (when there is one) is deprecated.
bool any_deprecated(const TokenBuffer& buf, const syntax::Tree* decl,
                    const Vec<ast::Field>& fields);
// Where an error about a field's type is best shown, for the `T` of an
// `Option<T>` or else the type itself: the last segment's name of a path
// type, else the type's first token; the call site without a type.
SpanId unoptional_type_span(const TokenBuffer& buf, syntax::TypeRef ty);
// The attributes and keyword that open every emitted implementation;
// `deprecated` allows the lint where the type itself is deprecated, since
// the implementation names it.
void impl_prefix(Builder& b, bool deprecated);
// `impl<…> ::core::fmt::Display for Type<…> where …`, up to the body.
void display_impl_header(Builder& b, const TokenBuffer& buf, bool deprecated,
                         uint32_t type_ident, const syntax::Generics& g,
                         const InferredBounds& bounds);
void from_initializer(Builder& b, const TokenBuffer& buf,
                      const ast::Field& from, const ast::Field* backtrace);
// The `T` of an `Option<T>`; empty for any other type.
syntax::TypeRef type_parameter_of_option(const TokenBuffer& buf,
                                         syntax::TypeRef ty);
bool type_is_option(const TokenBuffer& buf, syntax::TypeRef ty);
void unoptional_type(Builder& b, const TokenBuffer& buf, syntax::TypeRef ty);
void spanned_error_trait(Builder& b, const TokenBuffer& buf,
                         const syntax::DeriveInput& d);

// Small token sequences handed to InferredBounds::insert.
TokenBuffer rust_tokens(const Template& text);
TokenBuffer type_tokens(const TokenBuffer& buf, syntax::TypeRef ty);
TokenBuffer trait_tokens(Trait t);

// Inserts "Self: Debug" and "Self: Display" when the declaration has a type
// parameter (lifetimes and consts do not count).
void insert_self_bounds(InferredBounds& bounds, const syntax::Generics& g);
// Inserts, for each (position, trait) pair whose field's type mentions a
// type parameter, that field's type with the trait as its bound.
void insert_display_bounds(InferredBounds& bounds, const TokenBuffer& buf,
                           const FieldBounds& implied,
                           const Vec<ast::Field>& fields);

// The Error implementation around `methods`: the error trait path spanned
// at the declaration head, and the where clause of `bounds` after the Self
// bounds have been added to them.
void error_impl(Builder& b, const TokenBuffer& buf,
                const syntax::Tree* decl, bool deprecated,
                uint32_t type_ident,
                const syntax::Generics& g, InferredBounds& bounds,
                const Builder& methods);

// The `From` implementation of a struct (variant == kNone) or of one enum
// variant: converts from the from field's type (without an `Option`) and
// captures a backtrace into `backtrace` when given. The where clause is
// the declared one.
void from_impl(Builder& b, const TokenBuffer& buf, const syntax::Generics& g,
               uint32_t type_ident, bool deprecated, uint32_t variant_ident,
               const ast::Field& from, const ast::Field* backtrace);

}  // namespace kestrix
