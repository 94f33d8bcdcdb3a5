/*
 * Cuts a Windows image at the end PeImageEnd reports and appends the payload, replacing data
 * appended before. An end beyond the bytes counts as an invalid image.
 */
#include "builder/append.h"

#include <stdexcept>

#include "formats/pe_image.h"

namespace vornik {

std::string AppendPayload(std::string_view engine, std::string_view payload) {
  auto end = PeImageEnd(engine);
  if (!end || *end > engine.size()) throw std::runtime_error("the engine is not a valid Windows executable");
  std::string out(engine.substr(0, size_t(*end)));
  out.append(payload);
  return out;
}

bool IsWindowsImage(std::string_view image) {
  auto end = PeImageEnd(image);
  return end && *end <= image.size();
}

}  // namespace vornik
