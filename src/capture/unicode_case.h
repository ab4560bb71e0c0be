#pragma once
// Upper and lower case of one character beyond ASCII, the same whatever the
// process locale: the C library's UTF-8 locale where there is one, the
// system's invariant case table on Windows (whose C library has no UTF-8
// locale). The character itself when it has no other case.
namespace kavelo {

char32_t unicode_case(char32_t code_point, bool upper);

}  // namespace kavelo
