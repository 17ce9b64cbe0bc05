#pragma once
// printf-style formatting with the platform's specifiers over Values: %@ for any value,
// the C integer, floating and character conversions with flags, width, precision and
// length modifiers, %% and positional arguments (%2$@). A specifier without an argument
// prints nothing and is logged; formatting never fails.
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Value.h"

namespace foundation {

// %@: strings as they are, numbers as their stringValue, other values as their description
// ("(null)" for a null value). %s and %S take strings like %@; %d, %i, %u, %x, %X, %o, %c
// and %C take integerValue; %f, %e, %g, %a take doubleValue. Integers are 32 bits wide
// unless a length modifier (l, ll, q, z, t, j) widens them, as in C.
std::string stringWithFormat(std::string_view format, const std::vector<Value>& args);

}  // namespace foundation
