// Files the program writes for the person (screen captures, the frames of
// TABLEFOG_HEADLESS_FRAMES, the TABLEFOG_LOG copy) are whole or absent: each is written to a
// temporary of its own beside its final name, created exclusively ("~<name>.<pid>-<n>.tmp"),
// and moved into place only when complete, never over a file that appeared meanwhile. A
// temporary is removed on every way out that can run code (the destructor, exit, a fatal
// signal); one left by a killed process is removed by the next run that writes into its
// folder, recognised by that pattern and a process id that no longer runs.
//
// Also here: the end requested by SIGTERM, SIGINT or SIGHUP, and the host settings that are
// not understood.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>

namespace win32::host {

class WholeFile {
 public:
  WholeFile() = default;
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;
  ~WholeFile() { discard(); }

  // Creates the temporary for final_path (a Linux path) and opens it for writing. false, with
  // errno set, when final_path exists and is not a regular file (EINVAL), or the temporary
  // cannot be made. keep_on_signal: a fatal signal moves what was written into place rather
  // than removing it (a log, whose lines are whole as they are written).
  bool begin(const std::string& final_path, bool keep_on_signal = false);
  FILE* file() const { return file_; }
  const std::string& temp_path() const { return temp_; }

  // Closes the stream; false when buffered bytes could not be written (errno set).
  bool close();
  // Moves the closed temporary to final_path: 0 when done, EEXIST when a file of that name
  // exists (unless replace), else the errno of the failure. The temporary stays on failure.
  int place(const std::string& final_path, bool replace);
  // Closes and removes the temporary, if any.
  void discard();

 private:
  FILE* file_ = nullptr;
  std::string temp_;
  int slot_ = -1;
};

// Whether a file can be opened for reading, without waiting on it (a FIFO counts as there).
bool openable_for_reading(const std::string& linux_path);

// Installs the handlers: SIGTERM, SIGINT and SIGHUP ask for the end (a second one ends the
// process at once, its temporaries removed); SIGXFSZ is ignored, so an over-large write fails
// where it can be reported; other fatal signals remove the temporaries first. Once.
void install_signal_handlers();
// Turns a pending end request into the close command of the first top-level window (as its
// close box would). Backends call it from their event pump.
void deliver_end_request();
// An end asked for by other means (SDL's quit event).
void request_end();

// Says once on stderr that the host setting name=value is not understood and what is used.
void setting_not_understood(const char* name, const char* value, const char* used);

// Test seams: how many temporaries are open, and the pid part of this process's names.
int open_temporaries();

}  // namespace win32::host
