// Files that only their owner may read, for the debug and trace output the
// libraries write.
#pragma once
#include <cstdio>

namespace plat {

// Opens `path` for appending (and reading too when `readable`), creating it
// with mode 0600. A symbolic link at the path is refused and the descriptor
// does not survive exec. Null on failure, with errno set.
FILE* openPrivateAppend(const char* path, bool readable = false);

}  // namespace plat
