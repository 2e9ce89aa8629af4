// Waiting until one of several descriptors can be read or written (poll),
// and the reads and writes that never wait.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct Readiness {
  int fd = -1;
  bool wantRead = false, wantWrite = false;
  // The peer's end (it shut its sending, hung up or failed), watched while
  // its bytes are not read.
  bool wantEnd = false;
  // Filled in by WaitForReadiness.
  bool readable = false, writable = false, ended = false;
};

// Waits until one entry is ready or `timeoutMs` passes (-1: no limit), then
// sets `readable` and `writable` of each: an entry whose descriptor hung up
// or failed counts as both, so that the next read or write tells why.
// Entries with fd -1 are passed over. Returns 0 or the errno of poll.
int WaitForReadiness(std::vector<Readiness>& entries, int timeoutMs);

enum class ReadOutcome { kBytes, kNothingYet, kEnd, kFailed };

// Appends what `fd` holds now, at most `limit` bytes. kFailed leaves errno
// set (ECONNRESET, ...).
ReadOutcome ReadNow(int fd, std::string& into, std::size_t limit);

// Writes from the front of `bytes` what `fd` takes now and erases that much.
// Returns 0, or the errno of a failed write (EPIPE when the reader left).
int WriteNow(int fd, std::string& bytes);

// Closes `fd` when it is open and sets it to -1.
void CloseDescriptor(int& fd);
