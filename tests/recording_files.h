// A files layer in memory that records every step a save takes, in order,
// as a disk interface double does, and fails a step on demand.
#ifndef RECORDS_RECORDING_FILES_H
#define RECORDS_RECORDING_FILES_H

#include <functional>
#include <map>
#include <string>
#include <vector>

// One file of the fake layer, and what file_status tells about it.
struct recorded_file {
  std::string content;         // its bytes
  unsigned mode = 0644;        // its permission bits
  unsigned owner = 0;          // its owner's user id
  unsigned group = 0;          // its group id
  unsigned long links = 1;     // the number of names it has
  bool read_only = false;      // the saver may not write it
  bool fifo = false;           // a named pipe (else a plain file)
  bool reader = false;         // for a pipe: some process reads it
  std::string attributes;      // its extended attributes, as one text
  bool block_device = false;   // a disk (else a plain file or a pipe)
  bool read_only_file_system = false;  // it lies on a file system mounted read-only
  bool unreadable = false;     // the saver may write it but not read it
  long long changes = 0;       // how often its content or status was changed, as its times would tell
  bool symbolic_link = false;  // a symbolic link (to anything): never opened as a plain file
  bool directory = false;      // a directory
  bool locked = false;         // another process holds a lock on it (until a wait for it, "wait-lock")
  int read_error = 0;          // what every read of it fails with; 0: reads work
  // For a file made through the layer: what a power cut leaves of it.
  bool made_here = false;      // it was made through the layer
  bool name_durable = true;    // its directory was synced since it was made
  std::string durable;         // its content as last synced
};

// The user and group ids of a file that the saver creates.
const unsigned RECORDING_SAVER_ID = 1000;

// The fake layer's state: set up by a test before a save, read after it.
struct recording_files {
  std::map<std::string, recorded_file> files;  // every file, by path
  bool directory_locked = false;               // the directory takes no new names
  bool owner_refused = false;                  // giving a file another owner or group fails
  std::string failing_step;                    // the step (by name) that fails, the first time
  int failing_error = 0;                       // the error it fails with
  bool keep_failing = false;                   // it fails every time, not only the first
  std::vector<std::string> steps;              // each step taken: "name path [detail]"
  std::string changing_step;                   // the step (by name) before which another program acts, once
  std::function<void()> change;                // what it does then
  std::string identify_failing_after;          // once a step of this name is taken, every identify fails
  int identify_error = 0;                      // with this error
  // The machine and the process, for the journal.
  unsigned long process = 4000;                // this process's id
  std::string host = "here";                   // the machine's name
  long long now = 1798195320;                  // the clock, in seconds since 1970
  std::string current_directory = "/work";     // the current directory
  std::string state_directory;                 // the state directory, or "" for none
};

extern recording_files recorded;

// Empties the fake layer.
void recording_files_reset();

// True when this process holds the exclusive lock of a save on the file
// that path names now, through a handle still open.
bool recording_files_locked_here(const std::string &path);

// What a power cut leaves: each file made through the layer loses the
// bytes written since its last sync, and goes where its name was never
// made durable by a sync of its directory. Handles stay open, so that a
// test can look at what a cut would leave and then go on from before it.
void recording_files_power_cut();

#endif
