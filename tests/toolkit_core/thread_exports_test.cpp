// The 48 QVThread_ names are exported by the built PKCS#11 module.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

namespace {

const char* const kThreadExports[] = {
    "QVThread_AttrDestroy",        "QVThread_AttrGetdetachstate", "QVThread_AttrGetinheritsched",
    "QVThread_AttrGetschedparam",  "QVThread_AttrGetschedpolicy", "QVThread_AttrGetscope",
    "QVThread_AttrGetstacksize",   "QVThread_AttrInit",           "QVThread_AttrLength",
    "QVThread_AttrSetdetachstate", "QVThread_AttrSetinheritsched", "QVThread_AttrSetschedparam",
    "QVThread_AttrSetschedpolicy", "QVThread_AttrSetscope",       "QVThread_AttrSetstacksize",
    "QVThread_CondAttrDestory",    "QVThread_CondAttrInit",       "QVThread_CondAttrLength",
    "QVThread_CondBroadcast",      "QVThread_CondDestroy",        "QVThread_CondInit",
    "QVThread_CondLength",         "QVThread_CondSignal",         "QVThread_CondTimedwait",
    "QVThread_CondWait",           "QVThread_Create",             "QVThread_Detach",
    "QVThread_Fork",               "QVThread_FreeTypes",          "QVThread_Getpid",
    "QVThread_Getppid",            "QVThread_Join",               "QVThread_MutexAttrDestroy",
    "QVThread_MutexAttrGettype",   "QVThread_MutexAttrInit",      "QVThread_MutexAttrLength",
    "QVThread_MutexAttrSetpshared", "QVThread_MutexAttrSettype",  "QVThread_MutexDestroy",
    "QVThread_MutexInit",          "QVThread_MutexLength",        "QVThread_MutexLock",
    "QVThread_MutexUnlock",        "QVThread_Pause",              "QVThread_Self",
    "QVThread_Setsid",             "QVThread_Wait",               "QVThread_Waitpid"};

std::set<std::string> definedDynamicSymbols(const std::string& library) {
  std::set<std::string> names;
  std::string command = "nm -D --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t space = text.rfind(' ');
    names.insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST(ThreadExports, AllFortyEightAreDefinedInTheModule) {
  const char* out = std::getenv("LUMORA_OUT");
  ASSERT_NE(out, nullptr);
  auto names = definedDynamicSymbols(std::string(out) + "/LumoraToken.so");
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(sizeof kThreadExports / sizeof kThreadExports[0], 48u);
  for (const char* name : kThreadExports) EXPECT_TRUE(names.count(name)) << name;
}

}  // namespace
