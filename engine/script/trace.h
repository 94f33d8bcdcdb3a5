// The trace log: tagged lines appended by the whole engine while TraceLogPath is set.
// Every line is UTF-16LE text ending in CR LF, without a byte-order mark; the first write of
// a run creates or truncates the file, and makes the missing folders of its path. The file is
// opened and closed on every call. A log that cannot be written is reported once per path
// (HostReportTraceFailure) and the run goes on.
#pragma once

#include <string_view>

namespace vornik {

void WriteTrace(std::string_view line);

}  // namespace vornik
