// Token builders shared by struct and enum expansion.
#pragma once

#include <vector>  // std::vector

#include "ast.h"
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
                const std::vector<ast::Field>& fields);
void use_as_display(Builder& b, bool flag);
void from_initializer(Builder& b, const TokenBuffer& buf,
                      const ast::Field& from, const ast::Field* backtrace);
const syntax::Type* type_parameter_of_option(const TokenBuffer& buf,
                                             const syntax::Type& ty);
bool type_is_option(const TokenBuffer& buf, const syntax::Type& ty);
void unoptional_type(Builder& b, const TokenBuffer& buf,
                     const syntax::Type& ty);
void spanned_error_trait(Builder& b, const TokenBuffer& buf,
                         const syntax::DeriveInput& d);

}  // namespace kestrix
