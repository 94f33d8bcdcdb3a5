// The modified UTF-8 of the Java Native Interface: UTF-8 in which the zero character takes
// two bytes (C0 80) and characters beyond U+FFFF travel as two encoded UTF-16 surrogates
// of three bytes each. No Windows header: portable code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vornik {

std::string ToModifiedUtf8(std::u16string_view text);

// The UTF-16 text of well-formed modified UTF-8; nothing for anything else (raw zero bytes,
// four-byte forms, stray continuation bytes, cut sequences).
std::optional<std::u16string> FromModifiedUtf8(std::string_view bytes);

inline bool IsModifiedUtf8(std::string_view bytes) { return FromModifiedUtf8(bytes).has_value(); }

}  // namespace vornik
