/*
 * Tests the dialog compiler from three sides: a text dialog compiled to a form stream and read
 * back, the build-time checks that each give exactly one error at a known line and column, and
 * rules files turned into Windows-1252 with CR LF lines. A fixture then fills a temporary support
 * folder so that CompileSupportDialogs can be checked end to end. It checks which files the folder
 * adds to the archive, which support-folder paths it leaves out, and which errors and warnings
 * come from damaged, duplicated or stray files.
 */
#include "builder/dialogs.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "formats/form_text.h"
#include "formats/text_lines.h"

namespace vornik {
namespace {

namespace fs = std::filesystem;

// A dialog that passes every check. It starts with a UTF-8 byte-order mark and has a non-ASCII
// caption, two handler names, and Tags 0 to 2 on three classes. It also holds the cmpFormDesigner
// component, which the class check skips, so the form has four children.
const char* kWelcome =
    "\xEF\xBB\xBF"
    "object Welcome: TPoolTemplate\n"
    "  Caption = 'Willkommen \xC3\xBC'\n"
    "  OnShow = FormShow\n"
    "  object Label1: TLabel\n"
    "    Caption = 'Installing $TITLE$'\n"
    "    Tag = 0\n"
    "  end\n"
    "  object Next: TButton\n"
    "    Tag = 1\n"
    "    OnClick = Button1Click\n"
    "  end\n"
    "  object Target: TEdit\n"
    "    Tag = 2\n"
    "    Hint = 'TARGETDIR'\n"
    "  end\n"
    "  object cmpFormDesigner: TFormDesigner\n"
    "  end\n"
    "end\n";

// Joins the text of every error, one per line, so that a failing assertion shows all messages.
std::string Messages(const std::vector<BuildError>& errors) {
  std::string s;
  for (const BuildError& e : errors) s += e.Text() + "\n";
  return s;
}

// The stream read back must equal the form that CompileDialogText filled in, so nothing is lost.
// The resource header carries the root class in upper case.
TEST(Dialogs, TextDialogCompilesToTheFormFile) {
  std::vector<BuildError> errors;
  FormObject form;
  std::string bytes = CompileDialogText(kWelcome, "Welcome.zdf", errors, &form);
  ASSERT_TRUE(errors.empty()) << Messages(errors);
  FormResourceHeader header;
  FormObject back = ReadFormStream(bytes, &header);
  EXPECT_TRUE(back == form);
  EXPECT_EQ(header.typeName, "TPOOLTEMPLATE");
  std::string caption;
  ASSERT_TRUE(FormValueToText(FindFormProperty(back, "Caption")->value, &caption));
  // The UTF-8 "ü" (two bytes) arrives as the single Windows-1252 byte FC.
  EXPECT_EQ(caption, "Willkommen \xFC");  // in the setup's code page
  ASSERT_EQ(back.children.size(), 4u);
}

// Each case must give an empty result and exactly one error. A component's error points at column
// 3, where its "object" word starts, and a property's at column 5. In the last case "  Caption =
// '" takes 13 characters, so the euro sign, which Windows-1252 has, is column 14. The CJK
// character it lacks is column 16, so columns count characters, not UTF-8 bytes. The duplicate
// case shows that names are compared without letter case and that the second one is blamed.
TEST(Dialogs, BuildTimeChecksNameTheLine) {
  struct Case {
    const char* text;
    int line, column;
    const char* message;
  } cases[] = {
      {"object W: TPoolTemplate\n  object B: TFancyButton\n  end\nend\n", 2, 3,
       "unknown control class \"TFancyButton\""},
      {"object W: TPoolTemplate\n  object B: TButton\n    OnClick = DoSomething\n  end\nend\n", 3, 5,
       "unknown event handler \"DoSomething\" for OnClick"},
      {"object W: TPoolTemplate\n  OnCreate = 5\nend\n", 2, 3, "must name a handler"},
      {"object W: TPoolTemplate\n  object B: TButton\n    Tag = 7\n  end\nend\n", 3, 5,
       "Tag 7 has no meaning for TButton \"B\" (known: 0, 1, 2, 3, 4, 5, 6)"},
      {"object W: TPoolTemplate\n  object L: TListBox\n    Tag = 1\n  end\nend\n", 3, 5, "(known: 0)"},
      {"object W: TPoolTemplate\n  Tag = 2\nend\n", 2, 3, "for the dialog form"},
      {"object W: TPoolTemplate\n  object B: TButton\n    Tag = 'x'\n  end\nend\n", 3, 5, "not an integer"},
      {"object W: TPoolTemplate\n  object B: TButton\n  end\n  object b: TLabel\n  end\nend\n", 4, 3,
       "a second component named \"b\""},
      {"object W: TPoolTemplate\n  Width = 0\nend\n", 2, 3, "the form's Width must be a number of pixels from 1"},
      {"object W: TPoolTemplate\n  ClientHeight = 'tall'\nend\n", 2, 3, "ClientHeight must be a number"},
      {"object W: TPoolTemplate\n  ClientWidth = 40000\nend\n", 2, 3, "to 32767, not 40000"},
      {"object W: TPoolTemplate\n  Caption = 'x\n", 2, 15, "not closed"},
      {"object W: TPoolTemplate\n  Caption = '\xE2\x82\xAC \xE4\xB8\x80'\nend\n", 2, 16, "Windows-1252 cannot"},
  };
  for (const Case& c : cases) {
    std::vector<BuildError> errors;
    EXPECT_EQ(CompileDialogText(c.text, "d.zdf", errors), "") << c.text;
    ASSERT_EQ(errors.size(), 1u) << c.text << Messages(errors);
    EXPECT_EQ(errors[0].pos.file, "d.zdf");
    EXPECT_EQ(errors[0].pos.line, c.line) << Messages(errors);
    EXPECT_EQ(errors[0].pos.column, c.column) << Messages(errors);
    EXPECT_NE(errors[0].message.find(c.message), std::string::npos) << Messages(errors);
  }
  // every class of the engine, every handler and the Tags with a role are accepted
  std::string all = "object W: TPoolTemplate\n  Tag = 1\n  OnCreate = FormCreate\n  Width = 513\n  Height = 398\n";
  int n = 0;
  for (const char* cls : {"TLabel", "TEdit", "TMemo", "TRichEdit", "TGauge", "TPTShellList", "TVistaGlass",
                          "TAeroPngButton", "THTMLViewer", "TStaticText", "TGlowLabel", "TRzCheckBox"})
    all += "  object C" + std::to_string(n++) + ": " + cls + "\n    Tag = " +
           (std::string(cls) == "TVistaGlass"   ? "0"
            : std::string(cls) == "TStaticText" ? "6"
                                                : "1") +
           "\n    OnClick = label1click\n  end\n";
  // The two compilations below share `errors`; the second check still holds only because the first
  // leaves it empty.
  std::vector<BuildError> errors;
  EXPECT_NE(CompileDialogText(all + "end\n", "d.zdf", errors), "");
  EXPECT_TRUE(errors.empty()) << Messages(errors);
  // the client size as well as the outer size; a control's Width is its own affair
  EXPECT_NE(CompileDialogText("object W: TPoolTemplate\n  ClientWidth = 497\n  ClientHeight = 360\n"
                              "  object L: TLabel\n    Width = 0\n  end\nend\n",
                              "d.zdf", errors),
            "");
  EXPECT_TRUE(errors.empty()) << Messages(errors);
}

TEST(Dialogs, RulesAreCheckedAndWrittenInTheSetupsCodePage) {
  std::vector<BuildError> errors;
  FormObject form = ReadFormText(
      "object W: TPoolTemplate\n object RadioButton2: TRzRadioButton\n end\n"
      " object Button1: TButton\n end\nend\n");
  // A good rule comes first, then a blank line. The third rule names a component the form lacks
  // and has non-ASCII text and trailing spaces. Then come single spaces around THEN, "=" for ":=",
  // an empty component name, a bare "IF", and text after the ";".
  std::string rules =
      "IF (RadioButton2.Checked = True)  THEN  Button1.Enabled := True;\n"
      "\n"
      "IF (Memo1.MaxLength <> 2147483647)  THEN  Button1.Caption := Gr\xC3\xBC\xC3\x9F"
      "e;  \n"
      "IF (RadioButton2.Checked = True) THEN Button1.Enabled := True;\n"
      "IF (RadioButton2.Checked = True)  THEN  Button1.Enabled = True;\n"
      "IF (.Checked = True)  THEN  Button1.Enabled := True;\n"
      "IF\n"
      "IF (Button1.Enabled = True)  THEN  Button1.Visible := False; extra\n";
  std::string out = CompileDialogRules(rules, "W.zelf", &form, errors);
  // The first rule is 64 characters; with its CR LF and the blank line's CR LF that makes exactly
  // 68 bytes, so the blank line survives.
  EXPECT_EQ(out.substr(0, 68), "IF (RadioButton2.Checked = True)  THEN  Button1.Enabled := True;\r\n\r\n");
  // "Größe" comes out in Windows-1252 and the two trailing spaces are kept.
  EXPECT_NE(out.find("Gr\xFC\xDF"
                     "e;  \r\n"),
            std::string::npos);
  // Errors arrive in line order; a missing component and trailing text are warnings, and every
  // other fault is an error. Column 28 is where "True" starts, the value after which ")  THEN  "
  // was expected.
  struct Want {
    int line, column;
    bool warning;
    const char* message;
  } want[] = {
      {3, 5, true, "no component \"Memo1\""}, {4, 28, false, "expected \")  THEN  \""},
      {5, 49, false, "expected \" := \""},    {6, 5, false, "the tested component has no name"},
      {7, 1, false, "four characters"},       {8, 61, true, "text after the rule's \";\" is ignored"},
  };
  ASSERT_EQ(errors.size(), std::size(want)) << Messages(errors);
  for (size_t i = 0; i < errors.size(); ++i) {
    EXPECT_EQ(errors[i].pos.line, want[i].line) << Messages(errors);
    EXPECT_EQ(errors[i].pos.column, want[i].column) << Messages(errors);
    EXPECT_EQ(errors[i].warning, want[i].warning) << Messages(errors);
    EXPECT_NE(errors[i].message.find(want[i].message), std::string::npos) << Messages(errors);
  }
}

// Each test gets its own folder under the test temp dir, with "sub" for a nested dialog.
class SupportFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps concurrent test runs apart, and remove_all clears what an interrupted
    // earlier run left.
    root_ = fs::path(::testing::TempDir()) / ("dialogs-" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "sub");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Put(const std::string& rel, const std::string& bytes) { WriteFileBytes((root_ / rel).string(), bytes); }
  fs::path root_;
};

TEST_F(SupportFolder, DialogsAreCompiledAndTheirRulesTravelBeside) {
  Put("Welcome.zdf", kWelcome);
  Put("Welcome.zelf", "IF (Label1.Caption = x)  THEN  Next.Enabled := False;\n");
  Put("sub/Licence.zdf", "object Licence: TPoolTemplate\nend\n");
  FormObject binary = ReadFormText("object Ready: TPoolTemplate\n object B: TButton\n  Tag = 1\n end\nend\n");
  // A binary form written straight from parsed text stands for a dialog kept as it is.
  Put("Ready.dfm", WriteFormStream(binary));
  Put("Ready.dfm.zelf", "IF (B.Tag = 1)  THEN  B.Caption := Go;");
  // Rules with no dialog beside them.
  Put("Stray.zelf", "IF (A.B = C)  THEN  D.E := F;\n");
  Put("vornik.png", "png");
  // "support" prefixes file names in messages, giving "support/Stray.zelf".
  SupportDialogs d = CompileSupportDialogs(root_.string(), "support");
  ASSERT_EQ(d.errors.size(), 1u) << Messages(d.errors);
  EXPECT_TRUE(d.errors[0].warning);
  EXPECT_EQ(d.errors[0].pos.file, "support/Stray.zelf");
  // Welcome, sub/Licence and Ready count as dialogs; vornik.png is neither a dialog nor rules.
  EXPECT_EQ(d.dialogs, 3u);
  std::vector<std::string> files;
  for (const auto& f : d.files) files.push_back(f.first);
  // std::map orders by bytes, so capitalised names come before "sub/". Ready.dfm is absent because
  // the binary form stays in the support folder, while Stray.zelf is still converted.
  EXPECT_EQ(files, (std::vector<std::string>{"Ready.dfm.zelf", "Stray.zelf", "Welcome.dfm", "Welcome.dfm.zelf",
                                             "sub/Licence.dfm", "sub/Licence.dfm.zelf"}));
  // Sources compiled into new files are left out, and so are rules files replaced by a converted
  // copy. Ready.dfm stays, and Ready.dfm.zelf is replaced under the same name.
  EXPECT_EQ(d.replaced,
            (std::set<std::string>{"Ready.dfm.zelf", "Stray.zelf", "Welcome.zdf", "Welcome.zelf", "sub/Licence.zdf"}));
  EXPECT_EQ(d.files["Welcome.dfm.zelf"], "IF (Label1.Caption = x)  THEN  Next.Enabled := False;\r\n");
  // A last line without a newline still gets CR LF.
  EXPECT_EQ(d.files["Ready.dfm.zelf"], "IF (B.Tag = 1)  THEN  B.Caption := Go;\r\n");
  // A dialog without rules gets an empty rules file.
  EXPECT_EQ(d.files["sub/Licence.dfm.zelf"], "");
  EXPECT_EQ(ReadFormStream(d.files["Welcome.dfm"]).name, "Welcome");
}

// `shown` is empty, so messages begin with the bare file name.
TEST_F(SupportFolder, DamagedAndConflictingDialogsAreErrors) {
  Put("Welcome.zdf", "object Welcome: TPoolTemplate\nend\n");
  // Differs from Welcome.zdf only in letter case and extension, so it is the same dialog twice.
  Put("welcome.dfm", WriteFormStream(ReadFormText("object Welcome: TPoolTemplate\nend\n")));
  // A few bytes that stop inside the stream are reported as damaged, with an offset.
  Put("Broken.dfm", "TPF0\x05TForm");
  // A binary form has no positions, so its error sits at 1:1.
  Put("Bad.dfm", WriteFormStream(ReadFormText("object W: TPoolTemplate\n object X: TGrid\n end\nend\n")));
  Put("Two.zdf", "object Two: TPoolTemplate\nend\n");
  // Two.zelf and Two.dfm.zelf are two rules files for one dialog.
  Put("Two.zelf", "");
  Put("Two.dfm.zelf", "");
  // Failed has a form Tag that means nothing; no message is asserted for it.
  Put("Failed.zdf", "object Failed: TPoolTemplate\n  Tag = 99\nend\n");
  Put("Failed.zelf", "");
  Put("Rules.dfm", WriteFormStream(ReadFormText("object W: TPoolTemplate\nend\n")));
  // Rules beside a binary form are checked too. With single spaces before THEN the error lands at
  // column 13, on the "0".
  Put("Rules.zelf", "IF (W.Tag = 0) THEN W.Caption := x;\n");
  SupportDialogs d = CompileSupportDialogs(root_.string(), "");
  std::string all = Messages(d.errors);
  EXPECT_NE(all.find("Bad.dfm:1:1: error: unknown control class \"TGrid\""), std::string::npos) << all;
  EXPECT_NE(all.find("Broken.dfm:1:1: error: a damaged dialog: form stream, offset"), std::string::npos) << all;
  EXPECT_NE(all.find("Two.zelf:1:1: error: the dialog has two rules files"), std::string::npos) << all;
  EXPECT_NE(all.find("Welcome.zdf:1:1: error: the support folder holds this dialog twice"), std::string::npos) << all;
  EXPECT_NE(all.find("Rules.zelf:1:13: error: expected \")  THEN  \""), std::string::npos) << all;
}

}  // namespace
}  // namespace vornik
