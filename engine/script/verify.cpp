/*
 * Checks a compiled script before it runs, in passes driven by Verifier::Run: block nesting, then
 * label uniqueness, then (only if both succeed) the entry of persistent and script-defined
 * variables into the global variable store, then per-statement parameter checks, then the contents
 * of wizard loops. Run first clears the store and seeds built-in variables; the later passes ask
 * the store through VariableExists, and it stays filled after return. VerifyScript stops at the
 * first error and returns it. VerifyScriptAll goes on and collects errors, dropping any error
 * whose statement index matches the one recorded just before it. The parameter pass also fills the
 * caller's statement-state list.
 */
#include "engine/script/verify.h"

#include <cstring>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/script/compiled_script.h"
#include "engine/script/conditions.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik {

namespace {

// The origin recorded for every variable the verifier defines.
const char* const kOrigin = "Compilation";
// Separates a Set Variable name from its persist flag in parameter 1, as in "KEEP$VESK$VESK$TRUE".
const char* const kPersistMarker = "$VESK$VESK$";

// Seeded with the value "FALSE" by Run.
const char* const kFalseVariables[] = {"VESK_TIMEOUT", "GPOPATH", "SETUPPATH", "NATIVE_ENGINE"};
// Seeded as empty by Run, so checks that name these built-ins find them defined.
const char* const kEmptyVariables[] = {
    "NATIVE_OLDLOG", "NATIVE_LOGGING", "VESK_COMPRESSCACHE", "VESK_DISABLEROLLBACK",
    "VESK_DISABLEVISTARESTARTMANAGER", "IISHOST", "OVERRIDECACHE", "VESKLOGO", "TIME", "DATE", "NEWINSTANCE",
    "SELECTED", "WINDOWHANDLE", "EXEDIR", "EXEFILE", "UNINSTALLLINK", "ENGINECACHE", "COPYWEBLOCK", "ABORT", "SILENT",
    "LOGGED", "CMDLINE", "REBOOTNOW", "SFXPATH", "SFXFILE", "LASTERROR", "PROGRESSMODE",
    "CUSTOM_TASKBAR_PROGRESS_ENABLED", "CUSTOM_TASKBAR_PROGRESS_PERCENT", "CUSTOM_TASKBAR_PROGRESS_MAX",
    "PROGRESSTEXT", "PROGRESS", "LICENSE", "USERNAME", "USERCOMPANY", "REBOOTCOMPUTER", "RUNAPP", "RUNAPPCHECKED", "WIZARD", "VERSION",
    "TARGETDIR", "STARTMENU", "ADVERTISE", "ALLUSERS", "COMPLETE", "MINIMUM", "PERSONALIZED", "GLASS", "MODIFY",
    "REPAIR", "REMOVE", "DATADIR", "PRODUCTCODE", "REVISIONCODE", "ROOTDIR", "MAINTENANCE", "NEWLINE",
    "NEEDSUPGRADE", "RECOMMENDEDUPGRADE", "TITLE", "COMPANY", "TEMPDIR", "SUPPORTDIR", "MSIFILE", "LANGUAGE",
    "ABORTONERROR", "ABORTEDONERROR", "SAVEDATA"};

// The statements whose state starts as "FALSE" instead of "SKIP". IsRecordingStatement also reads
// this set.
const std::unordered_set<std::string> kRecording = {
    "Delete Files", "Copy/Move Local Files", "Create Folder", "Create Shortcut", "Advertised Shortcut",
    "Edit INI File", "Install Files", "Install Assembly", "Set Environment", "Install Service",
    "Install ODBC Driver", "Create ODBC DSN", "Control Service", "Write Registry", "Create File Type",
    "Advertised File Type"};

// The parameters that name the variables a statement defines when it runs.
const std::unordered_map<std::string, std::vector<int>> kDefiningParameters = {
    {"Set Variable", {1}}, {"Get Temporary File", {1}}, {"Replace String", {1}}, {"Parse String", {3, 4}},
    {"Mathematics", {4}}, {"Evaluate Expression", {2}}, {"Get Component State", {2}},
    {"Get Component Space", {2}}, {"Localization Variable", {1}}, {"Does File/Folder Exist", {1}},
    {"Find All Files", {4}}, {"Check Disk Space", {1}}, {"Get File Version", {2}}, {"Check File Version", {1}},
    {"Read from Text File", {2, 3}}, {"Read Registry", {1}}, {"Check Registry", {1}},
    {"Get INI File Settings", {1}}, {"Get XML File Settings", {1}}, {"Get Environment", {2}},
    {"Run Program", {5}}, {"Run Program As", {8}}, {"Check Process", {2}}, {"Terminate Process", {2}},
    {"Check Service", {3}}, {"Get OS or SP Level", {1}}, {"Get System Settings", {1}},
    {"Get Folder Location", {1}}, {"System Restore", {3}}, {"Register Library", {3}},
    {"Get IIS Site List", {1}}, {"Get IIS Site Index", {2}}, {"Get IIS Property", {6}},
    {"IIS Anonymous User", {1}}, {"Apply Changes", {2}}, {"Apply Patch", {1}}, {"Is MSI Setup Installed", {2}},
    {"Run Light Mode Setup", {2}}, {"Display Dialog", {2}}, {"MessageBox", {5}}, {"Extract 7Zip Archive", {3}}};

// Keeps the text before the first marker: "X$VESK$VESK$TRUE" gives "X", and a parameter without
// the marker is returned unchanged.
std::string WithoutPersistMarker(const std::string& p) {
  size_t m = p.find(kPersistMarker);
  return m == std::string::npos ? p : p.substr(0, m);
}

// Rejects control bytes below 32 and the characters in the list. A NUL byte is caught by the first
// test, before strchr, which would match the terminator anyway.
bool IsLegalFileName(const std::string& name) {
  for (char c : name) {
    if (static_cast<unsigned char>(c) < 32 || std::strchr("\\/:*?\"<>|", c)) return false;
  }
  return true;
}

class Verifier {
 public:
  // Holds references, so the script and the state list must outlive the verifier. The state list
  // is cleared and refilled in place.
  Verifier(const CompiledScript& s, TextList& states, bool all) : s_(s), states_(states), all_(all) {}

  // The store is cleared before seeding, so variables from an earlier verification or run never
  // satisfy these checks.
  VerifyResult Run() {
    ClearVariables();
    states_.clear();
    for (const char* v : kFalseVariables) DefineVariable(v, "FALSE", kOrigin);
    DefineVariable("NATIVE_ROLLBACK", "TRUE", kOrigin);
    DefineVariable("NATIVE_ERROR", "PROMPT", kOrigin);
    DefineVariable("NATIVE_OVERWRITE", "PROMPT", kOrigin);
    DefineVariable("NATIVE_OVERWRITE_OLDER", "FALSE", kOrigin);
    DefineVariable("DELAYUNTIL_APPLYCHANGES", "FALSE", kOrigin);
    DefineVariable("NATIVE_PROGRESS", "0", kOrigin);
    for (const char* v : kEmptyVariables) DefineVariable(v, "", kOrigin);

    // In stop mode a nesting or label error skips every later pass. In collect mode both calls
    // return true after recording, so all passes run. The two variable passes must come before
    // Parameters, which looks names up in the store.
    if (Nesting() && Labels()) {
      PersistentVariables();
      ScriptDefinedVariables();
      if (Parameters()) WizardLoops();
    }
    return result_;
  }

  // Filled only in collect mode.
  const std::vector<VerifyResult>& All() const { return all_results_; }

 private:
  // Records an error. The engine stops at the first (false: stop); the builder goes on
  // (true), keeping the first error of each statement.
  bool Fail(int32_t index, std::string message, int parameter = 0) {
    // index is a statement index or VerifyResult::kUnbalanced. A parameter of 0 means the
    // statement as a whole.
    VerifyResult r;
    r.index = index;
    r.message = std::move(message);
    r.parameter = parameter;
    // Stop mode keeps this single error, and the false return makes each caller's `check &&
    // !Fail(...)` return at once.
    if (!all_) {
      result_ = std::move(r);
      return false;
    }
    // Suppresses a second error for the statement just reported, such as an If whose name and
    // value checks both fail.
    if (all_results_.empty() || all_results_.back().index != index) all_results_.push_back(std::move(r));
    return true;
  }
  // a malformed pool that ends inside a block reads as empty parameters here; the running
  // statement reports it
  std::string P(int32_t i, int n) const {
    // Turning the exception into "" makes Required and the name checks treat the parameter as
    // missing.
    try {
      return s_.GetParameter(i, n);
    } catch (const std::exception&) {
      return std::string();
    }
  }

  // Each opener pushes the current depths of the other two block kinds, and its closer compares
  // them again to detect crossed blocks. For While, If, Wend: the While pushes {dIf=0, dRepeat=0},
  // the If raises dIf to 1, and the Wend pops {0,0} while dIf is 1, so the error is at index 2.
  // The totals are compared after the loop.
  bool Nesting() {
    int ifOpened = 0, ifClosed = 0, whileOpened = 0, whileClosed = 0, repeatOpened = 0, repeatClosed = 0;
    int open = 0, dIf = 0, dWhile = 0, dRepeat = 0;
    bool wizardBlock = false;
    struct Pair {
      int a, b;
    };
    std::vector<Pair> ifStack, whileStack, repeatStack;
    for (int32_t i = 0; i < s_.Count(); ++i) {
      // Commented statements are skipped here, though the Labels pass counts them.
      if (s_.Commented(i)) continue;
      const std::string& n = s_.Name(i);
      if (n == "If") {
        ++ifOpened, ++open, ++dIf;
        wizardBlock = false;
        ifStack.push_back({dWhile, dRepeat});
      } else if (n == "Wizard Loop") {
        // Counts as an If opener for the End totals but touches neither dIf nor ifStack. While
        // wizardBlock is set, an End only updates the counts.
        ++ifOpened, ++open;
        wizardBlock = true;
      } else if (n == "End") {
        ++ifClosed, --open;
        if (wizardBlock) continue;
        --dIf;
        // An extra End finds the stack empty; the totals after the loop report it.
        if (!ifStack.empty()) {
          Pair p = ifStack.back();
          ifStack.pop_back();
          if ((p.a != dWhile || p.b != dRepeat) && !Fail(i, "IF conditional closed outside of LOOP scope"))
            return false;
        }
      } else if (n == "While") {
        ++whileOpened, ++open, ++dWhile;
        whileStack.push_back({dIf, dRepeat});
      } else if (n == "Wend") {
        ++whileClosed, --open, --dWhile;
        if (!whileStack.empty()) {
          Pair p = whileStack.back();
          whileStack.pop_back();
          if ((p.a != dIf || p.b != dRepeat) &&
              !Fail(i, "WHILE loop closed outside of CONDITIONAL or REPEAT loop scope"))
            return false;
        }
      } else if (n == "Repeat") {
        ++repeatOpened, ++open, ++dRepeat;
        repeatStack.push_back({dIf, dWhile});
      } else if (n == "Until") {
        ++repeatClosed, --open, --dRepeat;
        if (!repeatStack.empty()) {
          Pair p = repeatStack.back();
          repeatStack.pop_back();
          if ((p.a != dIf || p.b != dWhile) &&
              !Fail(i, "REPEAT loop closed outside of CONDITIONAL or WHILE loop scope"))
            return false;
        }
      } else if (n == "Break" || n == "Continue") {
        // Uses the totals, not the stacks: a Break is allowed once any While or Repeat has more
        // openers than closers so far.
        if (repeatOpened == repeatClosed && whileOpened == whileClosed &&
            !Fail(i, n + " not allowed outside of LOOP scope"))
          return false;
      } else if (n == "Label") {
        // open covers If, Wizard Loop, While and Repeat, minus their closers.
        if (open != 0 && !Fail(i, "LABEL statements cannot be nested inside loops/conditionals")) return false;
      }
    }
    // Reported against kUnbalanced rather than a statement, with the message telling which way the
    // count is off.
    if (ifOpened != ifClosed &&
        !Fail(VerifyResult::kUnbalanced,
              ifOpened > ifClosed ? "Insufficient END statements" : "Too many END statements"))
      return false;
    if (whileOpened != whileClosed &&
        !Fail(VerifyResult::kUnbalanced,
              whileOpened > whileClosed ? "Insufficient WEND statements" : "Too many WEND statements"))
      return false;
    if (repeatOpened != repeatClosed &&
        !Fail(VerifyResult::kUnbalanced,
              repeatOpened > repeatClosed ? "Insufficient UNTIL statements" : "Too many UNTIL statements"))
      return false;
    return true;
  }

  // Includes commented labels and compares names after ToUpperAZ, so "Setup" and "SETUP" clash.
  // The set filled here serves the GoTo check in Parameters.
  bool Labels() {
    for (int32_t i = 0; i < s_.Count(); ++i) {
      if (s_.Name(i) != "Label") continue;
      std::string label = P(i, 1);
      if (!labels_.insert(ToUpperAZ(label)).second && !Fail(i, "LABEL re-defined: " + label, 1)) return false;
    }
    return true;
  }

  // Defines NAME when a Set Variable's parameter 1 is "NAME", the marker, then exactly "TRUE".
  // Commented statements are included here, and the name is upper-cased.
  void PersistentVariables() {
    for (int32_t i = 0; i < s_.Count(); ++i) {
      if (s_.Name(i) != "Set Variable") continue;
      std::string p1 = P(i, 1);
      size_t m = p1.find(kPersistMarker);
      if (m == std::string::npos) continue;
      std::string name = p1.substr(0, m);
      if (p1.substr(m + std::strlen(kPersistMarker)) == "TRUE" && !VariableExists(name))
        DefineVariable(ToUpperAZ(name), "", kOrigin);
    }
  }

  // A variable that a statement of the script defines when it runs counts as defined for
  // the checks of every statement, whatever their order: a "GoTo Label" can run a later
  // statement first.
  void ScriptDefinedVariables() {
    // Names pass through PlainOrWrappedName after the persist marker is removed, so a parameter
    // such as "$FOUND$" defines FOUND. Commented statements define nothing.
    for (int32_t i = 0; i < s_.Count(); ++i) {
      if (s_.Commented(i)) continue;
      auto it = kDefiningParameters.find(s_.Name(i));
      if (it == kDefiningParameters.end()) continue;
      for (int n : it->second) {
        std::string name = PlainOrWrappedName(WithoutPersistMarker(P(i, n)));
        if (!name.empty() && !VariableExists(name)) DefineVariable(ToUpperAZ(name), "", kOrigin);
      }
    }
  }

  // An empty parameter fails, with the message attached to parameter n.
  bool Required(int32_t i, int n, const char* message = "Variable required") {
    return !P(i, n).empty() || Fail(i, message, n);
  }
  // A value parameter: $NAME$ must name a defined variable; a plain value always passes.
  bool DefinedValue(int32_t i, int n) {
    // When PlainOrWrappedName changed the text, it was a reference, and only then is the store
    // consulted.
    std::string p = P(i, n);
    std::string name = PlainOrWrappedName(p);
    if (name != p && !VariableExists(name) && !Fail(i, "Variable not defined: " + name, n)) return false;
    return true;
  }
  // A parameter that names a variable (plain, or wrapped in "$" where the statement allows it).
  bool DefinedName(int32_t i, int n, bool unwrap) {
    // Without unwrap, "$X$" is looked up as written and fails.
    std::string name = unwrap ? PlainOrWrappedName(P(i, n)) : P(i, n);
    return VariableExists(name) || Fail(i, "Variable not defined: " + name, n);
  }

  // Checks run in this order for each statement. In stop mode the first failure ends the pass.
  bool Parameters() {
    static const std::unordered_set<std::string> kFirstRequired = {
        "Get Folder Location", "Get INI File Settings", "Get XML File Settings", "Check File Version",
        "Get System Settings", "Get OS or SP Level", "Read Registry", "Check Registry", "Does File/Folder Exist",
        "Localization Variable", "Get Temporary File", "IIS Anonymous User", "Check Disk Space",
        "Get IIS Site List", "Get IIS Property"};
    static const std::unordered_set<std::string> kSecondRequired = {
        "Is MSI Setup Installed", "Read from Text File", "Evaluate Expression", "Get Component Space",
        "Get Component State", "Check Process", "Get IIS Site Index", "Get Environment", "Get File Version"};
    // states_ was cleared in Run, so this gives exactly one entry per statement, commented ones
    // included, and indices line up.
    for (int32_t i = 0; i < s_.Count(); ++i) states_.push_back("SKIP");
    for (int32_t i = 0; i < s_.Count(); ++i) {
      if (s_.Commented(i)) continue;
      const std::string& n = s_.Name(i);
      if (n == "Web Media Block") {
        if (!IsLegalFileName(P(i, 1)) && !Fail(i, "Web Media Block name must be a legal file name", 1))
          return false;
        // An empty name passes the file-name test, since there are no characters to reject, and
        // then needs no URL.
        if (!P(i, 1).empty() && !Required(i, 2, "Web Media Block must have at least one download URL")) return false;
      }
      if (kFirstRequired.count(n) && !Required(i, 1)) return false;
      if (kSecondRequired.count(n) && !Required(i, 2)) return false;
      if (n == "Check Service" && !Required(i, 3)) return false;
      if (n == "Find All Files" && !Required(i, 4)) return false;
      // Parameter 3 values "13" and "14" exempt parameter 4.
      if (n == "Mathematics" && P(i, 3) != "13" && P(i, 3) != "14" && !Required(i, 4)) return false;
      // Parameter 4 is required only when parameter 3 is empty.
      if (n == "Parse String" && P(i, 3).empty() && !Required(i, 4)) return false;
      // A parameter that holds only the marker counts as an empty name.
      if (n == "Set Variable" && WithoutPersistMarker(P(i, 1)).empty() && !Fail(i, "Variable required", 1))
        return false;
      // Parameter 3 is required only when ToBool reads parameter 1 as true ("true" in any case, or
      // "-1").
      if (n == "System Restore" && ToBool(P(i, 1)) && !Required(i, 3)) return false;
      if (n == "Delete Files" && !ToBool(P(i, 3)) && !ToBool(P(i, 4)) &&
          !Fail(i, "At least one delete mode must be selected", 3))
        return false;
      if (n == "Install Files" &&
          !Required(i, 3,
                    "A target folder must be specified for files that are being installed.\r"
                    "The value $TARGETDIR$ represents the destination folder chosen by the user."))
        return false;
      // Commented recording statements never get here, so they stay "SKIP".
      if (kRecording.count(n)) states_[size_t(i)] = "FALSE";
      // These take a plain name in parameter 1; a wrapped name is not accepted.
      if ((n == "Convert Path" || n == "Convert Case" || n == "Extract Path") && !DefinedName(i, 1, false))
        return false;
      if (n == "Replace String" && !DefinedName(i, 1, true)) return false;
      if (n == "Evaluate Expression") {
        std::string expr = P(i, 1);
        // Turning each "$" into a quote makes references into string literals, so only the syntax
        // is checked: "$TITLE$ = \"x\"" becomes "\"TITLE\" = \"x\"".
        for (char& c : expr)
          if (c == '$') c = '"';
        if (EvaluateExpression(expr) == "ERROR" &&
            !Fail(i,
                  "Syntax error in expression. Please review the help topic \"Evaluate Expression\" for the "
                  "correct syntax.",
                  1))
          return false;
      }
      // Parameter 1 is always required. When parameter 2 is "5", the name and value are not
      // checked. Otherwise the value is checked only after the name passes (in collect mode both
      // run, and Fail drops the second error).
      if (n == "If" || n == "Else If" || n == "While" || n == "Until") {
        if (!Required(i, 1)) return false;
        if (P(i, 2) != "5" && (!DefinedName(i, 1, true) || !DefinedValue(i, 3))) return false;
      }
      if (n == "Display Dialog") {
        if (!Required(i, 1, "Dialog name not specified")) return false;
        // Parameter 4 is optional, but when given it must name a defined variable.
        if (!P(i, 4).empty() && !DefinedName(i, 4, true)) return false;
      }
      // The label set comes from the whole script, so a GoTo may target a later label, in any
      // letter case.
      if (n == "GoTo Label" && !labels_.count(ToUpperAZ(P(i, 1))) && !Fail(i, "LABEL undefined: " + P(i, 1), 1))
        return false;
    }
    return true;
  }

  // The first End after a Wizard Loop closes it. Between the two, only Display Dialog, Comment and
  // Ignore are accepted, and commented statements are skipped.
  bool WizardLoops() {
    bool inside = false;
    for (int32_t i = 0; i < s_.Count(); ++i) {
      if (s_.Commented(i)) continue;
      const std::string& n = s_.Name(i);
      if (n == "Wizard Loop") {
        inside = true;
      } else if (inside && n == "End") {
        inside = false;
      } else if (inside && n != "Display Dialog" && n != "Comment" && n != "Ignore") {
        if (!Fail(i, "Statements other than DISPLAY DIALOG not allowed inside WIZARD LOOP")) return false;
      }
    }
    return true;
  }

  const CompiledScript& s_;
  TextList& states_;
  const bool all_;
  // Starts as success, which Run returns when no check failed in stop mode.
  VerifyResult result_;
  std::vector<VerifyResult> all_results_;
  // Upper-cased label names from the Labels pass.
  std::unordered_set<std::string> labels_;
};

}  // namespace

bool IsRecordingStatement(const std::string& name) { return kRecording.count(name) != 0; }

VerifyResult VerifyScript(const CompiledScript& script, TextList& statementStates) {
  return Verifier(script, statementStates, false).Run();
}

// Returns an empty vector when the script has no error.
std::vector<VerifyResult> VerifyScriptAll(const CompiledScript& script, TextList& statementStates) {
  Verifier v(script, statementStates, true);
  v.Run();
  return v.All();
}

}  // namespace vornik
