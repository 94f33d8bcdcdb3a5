// The confirmation dialog of the native installation's overwrite and error policies: the
// message and the buttons Yes, Yes to All, No, No to All and Cancel. Runs on the calling
// thread (the user-interface thread).
#pragma once

#include <string>

namespace vornik {

enum YesNoAllAnswer { kAnswerYes = 6, kAnswerNo = 7, kAnswerCancel = 2, kAnswerYesToAll = 10, kAnswerNoToAll = 11 };

int AskYesNoAll(const std::string& caption, const std::string& text);

}  // namespace vornik
