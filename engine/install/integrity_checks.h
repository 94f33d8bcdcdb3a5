// Whether the engine checks the setup's files against the checksum record of its payload:
// always, in the engine. The definition is a unit of its own (integrity_checks.cpp), so that
// the install benchmark can link an engine that differs in this alone and time the same
// install without the checks; no setting or argument of the engine turns them off.
#pragma once

namespace vornik {

bool IntegrityChecksOn();

}  // namespace vornik
