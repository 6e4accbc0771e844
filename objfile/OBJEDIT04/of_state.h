// State machine shared by every editable object of the object-file model.
#pragma once

namespace OFE {

class OBJECT_FILE;
class OF_JOURNAL;

// States, in the order an object moves through them on its way to a written file.
enum OF_STATE : int {
  OF_STATE_OPEN = 0,       // fully editable
  OF_STATE_LOCKED = 1,     // structure fixed, attributes still settable
  OF_STATE_FORMATTED = 2,  // file image laid out
  OF_STATE_SAVED = 3       // written to the output file
};

class OF_STATE_MACHINE {
 public:
  OF_STATE_MACHINE(OBJECT_FILE* ofile, int initial_state);
  virtual ~OF_STATE_MACHINE();

  // One forward step (called once per state by set_state) and the move back to a target.
  // Both answer 0 on success.
  virtual int progress_to_state(int target) = 0;
  virtual int revert_to_state(int target) = 0;

  // The effective state: the greater of the object's own state and its file's.
  int state() const;
  int own_state() const { return state_m; }

  int set_state(int target);
  int reset_state(int target);
  int min_state(int s);
  int max_state(int s);

  static const char* state_name(int s);

  OBJECT_FILE* state_owner() const { return ofile_m; }

  // Keeps in the journal what the object holds, for a refused save to put back (OF_JOURNAL): the
  // state and the change mark here; each kind adds what it holds, and the parts it owns.
  virtual void keep_in(OF_JOURNAL& journal);

  // Whether an operation that changes the object (each first calls max_state) was called on it since
  // the mark was last cleared.
  bool changed() const { return changed_m; }
  void clear_changed() { changed_m = false; }

 protected:
  int state_m;
  bool changed_m = false;
  OBJECT_FILE* ofile_m;
};

}  // namespace OFE
