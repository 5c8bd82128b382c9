// Status codes of the base layer.
#pragma once

enum QVBaseStatus {
  QV_BASE_NULL_ENTRY = 1001,    // a required record or argument is null
  QV_BASE_NO_MEMORY = 1002,
  QV_BASE_BAD_INPUT = 1003,     // text that is not what the call reads
  QV_BASE_FILE_IO = 4002,       // whole-file open failed
};

// Character sets, URLs, Base64 and the C-string helpers.
enum QVTextStatus {
  QV_TEXT_NULL_ARGUMENT = 9001,  // also an unknown character set name, or two of one kind
  QV_TEXT_NO_MEMORY = 9002,
  QV_TEXT_BAD_INPUT = 9003,      // Base64 text outside the alphabet or wrongly padded
};
