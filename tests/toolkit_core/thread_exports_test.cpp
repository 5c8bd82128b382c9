// The 48 QVThread_ names are exported by the built PKCS#11 module, and
// nothing else beyond its version script: the toolkit inside it (the ASN.1
// types and glue included) stays hidden.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <string>

namespace {

// The names are compared as exact strings, so each one must keep the spelling the module exports,
// QVThread_CondAttrDestory included.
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

// nmOptions "-D": the dynamic symbol table only.
std::set<std::string> definedSymbols(const std::string& library, const std::string& nmOptions) {
  std::set<std::string> names;
  // The single quotes keep a library path with spaces together as one shell word.
  std::string command = "nm " + nmOptions + " --defined-only '" + library + "'";
  FILE* pipe = popen(command.c_str(), "r");
  // A shell that can't start gives an empty set, and so does an nm that prints nothing, because
  // its exit status isn't looked at. The callers therefore assert that the -D set isn't empty
  // before they draw conclusions from it.
  if (pipe == nullptr) return names;
  char line[512];
  while (fgets(line, sizeof line, pipe) != nullptr) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The name is whatever follows the last space: "0000000000001a30 T QVThread_Join" gives
    // QVThread_Join. A line without a space is taken whole.
    size_t space = text.rfind(' ');
    names.insert(space == std::string::npos ? text : text.substr(space + 1));
  }
  pclose(pipe);
  return names;
}

TEST(ThreadExports, AllFortyEightAreDefinedInTheModule) {
  const char* out = std::getenv("LUMORA_OUT");
  ASSERT_NE(out, nullptr);
  auto names = definedSymbols(std::string(out) + "/LumoraToken.so", "-D");
  ASSERT_FALSE(names.empty());
  // This ties the list to the documented count, so an entry dropped from the array fails here
  // instead of going unchecked.
  EXPECT_EQ(sizeof kThreadExports / sizeof kThreadExports[0], 48u);
  for (const char* name : kThreadExports) EXPECT_TRUE(names.count(name)) << name;
}

// The names of the version script's global: block.
std::set<std::string> versionScriptNames(const std::string& path) {
  std::ifstream in(path);
  std::set<std::string> names;
  // Only an identifier that starts its line and is followed by a semicolon matches: "
  // C_GetFunctionList;" gives C_GetFunctionList, while "global:", "local: *;" and "};" give
  // nothing. One name is taken per line.
  const std::regex entry(R"(^\s*([A-Za-z_][A-Za-z0-9_]*)\s*;)");
  std::string line;
  std::smatch match;
  while (std::getline(in, line)) {
    if (std::regex_search(line, match, entry)) names.insert(match[1]);
  }
  return names;
}

TEST(ModuleExports, OnlyTheVersionScriptNames) {
  const char* out = std::getenv("LUMORA_OUT");
  const char* source = std::getenv("LUMORA_SOURCE");
  ASSERT_NE(out, nullptr);
  ASSERT_NE(source, nullptr);
  const std::string module = std::string(out) + "/LumoraToken.so";
  const auto allowed = versionScriptNames(std::string(source) + "/pkcs11/token.map");
  // A map that couldn't be opened gives an empty set; stopping here avoids reporting each export
  // as forbidden.
  ASSERT_TRUE(allowed.count("C_GetFunctionList"));
  const auto exported = definedSymbols(module, "-D");
  ASSERT_FALSE(exported.empty());
  // The check runs one way: an allowed name that the module doesn't export passes unnoticed here.
  for (const std::string& name : exported) EXPECT_TRUE(allowed.count(name)) << name << " is exported";

  // The hidden parts are in the module all the same.
  const auto all = definedSymbols(module, "");
  // Without -D, nm reads the full symbol table, which lists hidden symbols too. A stripped module
  // has no such table and would fail the first check of each pair.
  for (const char* name : {"asn_DEF_Certificate", "asn_DEF_IdentityData", "der_encode", "QVAsn_EncodeDer",
                           "QVOid_FindId"}) {
    EXPECT_TRUE(all.count(name)) << name << " is missing from the module";
    EXPECT_FALSE(exported.count(name)) << name;
  }
}

}  // namespace
