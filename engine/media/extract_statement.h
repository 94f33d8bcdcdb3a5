// "Extract 7Zip Archive": a script's archive unpacked by a worker thread.
#pragma once

#include <cstdint>
#include <string>

namespace vornik {

class CompiledScript;

void ExtractArchiveStatement(const CompiledScript& script, int32_t index);

// The progress text of the extraction: the current file's name, ", " and the percent with
// its translatable suffix; percent := min(done * 100 / total + 1, 100).
int32_t ExtractPercent(uint64_t done, uint64_t total);
std::string ExtractProgressText(const std::string& fileName, int32_t percent);

}  // namespace vornik
