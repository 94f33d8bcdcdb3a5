/*
 * Signs a finished program by running a user command with {file} replaced by its path, then checks
 * the result. The file must be a PE image whose certificate table starts no earlier than the
 * original file's end. The bytes the original carried past its image end must reappear unchanged
 * past the signed image's end.
 */
#include "builder/signing.h"

#include <cstdlib>
#include <stdexcept>

#include "formats/pe_image.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {
constexpr char kFilePlaceholder[] = "{file}";
}

std::string SigningCommandFor(const std::string& command, const std::string& path) {
  const std::string placeholder = kFilePlaceholder;
  if (command.find(placeholder) == std::string::npos)
    throw std::invalid_argument("--sign: the command must name the program to sign as {file}");
  std::string out = command;
  // The search resumes after the inserted path, so a path that itself contains {file} is not
  // replaced again.
  for (size_t at = out.find(placeholder); at != std::string::npos; at = out.find(placeholder, at + path.size()))
    out.replace(at, placeholder.size(), path);
  return out;
}

void SignProgram(const std::string& command, const std::string& path) {
  std::string before;
  if (!ReadFileBytes(path, before)) throw std::runtime_error("cannot read \"" + path + "\" to sign it");
  const std::string line = SigningCommandFor(command, path);
  // Any nonzero status from std::system counts as failure.
  const int status = std::system(line.c_str());
  if (status != 0)
    throw std::runtime_error("the signing command failed (status " + std::to_string(status) + "): " + line);
  std::string after;
  if (!ReadFileBytes(path, after)) throw std::runtime_error("the signing command left no \"" + path + "\"");
  const auto table = PeCertificateTable(after);
  // the payload or archive must lie inside the signed part: before the certificate table
  if (!table || table->offset == 0 || table->offset < before.size() || !PeImageEnd(after) ||
      after.compare(*PeImageEnd(after), before.size() - size_t(*PeImageEnd(before)), before,
                    size_t(*PeImageEnd(before))) != 0)
    throw std::runtime_error("the signing command did not sign \"" + path +
                             "\" as a Windows program with its data inside the signed part: " + line);
}

}  // namespace vornik
