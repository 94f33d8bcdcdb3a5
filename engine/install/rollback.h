// Rollback of what the current run changed, when rollback is enabled.
#pragma once

namespace vornik {

void RollbackIfEnabled();

}  // namespace vornik
