#include "engine/script/progress.h"

#include "engine/script/host.h"
#include "engine/script/variables.h"

namespace vornik {

// The thread-progress variables are the engine's own: no command-line value stands for them,
// so they are written straight into the store (one lock per write, nothing else).
void PostThreadProgress(const std::string& textIn, int64_t minimum, int64_t maximum, int64_t position) {
  TVariableManager& store = Variables();
  store.Set("VESK_LastDelegateTick", std::to_string(HostTickCount()));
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
    store.Set("VESK_thMax", std::to_string(maximum));
    store.Set("VESK_thMin", std::to_string(minimum));
    store.Set("VESK_thProgress", std::to_string(position));
  }
  if (text != "$IGNORE$") store.Set("VESK_thProgressText", text);
}

}  // namespace vornik
