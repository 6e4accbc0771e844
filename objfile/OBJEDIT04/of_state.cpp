/*
 * Keeps an object and its parts moving through the ordered states open, locked, formatted and
 * saved. set_state goes forward one step at a time through progress_to_state, and reset_state goes
 * back through revert_to_state, both hooks that do the real work. Operations guard themselves with
 * min_state and max_state, which report a violation to the object file and return -1.
 */
#include "objfile/OBJEDIT04/of_state.h"

#include "objfile/OBJEDIT04/object_file.h"
#include "objfile/OBJEDIT04/of_journal.h"

namespace OFE {

OF_STATE_MACHINE::OF_STATE_MACHINE(OBJECT_FILE* ofile, int initial_state)
    : state_m(initial_state), ofile_m(ofile) {}

OF_STATE_MACHINE::~OF_STATE_MACHINE() = default;

// A part counts as at least as far along as its object file: a section at 0 in an object at 2
// reports 2. The object file is a state machine too, hence the test against this.
int OF_STATE_MACHINE::state() const {
  const OF_STATE_MACHINE* owner = ofile_m;
  if (owner && owner != this && owner->state_m > state_m) return owner->state_m;
  return state_m;
}

void OF_STATE_MACHINE::keep_in(OF_JOURNAL& journal) { journal.keep(state_m, changed_m); }

const char* OF_STATE_MACHINE::state_name(int s) {
  switch (s) {
    case 0: return "open";
    case 1: return "locked";
    case 2: return "formatted";
    case 3: return "saved";
    default: return "unknown";
  }
}

int OF_STATE_MACHINE::set_state(int target) {
  if (target == state_m) return 0;
  if (target < state_m) {
    ofile_m->set_error(OFE_ILLEGAL,
                       "this OBJECT_FILE object is currently in the %s state, and cannot revert to the %s "
                       "state to perform the requested operation ",
                       state_name(state_m), state_name(target));
    return -1;
  }
  const int before = state_m;
  for (int i = state_m + 1; i <= target; ++i) {
    // state_m keeps its starting value while the steps run and takes the target only after all
    // succeed. Going from 0 to 3 calls the hook with 1, 2 and 3.
    if (progress_to_state(i) != 0) {
      ofile_m->set_error(OFE_INTERNAL, "an error was encountered while progressing an OBJECT_FILE object from the %s to the %s state",
                         state_name(i - 1), state_name(i));
      // The steps made, and the step refused part way (parts it reached moved on), are undone: the
      // object and its parts are back where they were, as they would be after a save.
      state_m = i;
      revert_to_state(before);
      state_m = before;
      return -1;
    }
  }
  state_m = target;
  return 0;
}

int OF_STATE_MACHINE::reset_state(int target) {
  if (target == state_m) return 0;
  // Refuses a target ahead of the current state; moving forward is left to set_state.
  if (min_state(target) != 0) return -1;
  if (revert_to_state(target) != 0) {
    ofile_m->set_error(OFE_INTERNAL, "an error was encountered while reverting an OBJECT_FILE object from the %s to the %s state",
                       state_name(state_m), state_name(target));
    return -1;
  }
  state_m = target;
  return 0;
}

int OF_STATE_MACHINE::min_state(int s) {
  if (state_m >= s) return 0;
  ofile_m->set_error(OFE_ILLEGAL,
                     "this OBJECT_FILE object is currently in the %s state, and must be in at least the %s state "
                     "to perform the requested operation ",
                     state_name(state_m), state_name(s));
  return -1;
}

// Called before a modification, so it marks the object as changed, even when the state check then
// fails.
int OF_STATE_MACHINE::max_state(int s) {
  changed_m = true;
  if (state_m <= s) return 0;
  ofile_m->set_error(OFE_ILLEGAL,
                     "this OBJECT_FILE object is currently in the %s state, and must be in at most the %s state "
                     "to perform the requested operation ",
                     state_name(state_m), state_name(s));
  return -1;
}

}  // namespace OFE
