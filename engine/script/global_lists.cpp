/*
 * One function-local Payload shared engine-wide; freeing assigns an empty one.
 */
#include "engine/script/global_lists.h"

namespace vornik {

Payload& GlobalLists() {
  static Payload lists;
  return lists;
}

void FreeGlobalLists() { GlobalLists() = Payload(); }

}  // namespace vornik
