/*
 * Defines the integrity-check switch as always on.
 */
#include "engine/install/integrity_checks.h"

namespace vornik {

bool IntegrityChecksOn() { return true; }

}  // namespace vornik
