// The records of the kinds whose statements and apply sections come with the
// assembly and ODBC parts of the engine: their fields and weights are
// complete here, so that a queued setup weighs and orders them correctly; applying one ends
// with its trace lines only.
#include "engine/install/change_kinds.h"
#include "engine/install/native_thread.h"
#include "engine/script/statement_text.h"
#include "engine/script/variables.h"

namespace vornik::kinds {

namespace {

std::string Path(const CompiledScript& s, int32_t i, int n) { return ExpandPathText(RawParameter(s, i, n)); }

// "[" and "]" turned into "$", then expanded.
std::string Attributes(const CompiledScript& s, int32_t i, int n) {
  std::string t = RawParameter(s, i, n);
  for (char& c : t)
    if (c == '[' || c == ']') c = '$';
  return ExpandVariables(t);
}

template <uint64_t W>
uint64_t Fixed(const TextList&) {
  return W;
}

bool NotYetApplied(TNativeThread&, const TextList&) { return true; }

}  // namespace

const ChangeKind kInstallAssembly{"Install Assembly", true,
                                  [](const CompiledScript& s, int32_t i, TextList& f) {
                                    f.push_back(Path(s, i, 3));
                                    f.push_back(RawParameter(s, i, 2));
                                  },
                                  Fixed<0>, NotYetApplied};

const ChangeKind kCreateOdbcDsn{"Create ODBC DSN", false,
                                [](const CompiledScript& s, int32_t i, TextList& f) {
                                  f.push_back(ExpandedParameter(s, i, 1));
                                  f.push_back(ExpandedParameter(s, i, 2));
                                  f.push_back(RawParameter(s, i, 3));
                                  f.push_back(Attributes(s, i, 4));
                                },
                                Fixed<5120>, NotYetApplied};

const ChangeKind kInstallOdbcDriver{"Install ODBC Driver", true,
                                    [](const CompiledScript& s, int32_t i, TextList& f) {
                                      f.push_back(ExpandedParameter(s, i, 1));
                                      f.push_back(Path(s, i, 4));
                                      f.push_back(Attributes(s, i, 6));
                                    },
                                    Fixed<0>, NotYetApplied};

}  // namespace vornik::kinds
