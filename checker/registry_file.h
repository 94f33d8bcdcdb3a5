// Wine's registry files as zelcheck reads them: system.reg (HKLM), user.reg (HKCU) and
// userdef.reg (HKU\.Default), the text the Wine server writes when it saves the registry.
//
//   WINE REGISTRY Version 2
//   [Software\\Pellory\\Mirrowen] 1797209485
//   #time=1dd8b653f18b712
//   @="default value"
//   "Greeting"="Welcome"
//   "Count"=dword:00000003
//   "Path"=str(2):"%ProgramFiles%\\Mirrowen"
//   "Blob"=hex:01,02,03          (long ones go on over lines ending with a backslash)
//
// Both registry views are in the files: the 32-bit one lies below Wow6432Node keys.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vornik::check {

enum RegistryType : uint32_t {
  kRegNone = 0,
  kRegSz = 1,
  kRegExpandSz = 2,
  kRegBinary = 3,
  kRegDword = 4,
  kRegLink = 6,
  kRegMultiSz = 7,
  kRegQword = 11,
};

struct RegistryValue {
  std::string name;  // "" is the key's default value
  uint32_t type = kRegNone;
  // The text in UTF-8 for the three string types (a multi-string's parts end with a NUL each);
  // the raw bytes otherwise.
  std::string data;
};

struct RegistryKey {
  std::string path;  // the root ("HKLM") and the key's path, joined by backslashes
  std::vector<RegistryValue> values;
};

// The keys of a registry file's text, each path starting with `root`. Lines that are not
// understood are skipped; false when the text is not a Wine registry file at all.
bool ParseRegistryText(std::string_view text, const std::string& root, std::vector<RegistryKey>& keys);

// The data of a value as a person reads it: "text", 3 (0x3), 01 02 03, "a" "b".
std::string DescribeValueData(const RegistryValue& value);
// The type's usual name: REG_SZ, REG_DWORD...
std::string RegistryTypeName(uint32_t type);

}  // namespace vornik::check
