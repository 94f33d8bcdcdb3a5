// The command headers of the recording statements: the names under which a setup in Windows
// Installer mode publishes its installer properties ("A" + header = "TRUE" once the statement
// ran, "P" + header + "_" + number for its values). "Install Files" and "Install Service"
// get theirs with their files (FILES + statement index, the folder of their data files); every
// other recording statement gets a name derived from its kind and its first parameters, so
// that inserting a statement elsewhere leaves it unchanged, or the name that an "@header NAME"
// line right before it chooses.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "builder/source.h"
#include "formats/payload.h"

namespace vornik {

// A recording statement that gets its header here (not "Install Files"/"Install Service").
bool TakesDerivedHeader(std::string_view statement);

// The kind's letters, "_", and the letters and digits of its first two parameters that hold a
// letter (other than TRUE and FALSE), upper case, other characters as "_".
std::string DerivedHeaderName(std::string_view statement, const std::vector<std::string>& params);

// An installer property name: a letter or "_" first, then letters, digits, "_" and ".", at
// most 72 characters.
bool IsValidPropertyName(std::string_view name);

struct HeaderRequest {
  int32_t index = 0;
  std::string statement;
  std::vector<std::string> params;
  SourcePos pos;
  std::string chosen;  // from "@header", empty when none
  SourcePos chosenAt;
};

// Adds the headers of the requests to the payload's header table (a derived name taken twice
// gets "_2", "_3" ...), and checks every property name the table will publish.
void AddRecordingHeaders(const std::vector<HeaderRequest>& requests, Payload& payload, std::vector<BuildError>& errors);

// Every installer property the script publishes: "A" + header, and "P" + header + "_" + n
// for the values of its kind, in statement order.
std::vector<std::string> PublishedProperties(const Payload& payload);

}  // namespace vornik
