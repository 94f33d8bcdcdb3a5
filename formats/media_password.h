// The passwords of web media blocks as the payload's web media table carries them: each
// character written as two hexadecimal digits, low digit first, and every character of that
// text XORed with its position (modulo 256). The builder scrambles, the engine descrambles.
#pragma once

#include <optional>
#include <string>

namespace vornik {

// The password of a table entry; characters of an odd tail or pairs that are not
// hexadecimal digits give nothing.
std::string DescrambleMediaPassword(const std::string& scrambled);

// The table entry of a password. Each digit may be written in either letter case; the form
// chosen keeps NUL, CR and LF out of the payload's line. Nothing when no form can (a long
// password whose digits land on those codes).
std::optional<std::string> ScrambleMediaPassword(const std::string& password);

}  // namespace vornik
