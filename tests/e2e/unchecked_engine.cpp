// For the install benchmark only: linked into a copy of the engine before the engine's
// library, this definition stands in for the engine's own (integrity_checks.cpp), so that the
// copy installs exactly as the engine does, without checking its files against their record.
#include "engine/install/integrity_checks.h"

namespace vornik {

bool IntegrityChecksOn() { return false; }

}  // namespace vornik
