// A file name, or anything else a user gave, as every message prints it: a
// name is bytes, and a byte that a terminal takes for a command (ESC, BEL, a
// C1 control) must never reach it from a message.
#pragma once

#include <string>
#include <string_view>

namespace tomeloom {

// The name with what a terminal would act on written as escapes, in the form
// of GNU's escape quoting style, which is also the inside of a shell's
// $'...': each byte of a control character (C0, DEL, C1 as its UTF-8 or as
// a byte), of a bidirectional control and of what is not valid UTF-8 becomes
// \a \b \t \n \v \f \r or \ooo (ESC is \033, a stray 0xFF \377), and a
// backslash becomes \\ so that no name can pass for an escaped one. Blanks,
// quotes and every other printable character, ASCII or not, stay as they are,
// so a plain name prints unchanged.
std::string EscapedName(std::string_view name);

}  // namespace tomeloom
