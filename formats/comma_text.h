// Comma text: the list-to-text form of records and lists that cross threads and files.
//
// Two rule sets are in use and both are kept exact:
//  - Variables: the variable store's snapshot (SaveVariables/RestoreVariables) and the
//    variable text exchanged with plug-ins.
//  - Records: undo-log data lines and the change records of the installation engine.
// They agree on everything except one case of writing: a list of exactly one empty item is
// written as two double quotes under Records, and as the empty text under Variables (which
// reads back as an empty list; the store always writes pairs, so it never meets the case).
//
// Writing (both): items joined by ","; an item holding a character with a code up to 32
// (blank or control character), a double quote or a comma is enclosed in double quotes with
// inner double quotes doubled; every other item, the empty one included, is written as is.
// Reading (both): characters with codes 1 to 32 before an item and around a comma are
// skipped; a quoted item runs to its closing quote (a doubled quote stands for one); an
// unquoted item ends at a comma or at any character with a code up to 32; a comma at the very
// end adds an empty item. A NUL outside quotes ends the text, as it ends a text on the
// platform; inside quotes it is an ordinary character, so every written list reads back.
#pragma once

#include <string>
#include <string_view>

#include "formats/text.h"

namespace vornik {

enum class CommaRules { Variables, Records };

std::string ToCommaText(const TextList& items, CommaRules rules);
TextList FromCommaText(std::string_view text);

}  // namespace vornik
