// Named shared memory of an exact size (the Windows file mapping stand-in).
// The first process to attach starts from zeroed memory, the last to detach
// wipes it; processes in between see what the others wrote.
#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace plat {

class FileMapping {
 public:
  static std::unique_ptr<FileMapping> open(const std::string& name, size_t size,
                                           std::string* error = nullptr);
  ~FileMapping();
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;

  void* data() const { return data_; }
  size_t size() const { return size_; }
  // True when this attach was the first (the memory was initialised by it).
  bool first() const { return first_; }
  const std::string& name() const { return name_; }

 private:
  FileMapping() = default;
  std::string name_;
  std::string path_;
  int fd_ = -1;
  int usersFd_ = -1;
  void* data_ = nullptr;
  size_t size_ = 0;
  bool first_ = false;
};

}  // namespace plat
