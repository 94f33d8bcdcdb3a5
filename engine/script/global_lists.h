// The script lists and single values read from the payload: engine-wide from the payload
// read at start-up until they are freed after the script.
#pragma once

#include "formats/payload.h"

namespace vornik {

Payload& GlobalLists();
void FreeGlobalLists();

}  // namespace vornik
