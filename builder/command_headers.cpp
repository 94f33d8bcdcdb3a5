/*
 * Names the command headers of recording statements and lists the installer properties they
 * publish. AddRecordingHeaders appends name and statement-index pairs to the payload's header
 * table, and names already in it stay reserved, letter case ignored. Names chosen with "@header"
 * are claimed first, and every other recording statement gets a name from DerivedHeaderName,
 * numbered when it collides. PublishedProperties reads that table with the payload's statement
 * names and expands each header into its "A" property and the "P" values its statement kind has.
 */
#include "builder/command_headers.h"

#include <algorithm>
#include <map>
#include <set>

#include "formats/file_table.h"
#include "formats/text.h"

namespace vornik {

namespace {

// The recording statements that get a derived header, and how many "P" values each publishes.
const std::pair<const char*, int> kRecording[] = {
    {"Write Registry", 3},      {"Create Folder", 1},    {"Delete Files", 1},         {"Copy/Move Local Files", 2},
    {"Set Environment", 1},     {"Edit INI File", 4},    {"Control Service", 2},      {"Create Shortcut", 0},
    {"Advertised Shortcut", 0}, {"Create File Type", 0}, {"Advertised File Type", 0}, {"Create ODBC DSN", 0}};

// The count of "P" values comes from kRecording, or is 1 for the ODBC driver and assembly
// statements. It is 0 for "Install Files", "Install Service" and any name not listed.
int ValuesOf(std::string_view statement) {
  if (statement == "Install Files") return 0;
  if (statement == "Install Service") return 0;
  if (statement == "Install ODBC Driver" || statement == "Install Assembly") return 1;
  for (const auto& [name, values] : kRecording)
    if (statement == name) return values;
  return 0;
}

constexpr size_t kPartLimit = 30;

// Upper-cases ASCII letters and digits and turns each run of other characters into one "_", never
// leading or trailing. For example, "$TARGETDIR$\logs" gives "TARGETDIR_LOGS".
std::string Letters(std::string_view text) {
  std::string out;
  for (char c : text) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (alnum)
      out += UpperAZ(c);
    else if (!out.empty() && out.back() != '_')
      out += '_';
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  return out;
}

bool HoldsLetter(std::string_view text) {
  return std::any_of(text.begin(), text.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
}

}  // namespace

bool TakesDerivedHeader(std::string_view statement) {
  for (const auto& r : kRecording)
    if (statement == r.first) return true;
  return false;
}

// Parameters such as "" or "1" hold no letter and are passed over, as are the exact texts TRUE and
// FALSE. So a Write Registry with "" 1 Software\Acme Version gives
// WRITEREGISTRY_SOFTWARE_ACME_VERSION.
std::string DerivedHeaderName(std::string_view statement, const std::vector<std::string>& params) {
  std::string kind;
  for (char c : statement)
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) kind += UpperAZ(c);
  std::string part;
  int taken = 0;
  for (const std::string& p : params) {
    if (taken == 2) break;
    if (!HoldsLetter(p) || p == "TRUE" || p == "FALSE") continue;
    const std::string l = Letters(p);
    if (l.empty()) continue;
    part += (part.empty() ? "" : "_") + l;
    ++taken;
  }
  // The cut can end on a "_", hence the trim; an empty part leaves the kind alone.
  if (part.size() > kPartLimit) part.resize(kPartLimit);
  while (!part.empty() && part.back() == '_') part.pop_back();
  return part.empty() ? kind : kind + "_" + part;
}

bool IsValidPropertyName(std::string_view name) {
  if (name.empty() || name.size() > 72) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '.'; });
}

void AddRecordingHeaders(const std::vector<HeaderRequest>& requests, Payload& payload,
                         std::vector<BuildError>& errors) {
  // Even entries are names and odd entries are statement indices; the existing names block chosen
  // and derived ones alike.
  TextList table = payload.commandHeaders.Lines();
  std::set<std::string> taken;  // letter case ignored
  for (size_t k = 0; k + 1 < table.size(); k += 2) taken.insert(ToUpperAZ(table[k]));
  // the chosen names first: a derived name gives way to them
  std::set<int32_t> refused;
  for (const HeaderRequest& r : requests) {
    if (r.chosen.empty()) continue;
    // A refused name gets no header at all in the loop below.
    if (!IsValidPropertyName("P" + r.chosen + "_1")) {
      refused.insert(r.index);
      errors.push_back(BuildError{r.chosenAt, "@header \"" + r.chosen +
                                                  "\" does not make installer property names (letters, digits, "
                                                  "\"_\" and \".\", a letter first, at most 68 characters)"});
      continue;
    }
    // A duplicate is reported but not refused, so it still enters the table.
    if (!taken.insert(ToUpperAZ(r.chosen)).second)
      errors.push_back(BuildError{r.chosenAt, "@header \"" + r.chosen + "\" is taken by another statement"});
  }
  std::map<int32_t, std::string> headers;
  for (const HeaderRequest& r : requests) {
    if (!r.chosen.empty()) {
      if (!refused.count(r.index)) headers[r.index] = r.chosen;
      continue;
    }
    const std::string base = DerivedHeaderName(r.statement, r.params);
    std::string name = base;
    // A third statement deriving the same base as two earlier ones ends with "_3".
    for (int n = 2; !taken.insert(ToUpperAZ(name)).second; ++n) name = base + "_" + std::to_string(n);
    headers[r.index] = name;
  }
  // The map appends the new pairs in statement-index order.
  for (const auto& [index, name] : headers) {
    table.push_back(name);
    table.push_back(std::to_string(index));
  }
  // Every name is checked here, the earlier table entries included; these errors carry no source
  // position.
  for (size_t k = 0; k + 1 < table.size(); k += 2)
    if (!IsValidPropertyName("A" + table[k]))
      errors.push_back(BuildError{
          SourcePos{}, "the command header \"" + table[k] + "\" does not make a valid installer property name"});
  payload.commandHeaders = HashedList(std::move(table));
}

std::vector<std::string> PublishedProperties(const Payload& payload) {
  std::vector<std::pair<long, std::string>> byIndex;
  const TextList& table = payload.commandHeaders.Lines();
  for (size_t k = 0; k + 1 < table.size(); k += 2) {
    // An index that does not parse becomes -1 and sorts first. Like an index past the payload's
    // statements, it publishes only its "A" property.
    const long index = ToInt32Def(table[k + 1], -1);
    byIndex.push_back({index, table[k]});
  }
  std::sort(byIndex.begin(), byIndex.end());
  std::vector<std::string> out;
  for (const auto& [index, header] : byIndex) {
    out.push_back("A" + header);
    const std::string statement =
        index >= 0 && size_t(index) < payload.names.size() ? payload.names[size_t(index)] : "";
    for (int n = 1; n <= ValuesOf(statement); ++n) out.push_back("P" + header + "_" + std::to_string(n));
  }
  return out;
}

}  // namespace vornik
