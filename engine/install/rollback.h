// Rollback of what the current run changed, when rollback is enabled.
#pragma once

namespace vornik {

void RollbackIfEnabled();

// A runtime error ended the script: RollbackIfEnabled when this run applied changes that no
// completed installation has made final since (and no rollback has undone). A run that
// installed completely, or changed nothing, is left as it is.
void RollbackUnfinishedRun();
// A completed installation: what the run applied so far stays.
void MarkRunChangesFinal();

}  // namespace vornik
