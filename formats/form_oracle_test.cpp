// The text reader and binary writer against an independent implementation of the same
// conversion (built from testdata/text_to_binary.pas where the Free Pascal compiler is
// installed; the test is skipped elsewhere).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "formats/form_text.h"

namespace vornik {
namespace {

// 300 bytes of every value in hexadecimal, 32 to a line
std::string BinaryLines() {
  static const char* hex = "0123456789ABCDEF";
  std::string s;
  for (int i = 0; i < 300; ++i) {
    if (i % 32 == 0) s += "    ";
    s += hex[(i * 37 % 256) >> 4];
    s += hex[(i * 37 % 256) & 15];
    if (i % 32 == 31) s += "\n";
  }
  return s + "\n";
}

const std::string kForms[] = {
    // integers of every width, hexadecimal
    "object W: TPoolTemplate\n  A = 0\n  B = -128\n  C = 127\n  D = 128\n  E = -32769\n  F = 70000\n"
    "  G = 5000000000\n  H = $FF\n  I = $7FFFFFFF\n  J = -2147483648\n  K = -9223372036854775807\nend\n",
    // strings: quotes, codes, continuation, long, UTF-16, raw ANSI bytes
    "object W: TPoolTemplate\n  A = ''\n  B = 'it''s'\n  C = 'a'#13#10'b'#9\n  D = 'x' +\n    'y' + #65\n"
    "  E = #300'x'\n  F = 'a'#1046'b' + 'c'\n  G = 'caf\xE9'\n  H = #0'z'\nend\n",
    // reals
    "object W: TPoolTemplate\n  A = 1.5\n  B = -1.25E-3\n  C = 0.1\n  D = 3.14159265358979\n  E = 1E10\n"
    "  F = 2.5e-300\n  G = 123456.789\nend\n",
    // identifiers, booleans, nil, sets
    "object W: TPoolTemplate\n  A = bsSingle\n  B = Form1.Popup\n  C = True\n  D = false\n  E = NIL\n"
    "  F = [akLeft, akTop]\n  G = []\n  Font.Style = [fsBold]\n  OnClick = Button1Click\nend\n",
    // lists, collections, binary data
    "object W: TPoolTemplate\n  Lines.Strings = (\n    'one'\n    'two')\n  L = ()\n  N = (1 (2 'x') ())\n"
    "  Columns = <\n    item\n      Caption = 'Name'\n      Width = 100\n    end\n    item\n    end>\n  E = <>\n"
    "  Picture.Data = {\n    0A0B0C0D\n    ff00}\n  Z = {}\nend\n",
    // child objects with every prefix
    "object W: TPoolTemplate\n  Caption = 'x'\n  object Label1: TLabel\n    Caption = 'Installing $TITLE$'\n  end\n"
    "  inherited Panel1: TPanel [2]\n    inline Bevel1: TBevel\n    end\n    object TShape\n    end\n  end\n"
    "  object Button1: TButton [300]\n    Tag = 1\n  end\nend\n",
    // long strings, precise and extreme reals, the widest integers
    "object W: T\n  A = '" + std::string(300, 'x') + "'\n  B = '" + std::string(200, 'y') + "' + '" +
        std::string(100, 'z') + "'\n  C = #300'" + std::string(300, 'w') +
        "'\n  D = 0.30000000000000004\n  E = 1.7976931348623157E308\n  F = 4.9E-324\n"
        "  G = 1.2345678901234567890123\n  H = 99999999999999999999.5\n  I = $FFFFFFFF\n"
        "  J = 9223372036854775807\n  K = 1e400\n  L = 0.5e-4940\nend\n",
    // long binary data over several lines, deep dotted names, collections inside collections
    "object Welcome: TPoolTemplate\n  Picture.Data = {\n" + BinaryLines() +
        "    }\n  A.B.C_2 = x_1.y2\n  Cols = <\n    item\n      Sub = <\n        item\n"
        "          Lines.Strings = (\n            'a')\n        end>\n    end>\n  F = -0.000123e-10\n  G = 1.0\n"
        "  H = 65535\n  I = -32768\n  J = 2147483648\nend\n",
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FormOracle, TextFormsConvertToTheSameBytes) {
  std::string oracle = ZEL_FORM_ORACLE;
  if (oracle.empty()) GTEST_SKIP() << "the Free Pascal compiler is not installed";
  std::string dir = ::testing::TempDir();
  int n = 0;
  for (const std::string& form : kForms) {
    std::string in = dir + "/form_oracle_in.txt", out = dir + "/form_oracle_out.bin";
    std::ofstream(in, std::ios::binary) << form;
    std::string command = "'" + oracle + "' < '" + in + "' > '" + out + "' 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << form << ReadAll(out);
    std::string expected = ReadAll(out);
    std::string ours = WriteFormStreamBody(ReadFormText(form));
    EXPECT_EQ(ours, expected) << "form " << n << ":\n" << form;
    ++n;
  }
}

}  // namespace
}  // namespace vornik
