// A process-wide object in static storage that is built on first use and
// never destroyed. Code that runs while a library unloads or the process
// exits (unload functions, static destructors, threads of the host) always
// finds it, and, unlike an object made with new and never deleted, it is no
// heap block that stays behind when the library is unloaded: what it owns on
// the heap is released by its owner's unload step.
//
//   LogState& state() {
//     static plat::Lasting<LogState> s;
//     return *s;
//   }
#pragma once
#include <new>
#include <type_traits>
#include <utility>

namespace plat {

template <typename T>
class Lasting {
 public:
  template <typename... Args>
  explicit Lasting(Args&&... args) {
    ::new (static_cast<void*>(storage_)) T(std::forward<Args>(args)...);
  }
  Lasting(const Lasting&) = delete;
  Lasting& operator=(const Lasting&) = delete;

  T& operator*() noexcept { return *get(); }
  T* operator->() noexcept { return get(); }

 private:
  T* get() noexcept { return std::launder(reinterpret_cast<T*>(storage_)); }

  alignas(T) unsigned char storage_[sizeof(T)];
};

}  // namespace plat
