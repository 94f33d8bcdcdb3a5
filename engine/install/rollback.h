// Rollback of what the current run changed, when rollback is enabled.
#pragma once

#include <string>

namespace vornik {

void RollbackIfEnabled();

// A statement's worker wait saw the user cancel (VESK_IsCancelled): the "Setup cancelled"
// box unless ABORTEDONERROR is set or the run is silent; then, with ABORTONERROR, a rollback
// where enabled and the end of the script (false); otherwise ABORTEDONERROR := "TRUE" with
// the origin label given and the statement goes on (true).
bool AnswerCancelledWait(const char* origin);

// A runtime error ended the script: RollbackIfEnabled when this run applied changes that no
// completed installation has made final since (and no rollback has undone). A run that
// installed completely, or changed nothing, is left as it is.
void RollbackUnfinishedRun();
// A completed installation: what the run applied so far stays.
void MarkRunChangesFinal();

}  // namespace vornik
