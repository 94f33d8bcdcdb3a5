// Progress that worker threads post into the variable store; the user interface shows it
// at its next refresh. Safe from any thread: each access takes the store's lock once.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

// "$VESK$" as text takes text and numbers from the VESK_th* variables; "$IGNORE$" leaves
// the text unchanged; a position of -1 leaves the numbers unchanged.
void PostThreadProgress(const std::string& text, int64_t minimum, int64_t maximum, int64_t position);

}  // namespace vornik
