#include "engine/script/localisation.h"

namespace vornik {

// No translation files are loaded yet: every text stands as written.
bool TranslationActive() { return false; }

std::string Translate(const std::string& text, const std::string&, int) { return text; }

std::string TranslateDialogText(const std::string&, const std::string&) { return {}; }

}  // namespace vornik
