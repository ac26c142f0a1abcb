// Text that strangers wrote - torrent names, links, whatever another process stored - made safe to show. Pure
// functions.
#pragma once

#include <string>
#include <string_view>

namespace tqctl {

// What the reader of the output understands beyond ASCII.
enum class Charset { ascii, utf8 };

// The text with everything written out as an escape that could steer a terminal, break a line or a column, or turn the
// direction of what follows: control characters, line and paragraph separators, bidirectional marks, bytes that are
// not valid UTF-8, and (for Charset::ascii) everything beyond ASCII. A byte becomes \xHH, a character \uHHHH
// (\UHHHHHHHH where four digits are too few); line end, TAB and carriage return are \n, \t, \r; a backslash is doubled,
// so that no two texts come out the same.
std::string escaped(std::string_view text, Charset charset);

bool is_utf8(std::string_view text);

// An address with ******** for the password in "scheme://user:password@host", if there is one.
std::string without_password(std::string_view address);

// The bits of a file's or a queue's mode, in four digits.
std::string octal(unsigned mode);

} // namespace tqctl
