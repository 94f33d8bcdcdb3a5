// The dialog runtime's tests on a real display (Xvfb under Wine): a scratch dialog folder,
// dialogs written as text forms, compiled to form files and loaded, and a modal run during
// which a second thread acts on the dialog's windows through window messages, as a user would.
#pragma once

#include <windows.h>
// (the common-control headers need the Windows header first)

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/script/components.h"
#include "engine/script/engine_state.h"
#include "engine/script/variables.h"
#include "engine/ui/dialog_runtime.h"
#include "formats/form_stream.h"
#include "formats/form_text.h"
#include "formats/text_lines.h"

namespace vornik::dialog_test {

inline std::string TempDialogFolder() {
  char temp[MAX_PATH];
  GetTempPathA(MAX_PATH, temp);
  std::string folder = std::string(temp) + "zeldlg" + std::to_string(GetCurrentProcessId()) + "\\";
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

inline std::string Text(HWND hwnd) {
  char buffer[4096] = "";
  SendMessageA(hwnd, WM_GETTEXT, sizeof buffer, LPARAM(buffer));
  return buffer;
}

class DialogRuntime : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearVariables();
    Components().Clear();
    Engine().Silent = false;
    folder_ = TempDialogFolder();
    InitDialogRuntime(folder_);
  }
  void TearDown() override {
    FreeDialogRuntime();
    for (const std::string& f : files_) DeleteFileA(f.c_str());
    RemoveDirectoryA(folder_.c_str());
  }

  // Compiles a text form into the dialog folder and loads it under `key`.
  void Load(const std::string& key, const std::string& name, const std::string& form, const std::string& rules = "") {
    std::string path = folder_ + name + ".dfm";
    ASSERT_TRUE(WriteFileBytes(path, WriteFormStream(ReadFormText(form))));
    ASSERT_TRUE(WriteFileBytes(path + ".zelf", rules));
    files_.push_back(path);
    files_.push_back(path + ".zelf");
    LoadDialog(key, path);
  }
  void WriteSupportFile(const std::string& name, const std::string& bytes) {
    ASSERT_TRUE(WriteFileBytes(folder_ + name, bytes));
    files_.push_back(folder_ + name);
  }

  // Prepares and runs a dialog modally while `act` works on its window from another thread.
  int RunModal(const std::string& key, const std::function<void(HWND)>& act, std::string* resultText = nullptr) {
    PrepareDialog(key);
    HWND dialog = DialogWindow(key);
    std::atomic<bool> done{false};
    DWORD ui = GetCurrentThreadId();
    std::thread user([&] {
      // the page is on screen once it holds the focus
      for (int i = 0; i < 500; ++i) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (IsWindowVisible(dialog) && GetGUIThreadInfo(ui, &info) && info.hwndFocus &&
            (info.hwndFocus == dialog || IsChild(dialog, info.hwndFocus)))
          break;
        Sleep(10);
      }
      act(dialog);
      done = true;
    });
    std::string text;
    int result = int(RunDialog(key, text, true));
    user.join();
    if (resultText) *resultText = text;
    return result;
  }

  HWND Control(const std::string& key, const std::string& name) { return DialogControlWindow(key, name); }

  std::string folder_;
  std::vector<std::string> files_;
};

// A page with the three buttons of a wizard and whatever the test adds.
inline std::string Page(const std::string& name, const std::string& inner, int width = 400, int height = 240) {
  return "object " + name + ": TPoolTemplate\n  Caption = '" + name + "'\n  ClientWidth = " + std::to_string(width) +
         "\n  ClientHeight = " + std::to_string(height) + "\n" + inner +
         "  object Back: TButton\n    Left = 150\n    Top = 200\n    Width = 75\n    Height = 25\n"
         "    Caption = '< &Back'\n    Tag = 2\n    TabOrder = 20\n  end\n"
         "  object Next: TButton\n    Left = 230\n    Top = 200\n    Width = 75\n    Height = 25\n"
         "    Caption = '&Next >'\n    Tag = 1\n    TabOrder = 21\n  end\n"
         "  object Cancel: TButton\n    Left = 315\n    Top = 200\n    Width = 75\n    Height = 25\n"
         "    Caption = 'Cancel'\n    Tag = 3\n    TabOrder = 22\n  end\n"
         "end\n";
}

inline void Click(HWND button) { SendMessageA(button, BM_CLICK, 0, 0); }

// Waits for the cancel question of the process and answers it.
inline void AnswerQuestion(int button) {
  for (int i = 0; i < 500; ++i) {
    HWND box = FindWindowA("#32770", nullptr);
    if (box && IsWindowVisible(box)) {
      Click(GetDlgItem(box, button));
      return;
    }
    Sleep(10);
  }
}

}  // namespace vornik::dialog_test
