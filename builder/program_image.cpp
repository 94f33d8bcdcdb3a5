/*
 * Patches a finished Windows program image in memory: the header's time stamp, written as four
 * little-endian bytes at PeTimeStampOffset, and the manifest's execution level, found by text
 * search and rewritten without changing the image's length. BuildTime turns the SOURCE_DATE_EPOCH
 * value into the seconds to stamp.
 */
#include "builder/program_image.h"

#include <cstdlib>
#include <stdexcept>

#include "formats/pe_image.h"

namespace vornik {

namespace {

constexpr char kLevelAttribute[] = "<requestedExecutionLevel level=\"";

// The level's text and the blanks after its closing quote: [start, end) of what may change.
bool LevelSpan(const std::string& image, size_t& at, size_t& valueEnd, size_t& spanEnd) {
  const size_t found = image.find(kLevelAttribute);
  if (found == std::string::npos) return false;
  at = found + sizeof kLevelAttribute - 1;
  valueEnd = image.find('"', at);
  // A value without a closing quote or longer than 64 characters is not taken as the attribute.
  if (valueEnd == std::string::npos || valueEnd - at > 64) return false;
  spanEnd = valueEnd + 1;
  while (spanEnd < image.size() && image[spanEnd] == ' ') ++spanEnd;
  return true;
}

}  // namespace

int64_t BuildTime(const char* value) {
  if (!value || !*value) return kDefaultBuildTime;
  char* end = nullptr;
  const long long seconds = std::strtoll(value, &end, 10);
  // Trailing text or a negative number is rejected; a null or empty value means the default time.
  if (*end || seconds < 0)
    throw std::invalid_argument("SOURCE_DATE_EPOCH is not a number of seconds: \"" + std::string(value) + "\"");
  return seconds;
}

void SetImageTimeStamp(std::string& image, int64_t seconds) {
  const uint64_t at = PeTimeStampOffset(image);
  if (!at) throw std::runtime_error("not a Windows program");
  for (int i = 0; i < 4; ++i) image[size_t(at) + i] = char(uint64_t(seconds) >> (8 * i));
}

bool IsExecutionLevel(const std::string& level) {
  for (const char* l : kExecutionLevels)
    if (level == l) return true;
  return false;
}

std::optional<std::string> ExecutionLevelOf(const std::string& image) {
  size_t at, valueEnd, spanEnd;
  if (!LevelSpan(image, at, valueEnd, spanEnd)) return std::nullopt;
  return image.substr(at, valueEnd - at);
}

void SetExecutionLevel(std::string& image, const std::string& level) {
  size_t at, valueEnd, spanEnd;
  if (!LevelSpan(image, at, valueEnd, spanEnd))
    throw std::runtime_error("the program's manifest requests no execution level");
  const std::string text = level + "\"";
  // The new level, its quote and one blank must fit where the old ones and their blanks were:
  // asInvoker, quote and 12 blanks span 22 bytes, so requireAdministrator plus quote (21) fits
  // with one blank.
  if (text.size() + 1 > spanEnd - at) throw std::runtime_error("the program's manifest has no room for " + level);
  image.replace(at, spanEnd - at, text + std::string(spanEnd - at - text.size(), ' '));
}

}  // namespace vornik
