// The lock around this process's object model (slots, tokens, sessions,
// their objects). An entry point holds it while it reads or changes the
// model, and lets go of it around every exchange with the token (each call
// into the control library, the fingerprint prompt included) and every
// wait for the module mutex: the other threads of the host never wait on
// one thread's device traffic, only on the model's changes themselves.
// Holding it is counted per thread, so nested holds are free.
#pragma once

namespace qeln::module {

class ModelLock {
 public:
  // Holds the lock from construction to the end of the scope.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };
  // Lets go of the lock, when this thread holds it, for the scope, and
  // takes it again (as often as it was held) at its end.
  class Released {
   public:
    Released();
    ~Released();
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;

   private:
    int depth_;
  };
  // How often this thread holds the lock (tests).
  static int depth();
};

}  // namespace qeln::module
