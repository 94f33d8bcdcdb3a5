// Rollback of what the current run changed, when rollback is enabled.
#pragma once

#include <string>

namespace vornik {

void RollbackIfEnabled();

// After a statement's cancellable wait saw a cancel: the "Setup cancelled" box (unless
// ABORTEDONERROR is already true or the run is silent); then, with ABORTONERROR true,
// RollbackIfEnabled and the end of the script, otherwise ABORTEDONERROR := "TRUE" under
// the origin label, and the statement goes on.
void HandleWaitCancel(const std::string& origin);

// A runtime error ended the script: RollbackIfEnabled when this run applied changes that no
// completed installation has made final since (and no rollback has undone). A run that
// installed completely, or changed nothing, is left as it is.
void RollbackUnfinishedRun();
// A completed installation: what the run applied so far stays.
void MarkRunChangesFinal();

}  // namespace vornik
