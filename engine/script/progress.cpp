#include "engine/script/progress.h"

#include "engine/script/host.h"
#include "engine/script/variables.h"

namespace vornik {

void PostThreadProgress(const std::string& textIn, int64_t minimum, int64_t maximum, int64_t position) {
  const char* kOrigin = "Thread Progress";
  AssignVariable("VESK_LastDelegateTick", std::to_string(HostTickCount()), kOrigin);
  std::string text = textIn;
  if (text == "$VESK$") {
    text = GetVariable("VESK_thProgressText");
    auto number = [](const char* name) {
      auto v = ParseInt64(GetVariable(name));
      return v ? *v : 0;
    };
    position = number("VESK_thProgress");
    maximum = number("VESK_thMax");
    minimum = number("VESK_thMin");
  }
  if (position != -1) {
    AssignVariable("VESK_thMax", std::to_string(maximum), kOrigin);
    AssignVariable("VESK_thMin", std::to_string(minimum), kOrigin);
    AssignVariable("VESK_thProgress", std::to_string(position), kOrigin);
  }
  if (text != "$IGNORE$") AssignVariable("VESK_thProgressText", text, kOrigin);
}

}  // namespace vornik
