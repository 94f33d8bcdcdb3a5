// The IIS tests' surroundings: the stand-in administration object registered in the test
// prefix for the length of a test, its saved configuration and call record, and the INetStp
// version values the back-end choice reads.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include "tests/support/win_test.h"

namespace vornik::test {

inline const char kStandInKey[] = "SOFTWARE\\Classes\\CLSID\\{2B72133B-3F5B-4602-8952-803546CE3344}";
inline const char kINetStp[] = "SOFTWARE\\Microsoft\\INetStp";

inline std::string StandInFile(const std::string& name) { return BuildFile("tests/iis/" + name); }

inline std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Writes the INetStp version values; a negative major removes the key.
inline void SetIisVersion(int major, int minor) {
  RegDeleteKeyA(HKEY_LOCAL_MACHINE, kINetStp);
  if (major < 0) return;
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, kINetStp, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  const DWORD values[2] = {DWORD(major), DWORD(minor)};
  RegSetValueExA(key, "MajorVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[0]), sizeof(DWORD));
  RegSetValueExA(key, "MinorVersion", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&values[1]), sizeof(DWORD));
  RegCloseKey(key);
}

// The stand-in registered, with a configuration that holds only the server's anonymous
// account; everything gone again afterwards.
class IisStandIn : public ::testing::Test {
 protected:
  void SetUp() override {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, (std::string(kStandInKey) + "\\InprocServer32").c_str(), 0, nullptr,
                              0, KEY_SET_VALUE, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    const std::string dll = StandInFile("apphost_standin.dll");
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(dll.c_str()), DWORD(dll.size() + 1));
    RegSetValueExA(key, "ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>("Both"), 5);
    RegCloseKey(key);
    DeleteFileA(StandInFile("apphost_calls.txt").c_str());
    std::ofstream(StandInFile("apphost_config.txt"), std::ios::trunc)
        << "S\tsystem.webServer/security/authentication/anonymousAuthentication|MACHINE/WEBROOT/APPHOST\n"
        << "N\t0\tc\tanonymousAuthentication\nA\tenabled\ttrue\nA\tuserName\tIUSR\n";
  }
  void TearDown() override {
    RegDeleteTreeA(HKEY_LOCAL_MACHINE, kStandInKey);
    RegDeleteKeyA(HKEY_LOCAL_MACHINE, kINetStp);
    // nothing the library asked for may have been refused by the documented schema
    EXPECT_EQ(Calls().find("REFUSED"), std::string::npos) << Calls();
  }
  static std::string Calls() { return ReadWhole(StandInFile("apphost_calls.txt")); }
  static std::string Config() { return ReadWhole(StandInFile("apphost_config.txt")); }
};

}  // namespace vornik::test
