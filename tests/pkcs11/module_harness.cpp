/*
 * Copies the module, and the control library when one is chosen, into a temporary folder, then
 * forks a child for each run that loads that copy and calls the case body with its function list.
 * The child reports through a pipe in one message: the C_GetFunctionList result, a line of heap
 * figures, and the body's text. The parent reads that message to its end, collects the child's
 * wait status and splits the message into a ModuleRun.
 */
#include "module_harness.h"

#include <dlfcn.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace fs = std::filesystem;

ModuleHarness::ModuleHarness(const std::string& controlDir) {
  // mkdtemp replaces the X characters in place, so the template has to be a writable array and not
  // a string literal.
  char tmpl[] = "/tmp/lumora_p11XXXXXX";
  if (mkdtemp(tmpl) == nullptr) throw std::runtime_error("mkdtemp");
  folder_ = tmpl;
  fs::create_directories(folder_ + "/module");
  const char* out = getenv("LUMORA_OUT");
  fs::copy_file(std::string(out ? out : ".") + "/LumoraToken.so", folder_ + "/module/LumoraToken.so");
  if (!controlDir.empty())
    fs::copy_file(controlDir + "/LumoraControl.so", folder_ + "/module/LumoraControl.so");
  // The built control library brings the fingerprint login library it binds.
  if (!controlDir.empty() && fs::exists(controlDir + "/LumoraTokenAuth.so"))
    fs::copy_file(controlDir + "/LumoraTokenAuth.so", folder_ + "/module/LumoraTokenAuth.so");
}

ModuleHarness::~ModuleHarness() {
  // The overload taking an error_code reports a failed removal there instead of throwing out of
  // the destructor.
  std::error_code ec;
  fs::remove_all(folder_, ec);
}

ModuleRun ModuleHarness::run(const std::map<std::string, std::string>& env,
                             const std::function<std::string(CK_FUNCTION_LIST*)>& body, ChildEnd end,
                             int cycles) {
  // Raised before the fork, so parent and child agree on the home folder; being static, it also
  // keeps counting across harness objects.
  static int counter = 0;
  ModuleRun result;
  result.home = folder_ + "/home" + std::to_string(++counter);
  fs::create_directories(result.home);
  int pipeFd[2];
  if (pipe(pipeFd) != 0) throw std::runtime_error("pipe");
  pid_t pid = fork();
  if (pid == 0) {
    close(pipeFd[0]);
    setenv("HOME", result.home.c_str(), 1);
    setenv("LUMORA_OBJECT_NAMESPACE", ("p11test-" + std::to_string(getppid())).c_str(), 1);
    for (const auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
    std::string text, heap;
    CK_RV rv = CKR_GENERAL_ERROR;
    const std::string module = folder_ + "/module/LumoraToken.so";
    void* handle = nullptr;
    auto loadAndRun = [&] {
      handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        text += std::string("dlopen: ") + dlerror();
        return;
      }
      auto getList = reinterpret_cast<CK_RV (*)(CK_FUNCTION_LIST**)>(dlsym(handle, "C_GetFunctionList"));
      CK_FUNCTION_LIST* list = nullptr;
      rv = getList ? getList(&list) : CKR_GENERAL_ERROR;
      text += body(rv == CKR_OK ? list : nullptr);
    };
    if (end == ChildEnd::Unload) {
      for (int cycle = 0; cycle < cycles && (cycle == 0 || handle != nullptr); ++cycle) {
        if (cycle > 0) text += "\n";
        handle = nullptr;
        std::thread(loadAndRun).join();
        if (handle == nullptr) break;
        // On a thread of its own too: blocks a thread frees wait in its
        // cache until it ends, and would count as in use here.
        std::thread([&] {
          dlclose(handle);
          if (void* again = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD)) {
            text += "\nstill loaded after dlclose";
            dlclose(again);
          }
        }).join();
        heap += std::to_string(mallinfo2().uordblks) + " ";
      }
    } else {
      loadAndRun();
    }
    std::string message = std::to_string(rv) + "\n" + heap + "\n" + text;
    ssize_t ignored = write(pipeFd[1], message.data(), message.size());
    (void)ignored;
    close(pipeFd[1]);
    if (end == ChildEnd::Abrupt) _exit(0);
    exit(0);
  }
  // The parent has to drop its own write end, or the read loop below would never see end of file.
  close(pipeFd[1]);
  std::string all;
  char buf[4096];
  ssize_t n;
  while ((n = read(pipeFd[0], buf, sizeof buf)) > 0) all.append(buf, static_cast<size_t>(n));
  close(pipeFd[0]);
  int status = 0;
  // Waiting comes after reading: a child with more text than the pipe holds blocks in write until
  // the parent drains it.
  waitpid(pid, &status, 0);
  result.status = status;
  size_t nl = all.find('\n');
  // The child's message has a newline after the rv, so text without one means that it ended before
  // reporting.
  if (nl == std::string::npos) {
    result.output = "child died (status " + std::to_string(status) + ")";
    return result;
  }
  result.getFunctionList = std::stoul(all.substr(0, nl));
  size_t heapEnd = all.find('\n', nl + 1);
  // For "0\n5000 5100 \nused\nused" this takes "5000 5100 " as the two heap figures, and the rest,
  // newlines included, is the output.
  std::istringstream heap(all.substr(nl + 1, heapEnd - nl - 1));
  for (size_t bytes; heap >> bytes;) result.heapAfterUnload.push_back(bytes);
  result.output = heapEnd == std::string::npos ? std::string() : all.substr(heapEnd + 1);
  return result;
}
