// The payload appended to a module's file: everything after the module's image end.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace vornik {

// The image end of a loaded module, from its headers as mapped in memory. Throws
// std::runtime_error when the headers are not valid.
uint64_t ModuleImageEnd(HMODULE module);
// Copies the bytes of a file from `offset` on into `target` (created or truncated), up to the
// certificate table and its alignment when the file is signed: what signing appended is not
// the appended data's.
bool CopyFileTail(const std::string& source, uint64_t offset, const std::string& target);

}  // namespace vornik
