// Keywords of the Rust language: they live in the kind table.
#pragma once

#include "syntax/kinds.h"
