// The trace log: tagged lines appended by the whole engine while TraceLogPath is set.
// Every line is UTF-16LE text ending in CR LF, without a byte-order mark; the first write of
// a run creates or truncates the file. The file is opened and closed on every call.
#pragma once

#include <string_view>

namespace vornik {

void WriteTrace(std::string_view line);

}  // namespace vornik
