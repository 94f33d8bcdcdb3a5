// Dialogs of a typical size for the dialog benchmark and the dialog runtime's work test: a
// banner, texts, options, an edit and the wizard's buttons (21 controls, 20 with windows of
// their own), written as form files with a rule each into a folder.
#pragma once

#include <string>
#include <vector>

#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text_lines.h"

namespace vornik::generated_pages {

// Controls of a page with a window of their own (all but the painted banner), and the fonts
// all pages share (the normal one and the banner title's bold one).
inline constexpr int kWindowedControls = 20;
inline constexpr int kFonts = 2;

inline std::string PageForm(int n) {
  std::string form = "object Page" + std::to_string(n) +
                     ": TPoolTemplate\n  Caption = 'Page $TITLE$'\n  ClientWidth = 500\n  ClientHeight = 360\n"
                     "  object Banner: TPanel\n    Left = 0\n    Top = 0\n    Width = 500\n    Height = 60\n"
                     "    Color = clWhite\n"
                     "    object Title: TLabel\n      Left = 16\n      Top = 12\n      Caption = 'Step " +
                     std::to_string(n) + " of $TITLE$'\n      Font.Style = [fsBold]\n    end\n  end\n";
  for (int i = 0; i < 8; ++i) {
    std::string y = std::to_string(70 + i * 26);
    form += "  object Label" + std::to_string(i) + ": TLabel\n    Left = 16\n    Top = " + y +
            "\n    Caption = 'Option $TARGETDIR$ " + std::to_string(i) + "'\n  end\n";
    form += "  object CheckBox" + std::to_string(i) + ": TRzCheckBox\n    Left = 260\n    Top = " + y +
            "\n    Width = 200\n    Height = 17\n    Caption = 'Choice'\n    Hint = 'OPTION" + std::to_string(i) +
            "'\n  end\n";
  }
  form +=
      "  object Edit1: TEdit\n    Left = 16\n    Top = 290\n    Width = 460\n    Height = 21\n    Tag = 2\n  end\n"
      "  object Next: TButton\n    Left = 320\n    Top = 325\n    Width = 75\n    Height = 25\n    Caption = '&Next "
      ">'\n"
      "    Tag = 1\n  end\n  object Cancel: TButton\n    Left = 405\n    Top = 325\n    Width = 75\n"
      "    Height = 25\n    Caption = 'Cancel'\n    Tag = 3\n  end\nend\n";
  return form;
}

// Writes `count` pages (PageN.dfm and its rules PageN.dfm.zelf) into `folder` (ending with a
// backslash); returns the form files' paths.
inline std::vector<std::string> WritePages(const std::string& folder, int count) {
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    files.push_back(folder + "Page" + std::to_string(i) + ".dfm");
    WriteFileBytes(files.back(), WriteFormStream(ReadFormText(PageForm(i))));
    WriteFileBytes(files.back() + ".zelf", "IF (CheckBox1.Checked = True)  THEN  Next.Enabled := True;\n");
  }
  return files;
}

}  // namespace vornik::generated_pages
