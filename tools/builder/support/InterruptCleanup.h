#pragma once
// An interrupted build (Ctrl-C, SIGTERM, SIGHUP; on Windows Ctrl-C, Ctrl-Break
// and closing the console) ends its helper programs, removes its temporary
// files and then ends as the signal (or Ctrl-C) would have ended it.

namespace builder {

// Called first by an interrupt's clean-up, on the clean-up's thread: ends what
// the console shows (a progress bar's open line). Null: nothing.
void SetInterruptNotice(void (*notice)());

// Installs the interrupt clean-up; called once at start-up. False when the
// system refused (no pipe, no handler).
bool InstallInterruptCleanup();

#ifndef _WIN32
// The signal number the handler wrote into the pipe fd; -1 when the pipe fails
// or is closed.
int ReadSignalByte(int fd);
#endif

}  // namespace builder
