/*
 * Reads a file through a plain descriptor into a local string, which reaches the caller only on
 * success. Every return after a successful open closes the descriptor first.
 */
#include "platform/machine/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace machine {

ReadResult read_text_file(const std::string& path, std::string* text, size_t max_bytes) {
  // Non-blocking only for the open: a FIFO without a writer would otherwise wait for one.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return ReadResult::CANNOT_READ;
  struct stat st {};
  // The flag is cleared again so that reading a pipe waits for its writer's data instead of
  // failing with EAGAIN.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode) ||
      ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return ReadResult::CANNOT_READ;
  }
  if (S_ISREG(st.st_mode) && static_cast<unsigned long long>(st.st_size) > max_bytes) {
    ::close(fd);
    return ReadResult::TOO_LARGE;
  }
  std::string out;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ReadResult::CANNOT_READ;
    }
    if (n == 0) break;
    // Needed even after the size check, as a regular file may grow while being read. Exactly
    // max_bytes is still accepted.
    if (out.size() + static_cast<size_t>(n) > max_bytes) {
      ::close(fd);
      return ReadResult::TOO_LARGE;
    }
    out.append(buffer, static_cast<size_t>(n));
  }
  ::close(fd);
  *text = std::move(out);
  return ReadResult::OK;
}

}  // namespace machine
