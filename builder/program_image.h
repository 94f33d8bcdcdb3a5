// What zelbuild sets in the programs it writes (the engine with its payload, the extractor
// with its archive): the time stamp of the image header and the execution level that the
// program's manifest asks Windows for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vornik {

// The time of a reproducible build, in seconds since 1970: SOURCE_DATE_EPOCH when it is set
// (a decimal number), otherwise kDefaultBuildTime. Throws std::invalid_argument for a value
// that is not a number.
inline constexpr int64_t kDefaultBuildTime = 946684800;  // 2000-01-01 00:00:00 UTC
int64_t BuildTime(const char* sourceDateEpoch);

// Sets the image header's time stamp (seconds since 1970, the lower 32 bits). Throws
// std::runtime_error when the bytes are not a Windows image.
void SetImageTimeStamp(std::string& image, int64_t seconds);

// The execution levels a manifest may request; the setting's value is one of them.
inline constexpr const char* kExecutionLevels[] = {"asInvoker", "highestAvailable", "requireAdministrator"};
inline constexpr char kExecutionLevelSetting[] = "EXECUTIONLEVEL";
bool IsExecutionLevel(const std::string& level);

// The level the program's manifest requests, or nothing without one.
std::optional<std::string> ExecutionLevelOf(const std::string& image);
// Rewrites the level in the manifest resource in place: the manifest keeps its length (the
// level's attribute is followed by blanks that take up the difference), so the resource
// section stays as it is. Throws std::runtime_error when the program's manifest has no room
// for the level (one blank must stay) or no level at all.
void SetExecutionLevel(std::string& image, const std::string& level);

}  // namespace vornik
