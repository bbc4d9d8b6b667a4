/*
 * Holds per thread the Construction that new instances read: the per-plug-in default, or whatever
 * the innermost live ConstructionScope set, restored when that scope ends.
 */
#include "Random.h"

namespace ff {

namespace {

const Construction kSharedConstruction{};
thread_local const Construction* current = &kSharedConstruction;

}  // namespace

const Construction& CurrentConstruction() {
  return *current;
}

ConstructionScope::ConstructionScope(const Construction& construction) : previous(current) {
  current = &construction;
}

ConstructionScope::~ConstructionScope() {
  current = previous;
}

}  // namespace ff
