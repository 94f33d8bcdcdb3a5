/*
 * Turns a CheckReport into the text, JSON and JUnit XML forms, and decides which problems fail a
 * check. Problems is the one list of reasons for failing; the text verdict, the JSON "problems"
 * array and the JUnit failure messages all draw on it. Changes are printed grouped by kind in
 * kKinds order, each through DescribeChange. Left entries are split into those the install added
 * (left behind) and all others (not restored). Json and Xml escape every string placed in their
 * output, and TraceReasons pulls failure lines out of a UTF-16 trace.
 */
#include "checker/report.h"

#include <cstdio>

#include "formats/ansi.h"

namespace vornik::check {

namespace {

// Gives "1 entry is" for one and "3 entries are" for three.
std::string Plural(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// A run that did not happen shows its note, or "not run". A negative code means there is no exit
// code, and the note is shown in its place.
std::string RunLine(const char* what, const RunReport& run) {
  if (!run.ran) return std::string(what) + ": " + (run.note.empty() ? "not run" : run.note);
  std::string line = std::string(what) + ": " + run.command + "\n  exit code: ";
  if (run.code < 0) return line + "none (" + run.note + ")";
  line += std::to_string(run.code);
  std::string meaning = ExitCodeMeaning(run.code);
  if (!meaning.empty()) line += " (" + meaning + ")";
  return line;
}

// The changes grouped by kind, each line indented.
std::string Grouped(const std::vector<Change>& changes, const std::string& indent) {
  // Makes one pass to count and a second to list, so a kind with no changes prints nothing and
  // each heading carries its count.
  std::string text;
  for (Kind kind : kKinds) {
    size_t count = 0;
    for (const Change& c : changes) count += c.kind == kind;
    if (!count) continue;
    text += indent + KindName(kind) + " (" + std::to_string(count) + "):\n";
    for (const Change& c : changes)
      if (c.kind == kind) text += indent + "  " + DescribeChange(c) + "\n";
  }
  return text;
}

// With added true it picks Added changes; with false, every other action.
std::vector<Change> Only(const std::vector<Change>& changes, bool added) {
  std::vector<Change> part;
  for (const Change& c : changes)
    if ((c.action == Action::Added) == added) part.push_back(c);
  return part;
}

std::string Json(const std::string& text) {
  std::string out = "\"";
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

std::string JsonChanges(const std::vector<Change>& changes) {
  std::string out = "[";
  for (size_t i = 0; i < changes.size(); ++i) {
    const Change& c = changes[i];
    // The entry name comes from two flags: registry with container is "key", registry alone is
    // "value", container alone is "folder", and neither is "file".
    out += std::string(i ? ",\n    " : "\n    ") + "{\"kind\": " + Json(KindName(c.kind)) +
           ", \"action\": " + Json(ActionName(c.action)) + ", \"subject\": " + Json(c.subject) +
           ", \"entry\": " + Json(c.registry ? (c.container ? "key" : "value") : (c.container ? "folder" : "file"));
    // "before" is left out for Added and "after" for Removed, so any other action carries both.
    if (c.action != Action::Added) out += ", \"before\": " + Json(c.before);
    if (c.action != Action::Removed) out += ", \"after\": " + Json(c.after);
    out += "}";
  }
  return out + (changes.empty() ? "]" : "\n  ]");
}

std::string JsonRun(const RunReport& run) {
  // When the code is negative, exit_code is null and "meaning" carries the note instead.
  std::string out = "{\"ran\": " + std::string(run.ran ? "true" : "false") + ", \"command\": " + Json(run.command) +
                    ", \"exit_code\": " + (run.code < 0 ? "null" : std::to_string(run.code)) +
                    ", \"meaning\": " + Json(run.code < 0 ? run.note : ExitCodeMeaning(run.code)) +
                    ", \"succeeded\": " + (run.Succeeded() ? "true" : "false") + ", \"reasons\": [";
  for (size_t i = 0; i < run.reasons.size(); ++i) out += (i ? ", " : "") + Json(run.reasons[i]);
  return out + "]}";
}

std::string Xml(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        // Carriage returns are replaced with a space as well; newlines and tabs are kept.
        if (c < 0x20 && c != '\n' && c != '\t')
          out += ' ';  // not allowed in XML 1.0
        else
          out += char(c);
    }
  }
  return out;
}

std::string Trim(const std::string& line) {
  size_t first = line.find_first_not_of(" \t\r");
  size_t last = line.find_last_not_of(" \t\r");
  // All-blank text gives "", and "  x \r" gives "x".
  return first == std::string::npos ? std::string() : line.substr(first, last - first + 1);
}

}  // namespace

std::string ExitCodeMeaning(long long code) {
  switch (code) {
    case 0:
      return "success";
    case 3010:
      return "success, restart needed";
    case 1602:
      return "cancelled";
    case 1603:
      return "fatal error";
    case 1605:
      return "the product is not installed";
    case 1618:
      return "another run of this setup is in progress";
    case 314:
      return "the setup's script is damaged";
  }
  return "failed";
}

std::vector<std::string> TraceReasons(const std::string& utf16Text) {
  // The trace is read as little-endian UTF-16 two bytes at a time; an odd last byte is dropped.
  std::u16string wide(utf16Text.size() / 2, u'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    wide[i] =
        char16_t(static_cast<unsigned char>(utf16Text[2 * i]) | static_cast<unsigned char>(utf16Text[2 * i + 1]) << 8);
  const std::string text = Utf16ToUtf8(wide);
  std::vector<std::string> reasons;
  // Lines between the NATIVE ERROR markers become "change failed: …" reasons. Outside them, lines
  // that contain <ExitCode> or <RuntimeError> are kept whole. A marker counts only when it is the
  // entire trimmed line.
  bool inError = false;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (line == "<NATIVE ERROR>") {
      inError = true;
    } else if (line == "</NATIVE ERROR>") {
      inError = false;
    } else if (inError) {
      reasons.push_back("change failed: " + line);
    } else if (line.find("<ExitCode>") != std::string::npos || line.find("<RuntimeError>") != std::string::npos) {
      reasons.push_back(line);
    }
  }
  return reasons;
}

std::vector<std::string> CheckReport::Problems() const {
  std::vector<std::string> problems;
  // Only the first failing stage is named: a failed install hides the uninstall's state, and a
  // missing uninstall is reported only after a successful install. Leftovers add a problem in
  // every case, so a failed install that left 2 entries gives two problems.
  if (!install.Succeeded()) {
    problems.push_back("the install failed: " + (install.code >= 0 ? "exit code " + std::to_string(install.code) +
                                                                         " (" + ExitCodeMeaning(install.code) + ")"
                                                                   : install.note));
  } else if (!uninstall.ran) {
    problems.push_back("the install registered no uninstall command");
  } else if (!uninstall.Succeeded()) {
    problems.push_back("the uninstall failed: " + (uninstall.code >= 0
                                                       ? "exit code " + std::to_string(uninstall.code) + " (" +
                                                             ExitCodeMeaning(uninstall.code) + ")"
                                                       : uninstall.note));
  }
  if (!left.empty()) problems.push_back(Plural(left.size(), "entry is", "entries are") + " not as before the install");
  return problems;
}

std::string TextReport(const CheckReport& r) {
  std::string text = "zelcheck " + r.setup + "\n\n" + RunLine("install", r.install) + "\n";
  for (const std::string& page : r.install.pages) text += "  " + page + "\n";
  for (const std::string& reason : r.install.reasons) text += "  trace: " + reason + "\n";
  text += "\nwhat the install changed:\n";
  text += r.installed.empty() ? "  nothing\n" : Grouped(r.installed, "  ");
  text += "\n" + RunLine("uninstall", r.uninstall) + "\n";
  for (const std::string& reason : r.uninstall.reasons) text += "  trace: " + reason + "\n";
  // Left entries the install added count as left behind; any other action means something the
  // install changed was not restored.
  const std::vector<Change> leftBehind = Only(r.left, true), notRestored = Only(r.left, false);
  text += "\nwhat the uninstall left:\n";
  text += leftBehind.empty() ? "  nothing\n" : Grouped(leftBehind, "  ");
  text += "\nwhat the install changed that the uninstall did not restore:\n";
  text += notRestored.empty() ? "  nothing\n" : Grouped(notRestored, "  ");
  if (!r.allowed.empty())
    text += "\nallowed to stay by " + r.allowFile + " (" + std::to_string(r.allowed.size()) + "):\n" +
            Grouped(r.allowed, "  ");
  if (!r.noise.empty())
    text += "\nwritten by Wine and by the engine on every run (not counted, " + std::to_string(r.noise.size()) +
            "):\n" + Grouped(r.noise, "  ");
  for (const std::string& note : r.notes) text += "\nnote: " + note + "\n";
  // The PASSED line is written only when Problems is empty; 3010 adds the restart remark.
  const std::vector<std::string> problems = r.Problems();
  if (problems.empty()) {
    text += "\nPASSED: the install succeeded";
    if (r.install.code == 3010) text += " (a restart is needed)";
    text += " and the uninstall left nothing behind\n";
  } else {
    text += "\nFAILED:\n";
    for (const std::string& problem : problems) text += "  " + problem + "\n";
  }
  return text;
}

std::string JsonReport(const CheckReport& r) {
  std::string out = "{\n  \"setup\": " + Json(r.setup) + ",\n  \"passed\": " + (r.Passed() ? "true" : "false") +
                    ",\n  \"problems\": [";
  const std::vector<std::string> problems = r.Problems();
  for (size_t i = 0; i < problems.size(); ++i) out += (i ? ", " : "") + Json(problems[i]);
  out += "],\n  \"install\": " + JsonRun(r.install) + ",\n  \"uninstall\": " + JsonRun(r.uninstall) +
         ",\n  \"installed\": " + JsonChanges(r.installed) + ",\n  \"left\": " + JsonChanges(r.left) +
         ",\n  \"allowed\": " + JsonChanges(r.allowed) + ",\n  \"noise\": " + JsonChanges(r.noise) +
         ",\n  \"notes\": [";
  for (size_t i = 0; i < r.notes.size(); ++i) out += (i ? ", " : "") + Json(r.notes[i]);
  return out + "]\n}\n";
}

std::string JunitReport(const CheckReport& r) {
  // The suite always holds two testcases, install and uninstall, so failures ranges from 0 to 2.
  const bool installFailed = !r.install.Succeeded();
  std::string installBody, uninstallBody;
  std::string installOut =
      "exit code " + (r.install.code >= 0 ? std::to_string(r.install.code) : r.install.note) + "\n";
  for (const std::string& reason : r.install.reasons) installOut += reason + "\n";
  installOut += "\nwhat the install changed:\n" + (r.installed.empty() ? "  nothing\n" : Grouped(r.installed, "  "));
  if (installFailed) {
    // front() always exists here, because Problems adds a first entry whenever the install did not
    // succeed.
    std::string message = r.Problems().front();
    installBody = "      <failure message=\"" + Xml(message) + "\" type=\"install\">" + Xml(message + "\n");
    for (const std::string& reason : r.install.reasons) installBody += Xml(reason + "\n");
    installBody += "</failure>\n";
  }
  std::string leftText;
  if (!r.left.empty()) leftText = Grouped(r.left, "");
  int failures = installFailed ? 1 : 0;
  // After a failed install, the uninstall case is skipped unless entries were left; then it
  // becomes a leftovers failure, and the skipped attribute is 1 only in the first case.
  if (installFailed) {
    uninstallBody = "      <skipped message=\"the install failed\"/>\n";
    if (!r.left.empty()) {
      // a failed install must leave the machine as it was: what it left is the uninstall's failure
      uninstallBody = "      <failure message=\"" +
                      Xml("the failed install left " + Plural(r.left.size(), "entry", "entries")) +
                      "\" type=\"leftovers\">" + Xml(leftText) + "</failure>\n";
      ++failures;
    }
  } else if (!r.uninstall.ran || !r.uninstall.Succeeded() || !r.left.empty()) {
    std::string message;
    for (const std::string& problem : r.Problems()) message += (message.empty() ? "" : "; ") + problem;
    std::string body = message + "\n";
    for (const std::string& reason : r.uninstall.reasons) body += reason + "\n";
    if (!leftText.empty()) body += "\nleft:\n" + leftText;
    uninstallBody = "      <failure message=\"" + Xml(message) + "\" type=\"" +
                    (r.left.empty() ? "uninstall" : "leftovers") + "\">" + Xml(body) + "</failure>\n";
    ++failures;
  }
  char seconds[32];
  // The duration is written with three decimals, so 12.5 seconds becomes "12.500".
  std::snprintf(seconds, sizeof seconds, "%.3f", r.seconds);
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuite name=\"zelcheck " + Xml(r.setup) +
         "\" tests=\"2\" failures=\"" + std::to_string(failures) + "\" errors=\"0\" skipped=\"" +
         (installFailed && r.left.empty() ? "1" : "0") + "\" time=\"" + seconds + "\">\n" +
         "  <testcase classname=\"zelcheck\" name=\"install\">\n" + installBody + "      <system-out>" +
         Xml(installOut) + "</system-out>\n  </testcase>\n" +
         "  <testcase classname=\"zelcheck\" name=\"uninstall\">\n" + uninstallBody + "  </testcase>\n</testsuite>\n";
}

}  // namespace vornik::check
