// A script compiled by zelbuild and appended to the engine reads back, through the engine's
// own split of its image and its payload reader, exactly as it was compiled.
#include <gtest/gtest.h>

#include <algorithm>

#include "builder/append.h"
#include "builder/compiler.h"
#include "engine/bootstrap/stub_data.h"
#include "engine/common/handles.h"
#include "formats/payload.h"
#include "formats/text_lines.h"
#include "tests/support/win_test.h"

namespace vornik {
namespace {

TEST(ScriptRoundTrip, CompiledScriptReadsBackStatementForStatement) {
  test::ScratchFolder dir("roundtrip");
  // The script puts commas, a percent sign, a pipe and a variable reference inside one quoted
  // value, a bare "$", a "~"-prefixed line, a negated condition and an @include in Else, so each
  // list the payload keeps has something unusual to carry.
  ASSERT_TRUE(WriteFileBytes(dir / "main.zel",
                             "@product-code {0C0FFEE0-0000-4000-8000-000000000001}\n"
                             "@revision-code {0C0FFEE0-0000-4000-8000-000000000002}\n"
                             "@title Round Trip\n"
                             "@company Vornik\n"
                             "@version 2.0.1\n"
                             "@setting SINGLEINSTANCE TRUE\n"
                             "@setting CACHESOURCES FALSE\n"
                             "@component Main 4096\n"
                             "Set Variable: PATHS \"C:\\Program Files\\R T, 50% | $TARGETDIR$\"\n"
                             "Set Variable: DOLLAR $\n"
                             "~Set Variable: NEVER run\n"
                             "If: not PATHS contains x\n"
                             "  Comment: \"inside\"\n"
                             "Else\n"
                             "  @include parts\\more.zel\n"
                             "End\n"));
  // The included file is written into this folder, so the folder is made first.
  CreateDirectoryA((dir / "parts").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(dir / "parts\\more.zel", "Comment: deep\nTerminate with Exit Code: 7\n"));
  // ReadFileBytes is handed in as the reader the compiler uses to load the script files.
  CompileResult compiled = CompileScriptFile(dir / "main.zel", ReadFileBytes);
  std::string engine;
  ASSERT_TRUE(ReadFileBytes(test::BuildFile("engine/zelstub.exe"), engine));
  // The serialized payload goes after the engine's own bytes, giving the setup program whose tail
  // is read back below.
  ASSERT_TRUE(WriteFileBytes(dir / "setup.exe", AppendPayload(engine, SerializePayload(compiled.payload))));

  // the engine's own steps: image end of the mapped module, the tail into zel.tmp, the reader
  UniqueModule module(LoadLibraryExA((dir / "setup.exe").c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
  ASSERT_TRUE(module);
  // Everything after the mapped image's end is copied into zel.tmp, so the check fails unless the
  // appended payload starts exactly there.
  ASSERT_TRUE(CopyFileTail(dir / "setup.exe", ModuleImageEnd(module.get()), dir / "zel.tmp"));
  Payload read = ReadGlobalLists(dir / "zel.tmp");

  const Payload& p = compiled.payload;
  EXPECT_EQ(read.names.Lines(), p.names.Lines());
  EXPECT_EQ(read.flags.Lines(), p.flags.Lines());
  EXPECT_EQ(read.keys.Lines(), p.keys.Lines());
  EXPECT_EQ(read.pool.Lines(), p.pool.Lines());
  EXPECT_EQ(read.sourceLocations.Lines(), p.sourceLocations.Lines());
  EXPECT_EQ(read.buildSettings.Lines(), p.buildSettings.Lines());
  // Serializing both again must give equal bytes, so anything the six list comparisons above leave
  // out must match too.
  EXPECT_EQ(SerializePayload(read), SerializePayload(p));
  // Index 2 is the third statement, the "~"-prefixed Set Variable line, whose flags entry must
  // read back as "C".
  EXPECT_EQ(read.flags[2], "C");
  EXPECT_EQ(read.sourceLocations[6], "parts\\more.zel*0");
  // The bare "$" given to DOLLAR must reach the pool as a value of its own.
  EXPECT_NE(std::find(read.pool.Lines().begin(), read.pool.Lines().end(), "$"), read.pool.Lines().end());
}

}  // namespace
}  // namespace vornik
