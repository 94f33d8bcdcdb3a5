// Registration of the Windows statement units with the interpreter's dispatch.
#pragma once

namespace vornik {

void RegisterEngineStatements();

}  // namespace vornik
