// The component state file: the component lists, the folders of the installation, the
// persistent variables and a trailer of three engine settings.
#include <algorithm>

#include "engine/script/components.h"
#include "engine/script/host.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"
#include "formats/text_lines.h"

namespace vornik {

namespace {

// Recorded as the origin of every variable that LoadText defines.
constexpr char kOrigin[] = "LoadComponents";
constexpr char kListEnd[] = "$";
// The name line that opens the trailer. Parse accepts a file only when exactly two more name/value
// pairs follow it.
constexpr char kTrailerName[] = "VESK64WOW";

// Each entry goes on its own CRLF line, and the end marker is written even for an empty list, so
// Parse finds six ended lists in any text SaveText wrote.
void AppendList(std::string& out, const TextList& list) {
  for (const auto& line : list) out += line + "\r\n";
  out += std::string(kListEnd) + "\r\n";
}

std::string ValueOf(const char* name) { return VariableExists(name) ? GetVariable(name) : std::string(); }

// Sections 11 to 14: the persistent variables and the trailer, with their current values.
std::string VariablesAndTrailer() {
  std::string out;
  // EncodeNewlines keeps a multi-line value on one line. The test's "line one\r\nline two" is
  // written as a single value line, and DecodeNewlines restores it on load.
  for (const auto& name : PersistentVariables()) out += name + "\r\n" + EncodeNewlines(ValueOf(name.c_str())) + "\r\n";
  // The trailer's value is the host bitness mode. OVERRIDECACHE and NATIVE_ENGINE are the two
  // pairs that LoadText defines after it without making them persistent.
  out += std::string(kTrailerName) + "\r\n" + HostBitnessMode() + "\r\n";
  out += "OVERRIDECACHE\r\n" + EncodeNewlines(ValueOf("OVERRIDECACHE")) + "\r\n";
  out += "NATIVE_ENGINE\r\n" + EncodeNewlines(ValueOf("NATIVE_ENGINE")) + "\r\n";
  return out;
}

// A state file taken apart; `ok` false when it is not one this system wrote (lists not
// ended, folders or the trailer missing, a name without its value).
struct ParsedState {
  bool ok = false;
  TextList lists[6];
  TextList folders;      // sections 7 to 10
  TextList pairs;        // sections 11 to 14, names and values alternating
  size_t keptLines = 0;  // lines of sections 1 to 10
};

ParsedState Parse(const std::string& text) {
  ParsedState p;
  TextList lines = SplitLines(text);
  size_t at = 0;
  // Each list takes the lines up to its "$". Reaching the end of the text first returns with ok
  // still false.
  for (auto& list : p.lists) {
    while (at < lines.size() && lines[at] != kListEnd) list.push_back(lines[at++]);
    if (at == lines.size()) return p;
    ++at;
  }
  // Four folder lines must follow, in SaveText's order: TARGETDIR, ALLUSERS, STARTMENU and the
  // data folder.
  if (at + 4 > lines.size()) return p;
  p.folders.assign(lines.begin() + at, lines.begin() + at + 4);
  at += 4;
  // This is set before the remaining checks run. So Save's refreshing form keeps sections 1 to 10
  // even of a file whose variable part fails those checks.
  p.keptLines = at;
  p.pairs.assign(lines.begin() + at, lines.end());
  if (p.pairs.size() % 2 != 0) return p;
  if (p.lists[0].size() != p.lists[1].size() || p.lists[5].size() % 2 != 0) return p;
  // The last pair named like the trailer decides. With NOTE, v, VESK64WOW, x64, OVERRIDECACHE, "",
  // NATIVE_ENGINE, TRUE, the trailer sits at k = 2, and 2 + 6 equals the eight lines.
  for (size_t k = 0; k < p.pairs.size(); k += 2)
    if (p.pairs[k] == kTrailerName) p.ok = k + 6 == p.pairs.size();
  return p;
}

}  // namespace

std::string ComponentTable::SaveText(bool dataFolder) const {
  std::string out;
  AppendList(out, names_);
  AppendList(out, states_);
  AppendList(out, deleted_);
  AppendList(out, hidden_);
  AppendList(out, locked_);
  AppendList(out, sizes_);
  out += ValueOf("TARGETDIR") + "\r\n" + ValueOf("ALLUSERS") + "\r\n" + ValueOf("STARTMENU") + "\r\n";
  out += (dataFolder ? HostShortPath(dataFolder_) : std::string()) + "\r\n";
  return out + VariablesAndTrailer();
}

bool ComponentTable::Save(const std::string& file, bool full, bool dataFolder) const {
  std::string old;
  // Only the refreshing form reads the old file. A file that cannot be read, or that Parse could
  // not take apart up to its folders, falls through to the full form.
  if (!full && ReadFileBytes(file, old)) {
    ParsedState p = Parse(old);
    if (p.keptLines > 0) {
      TextList lines = SplitLines(old);
      // Cutting after the folder lines keeps the old components, states and folders word for word.
      // Only the variables and the trailer are current.
      lines.resize(p.keptLines);
      return WriteFileBytes(file, JoinLinesCrLf(lines) + VariablesAndTrailer());
    }
  }
  return WriteFileBytes(file, SaveText(dataFolder));
}

bool ComponentTable::Load(const std::string& file, bool merge, bool dropSizes) {
  std::string text;
  if (!ReadFileBytes(file, text)) return false;
  return LoadText(text, merge, dropSizes);
}

bool ComponentTable::LoadText(const std::string& text, bool merge, bool dropSizes) {
  ParsedState p = Parse(text);
  // Parse runs before any member or variable is touched, so a refused file leaves everything as it
  // was.
  if (!p.ok) return false;
  if (!merge) {
    names_ = p.lists[0];
    states_ = p.lists[1];
    descriptions_.assign(names_.size(), std::string());
    if (!dropSizes) sizes_ = p.lists[5];
    dataFolder_ = p.folders[3];
  } else {
    // Merging copies a file state only onto a component already defined, matched without regard to
    // case. Names the script did not define are skipped, and sizes are never read.
    for (size_t k = 0; k < p.lists[0].size(); ++k) {
      int i = IndexOf(p.lists[0][k]);
      if (i >= 0) states_[i] = p.lists[1][k];
    }
  }
  deleted_ = p.lists[2];
  hidden_ = p.lists[3];
  locked_ = p.lists[4];
  DefineVariable("TARGETDIR", p.folders[0], kOrigin);
  DefineVariable("ALLUSERS", p.folders[1], kOrigin);
  DefineVariable("STARTMENU", p.folders[2], kOrigin);
  TextList& persistent = PersistentVariables();
  // Pairs before the trailer are persistent variables. Each name joins the persistent list once,
  // compared without case, and is defined with its decoded value.
  for (size_t k = 0; k < p.pairs.size(); k += 2) {
    const std::string& name = p.pairs[k];
    std::string value = DecodeNewlines(p.pairs[k + 1]);
    if (name == kTrailerName) {
      // The trailer sets the bitness mode, then defines at most the two following pairs without
      // making them persistent, then ends the loop.
      HostSetBitnessMode(value);
      for (size_t t = k + 2; t + 1 < p.pairs.size() && t <= k + 4; t += 2)
        DefineVariable(p.pairs[t], DecodeNewlines(p.pairs[t + 1]), kOrigin);
      break;
    }
    if (std::none_of(persistent.begin(), persistent.end(), [&](const std::string& n) { return EqualsNoCase(n, name); }))
      persistent.push_back(name);
    DefineVariable(name, value, kOrigin);
  }
  return true;
}

}  // namespace vornik
