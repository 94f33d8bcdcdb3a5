// Writes a "Reboot and Resume" entry through the engine's statement, with the restart
// request left out, for resume_entry_test.sh: the entry starts `folder``file` `arguments`.
//   resume_entry_writer FOLDER FILE ARGUMENTS
#include <cstdio>

#include "engine/common/registry.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/statements/system_test_support.h"

int main(int argc, char** argv) {
  using namespace vornik;
  if (argc != 4) {
    std::fprintf(stderr, "usage: resume_entry_writer FOLDER FILE ARGUMENTS\n");
    return 2;
  }
  RestartWindowsCall() = [] { return true; };
  Engine().ProductCode = "{5EB00702-0000-4000-8000-000000000001}";
  DefineVariable("ALLUSERS", "TRUE", "test");
  DefineVariable("SFXPATH", argv[1], "test");
  DefineVariable("SFXFILE", argv[2], "test");
  DefineVariable("CMDLINE", argv[3], "test");
  test::RunStatements({{"Reboot and Resume", {}}});
  auto entry = ReadRegistryString(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\RunOnce",
                                  "5EB00702", RegistryViewFlags());
  if (!entry) return 1;
  std::printf("%s\n", entry->c_str());
  return 0;
}
