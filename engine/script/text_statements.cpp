// String, variable and arithmetic statements: "Set Variable", "Convert Case", "Replace
// String", "Extract Path", "Parse String" and "Mathematics". ("Get Temporary File" and
// "Convert Path" ask the file system and live in engine/statements/path_statements.cpp.)
#include <algorithm>
#include <limits>
#include <optional>

#include "engine/script/compiled_script.h"
#include "engine/script/engine_state.h"
#include "engine/script/host.h"
#include "engine/script/run_outcome.h"
#include "engine/script/statement_text.h"
#include "engine/script/statements.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

const char kPersistMarker[] = "$VESK$VESK$";

// ---- Set Variable -------------------------------------------------------------------------

// The undo log follows NATIVE_LOGGING: entries pending so far go to the location that applied
// until now; a new location must hold the whole log or none of it (then it is made). Returns
// the value to assign: empty when the new location cannot be used.
std::string ChangeNativeLogging(std::string value) {
  if (value.empty()) {
    HostFlushUndoLog();
  } else if (!EqualsNoCase(value, "FALSE")) {
    if (!HostUndoLogFilesPresent(value, true)) value.clear();
    else if (HostUndoEntriesPending()) HostFlushUndoLog();
  }
  return value;
}

// Sets the engine's progress-refresh flag for the lifetime of the object.
struct ProgressRefreshScope {
  ProgressRefreshScope() { Engine().ProgressRefreshActive = true; }
  ~ProgressRefreshScope() { Engine().ProgressRefreshActive = false; }
  ProgressRefreshScope(const ProgressRefreshScope&) = delete;
  ProgressRefreshScope& operator=(const ProgressRefreshScope&) = delete;
};

void SetVariable(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  std::string value = ExpandVariables(TranslatedParameter(s, i, 2, 1));
  std::string p1 = RawParameter(s, i, 1);
  bool persistent = false;
  size_t m = p1.find(kPersistMarker);
  if (m != std::string::npos) {
    persistent = p1.substr(m + sizeof kPersistMarker - 1) == "TRUE";
    p1 = p1.substr(0, m);
  }
  std::string name = PlainOrWrappedName(p1);
  DefineFirst(name, origin);
  if (EqualsNoCase(name, "NATIVE_LOGGING") && value != GetVariable(name)) value = ChangeNativeLogging(value);
  AssignVariable(name, value, origin);
  if (persistent) {
    TextList& names = PersistentVariables();
    if (std::none_of(names.begin(), names.end(), [&](const std::string& n) { return EqualsNoCase(n, name); }))
      names.push_back(name);
  }
  if (EqualsNoCase(name, "ABORT")) {
    AssignVariable("VESK_IsCancelled", value, "Set Variable Tricke");
    if (ToBool(value)) NoteRunOutcome(kExitUserCancelled, "the script cancelled the setup (ABORT)");
  }
  const bool timeout = EqualsNoCase(name, "VESK_TIMEOUT");
  const bool progress = EqualsNoCase(name, "PROGRESS") || EqualsNoCase(name, "PROGRESSTEXT");
  if (!timeout && !progress) return;
  ProgressRefreshScope refreshing;
  if (timeout) Engine().WebTimeoutSeconds = ToInt32Def(value, 10);
  if (progress) {
    int32_t position = IntegerOrError(GetVariable("PROGRESS"));
    HostReportProgress(GetVariable("PROGRESSTEXT"), false, 0, 100, position);
  }
}

// ---- Convert Case, Replace String, Extract Path ----------------------------------------------

void ConvertCase(const CompiledScript& s, int32_t i) {
  std::string name = RawParameter(s, i, 1);
  std::string value = ExpandPathText(GetVariable(name));
  AssignVariable(name, BoolParameter(s, i, 2) ? AnsiUpperCase(value) : AnsiLowerCase(value), ActionOrigin(s, i));
}

void ReplaceString(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  std::string name = PlainOrWrappedName(RawParameter(s, i, 1));
  std::string value = GetVariable(name);
  std::string find = EncodeNewlines(ExpandedParameter(s, i, 2));
  std::string replacement = EncodeNewlines(ExpandedParameter(s, i, 3));
  std::string encoded = EncodeNewlines(value);
  // nothing to look for: the value stays as it is, line breaks included
  if (!encoded.empty() && !find.empty() && encoded.size() >= find.size())
    value = ReplaceText(encoded, find, replacement, BoolParameter(s, i, 4), BoolParameter(s, i, 5));
  DefineResult(name, value, origin);
}

// "C:" of "C:\a", "\\server\share" of "\\server\share\a"; empty when the path has neither.
std::string ExtractFileDrive(std::string_view path) {
  if (path.size() >= 2 && path[1] == ':') return std::string(path.substr(0, 2));
  if (path.size() >= 2 && path[0] == '\\' && path[1] == '\\') {
    size_t server = path.find('\\', 2);
    if (server == std::string_view::npos) return std::string(path);
    size_t share = path.find('\\', server + 1);
    return std::string(share == std::string_view::npos ? path : path.substr(0, share));
  }
  return std::string();
}

std::string WithBackslash(const std::string& folder) {
  return folder.empty() ? folder : IncludeTrailingBackslash(folder);
}

std::string PathPart(const std::string& path, int32_t part) {
  switch (part) {
    case 0: return ExtractFileName(path);
    case 1: {
      std::string name = ExtractFileName(path);
      return name.substr(0, name.size() - ExtractFileExt(name).size());
    }
    case 2: {
      std::string ext = ExtractFileExt(path);
      return ext.empty() ? ext : ext.substr(1);
    }
    case 3: return WithBackslash(ExtractFilePath(path));
    case 4: return WithBackslash(ExtractFilePath(ExcludeTrailingBackslash(WithBackslash(ExtractFilePath(path)))));
    case 5: return WithBackslash(ExtractFileDrive(path));
    case 6: return ReplaceAll(path, "\\\\", "\\", false);
    default: return path;
  }
}

void ExtractPath(const CompiledScript& s, int32_t i) {
  std::string name = RawParameter(s, i, 1);
  int32_t part = IntegerOrError(RawParameter(s, i, 2));
  AssignVariable(name, PathPart(ExpandPathText(GetVariable(name)), part), ActionOrigin(s, i));
}

// ---- Parse String -----------------------------------------------------------------------------

// Delphi-style Copy on 1-based positions: a start below 1 counts as 1, a count below 1 gives
// nothing, and the text's end bounds both.
std::string CopyText(const std::string& text, int64_t start, int64_t count) {
  if (start < 1) start = 1;
  if (count < 1 || start > int64_t(text.size())) return std::string();
  return text.substr(size_t(start - 1), size_t(std::min<int64_t>(count, int64_t(text.size()) - start + 1)));
}

void ParseString(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  const std::string source = ExpandPathText(ExpandedParameter(s, i, 1));
  const std::string pattern = ExpandPathText(ExpandedParameter(s, i, 2));
  const std::string leftName = RawParameter(s, i, 3), rightName = RawParameter(s, i, 4);
  if (!leftName.empty()) DefineFirst(leftName, origin);
  if (!rightName.empty()) DefineFirst(rightName, origin);
  const int32_t mode = IntegerOrError(RawParameter(s, i, 5));
  const bool trim = BoolParameter(s, i, 6);
  std::string hay = source, needle = pattern;
  if (BoolParameter(s, i, 7)) {
    std::string lowerHay = AnsiLowerCase(source), lowerNeedle = AnsiLowerCase(pattern);
    if (lowerHay.size() == hay.size() && lowerNeedle.size() == needle.size()) {
      hay = std::move(lowerHay);
      needle = std::move(lowerNeedle);
    }
  }
  const int64_t length = int64_t(hay.size());
  int64_t p = 0, w = 1, g = 1;  // 1-based position of the split, width of the separator, gap
  switch (mode) {
    case 0: {  // first occurrence; none: everything on the left
      w = int64_t(needle.size());
      size_t at = needle.empty() ? std::string::npos : hay.find(needle);
      p = at == std::string::npos ? length + 1 : int64_t(at) + 1;
      break;
    }
    case 1: {  // last occurrence; none: everything on the right
      w = int64_t(needle.size());
      size_t at = needle.empty() ? std::string::npos : hay.rfind(needle);
      if (at == std::string::npos) {
        p = 1;
        w = 0;
      } else {
        p = int64_t(at) + 1;
      }
      break;
    }
    case 2: {  // split after N characters
      g = 0;
      auto n = ParseInt32(needle);
      p = n ? *n : 0;
      if (n && *n == 0) {  // all on the right
        p = 1;
        g = 1;
        w = -1;
      }
      break;
    }
    case 3: {  // keep the last N characters on the right
      g = 0;
      auto n = ParseInt32(needle);
      p = n ? length - *n : 0;
      break;
    }
    default: break;
  }
  std::string left, right;
  if (p != 0) {
    left = CopyText(source, 1, p - g);
    right = CopyText(source, p + w, std::numeric_limits<int64_t>::max());
  }
  if (trim) {
    left = TrimBlanks(left);
    right = TrimBlanks(right);
  }
  if (!leftName.empty()) DefineResult(leftName, left, origin);
  if (!rightName.empty()) DefineResult(rightName, right, origin);
}

// ---- Mathematics ------------------------------------------------------------------------------

int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// The result of operation `op`, or nothing where the operation fails: a text that is not an
// integer, division by zero, a result outside 64 bits, an unknown operation.
std::optional<std::string> Calculate(int64_t op, const std::string& textA, const std::string& textB) {
  if (op == 11) {
    if (textA.empty()) return std::nullopt;
    return std::to_string(static_cast<unsigned char>(textA[0]));
  }
  auto a = ParseInt64(textA);
  if (!a) return std::nullopt;
  std::optional<int64_t> b;
  if (op < 10 || op == 13) {
    b = ParseInt64(textB);
    if (!b) return std::nullopt;
  }
  const int64_t A = *a, B = b.value_or(0);
  int64_t r = 0;
  switch (op) {
    case 0:
      if (__builtin_add_overflow(A, B, &r)) return std::nullopt;
      break;
    case 1:
      if (__builtin_sub_overflow(A, B, &r)) return std::nullopt;
      break;
    case 2:
      if (__builtin_mul_overflow(A, B, &r)) return std::nullopt;
      break;
    case 3:
      if (B == 0 || (A == std::numeric_limits<int64_t>::min() && B == -1)) return std::nullopt;
      r = A / B;
      break;
    case 4:
      if (B == 0) return std::nullopt;
      r = B == -1 ? 0 : A % B;
      break;
    case 5: r = A & B; break;
    case 6: r = A | B; break;
    case 7: r = A ^ B; break;
    case 8:  // bits shifted out beyond 64 leave 0; a negative count is no shift count
    case 9:
      if (B < 0) return std::nullopt;
      if (B >= 64) r = 0;
      else if (op == 8) r = static_cast<int64_t>(static_cast<uint64_t>(A) << B);
      else r = static_cast<int64_t>(static_cast<uint64_t>(A) >> B);
      break;
    case 10: r = ~A; break;
    case 12: return std::string(1, static_cast<char>(A & 0xFF));
    case 13:
      RandomState().m = Low32(A);
      RandomState().c = Low32(B);
      if (__builtin_add_overflow(A, B, &r)) return std::nullopt;
      break;
    case 14:
      RandomState().s = Low32(A);
      r = RandomState().s;
      break;
    case 15: {
      RandomStateValues& rs = RandomState();
      uint32_t x32 = uint32_t(rs.m) * uint32_t(rs.s) + uint32_t(rs.c);  // wraps in 32 bits
      int64_t x = static_cast<int32_t>(x32);
      rs.s = static_cast<int32_t>(x % 32767);
      if (A == 0) return std::nullopt;
      r = x % A;
      break;
    }
    default: return std::nullopt;
  }
  return std::to_string(r);
}

void Mathematics(const CompiledScript& s, int32_t i) {
  const std::string origin = ActionOrigin(s, i);
  std::string result = RawParameter(s, i, 4);
  DefineFirst(result, origin);
  std::optional<std::string> value;
  if (auto op = ParseInt64(RawParameter(s, i, 3))) {
    std::string a = ExpandedParameter(s, i, 1);
    std::string b = (*op < 10 || *op == 13) ? ExpandedParameter(s, i, 2) : std::string();
    value = Calculate(*op, a, b);
  }
  AssignVariable(result, value.value_or(std::string()), origin);
}

}  // namespace

void RegisterTextStatements() {
  RegisterStatement("Set Variable", SetVariable);
  RegisterStatement("Convert Case", ConvertCase);
  RegisterStatement("Replace String", ReplaceString);
  RegisterStatement("Extract Path", ExtractPath);
  RegisterStatement("Parse String", ParseString);
  RegisterStatement("Mathematics", Mathematics);
}

}  // namespace vornik
