// Reading the small text files that steer a run (the machine profile, the input script):
// whole, but never more than a limit, and never waiting on a file that does not end.
#pragma once

#include <cstddef>
#include <string>

namespace machine {

// Far more than any profile or script needs; a larger file is refused rather than read.
constexpr size_t MAX_TEXT_FILE_BYTES = 4u << 20;
constexpr const char* MAX_TEXT_FILE_TEXT = "4 MB";

enum class ReadResult { OK, CANNOT_READ, TOO_LARGE };

// Reads the file at path into *text. A regular file larger than max_bytes is refused from its
// size; anything else (a pipe, a device such as /dev/zero) is read until it ends or passes
// max_bytes. A FIFO that no one writes to reads as empty instead of blocking.
ReadResult read_text_file(const std::string& path, std::string* text,
                          size_t max_bytes = MAX_TEXT_FILE_BYTES);

}  // namespace machine
