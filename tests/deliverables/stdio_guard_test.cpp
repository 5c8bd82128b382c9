// No library writes to stdout or reads stdin: its host owns them (pkcs11-tool
// writes object values and signatures to its stdout). A cheap guard over the
// built libraries: none refers to stdin or stdout, nor to a C or C++ call
// that only ever uses them. Their text goes to the debugger output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace {

const char* const kLibraries[] = {"SensorLink.so",    "LumoraPaxelManager.so", "LumoraTokenAuth.so",
                                  "LumoraControl.so", "LumoraToken.so",        "LumoraTokenAPI.so"};

// The streams and the calls that read or write nothing else.
const std::set<std::string> kStandardStreamSymbols = {
    // the streams (C, then std::cin, std::cout, std::wcin, std::wcout)
    "stdin", "stdout", "_IO_2_1_stdin_", "_IO_2_1_stdout_", "_ZSt3cin", "_ZSt4cout", "_ZSt4wcin", "_ZSt5wcout",
    // writing to stdout
    "printf", "vprintf", "__printf_chk", "__vprintf_chk", "puts", "putchar", "putchar_unlocked", "wprintf",
    "vwprintf", "__wprintf_chk", "__vwprintf_chk", "putwchar", "putwchar_unlocked",
    // reading stdin
    "getchar", "getchar_unlocked", "gets", "__gets_chk", "getwchar", "getwchar_unlocked", "scanf", "vscanf",
    "__isoc99_scanf", "__isoc99_vscanf", "__isoc23_scanf", "__isoc23_vscanf", "wscanf", "vwscanf",
    "__isoc99_wscanf", "__isoc99_vwscanf",
};

// asn1c's run-time printers asn_fprint and xer_fprint (linked in whole with
// the generated types) print to stdout when handed a null stream. Nothing in
// the module calls them; the reference is allowed only from inside those two
// functions, while no code calls them or takes their address and no data
// holds it.
struct Allowance {
  std::string library;
  std::string symbol;
  std::set<std::string> functions;
};
const Allowance kAllowances[] = {{"LumoraToken.so", "stdout", {"asn_fprint", "xer_fprint"}}};

std::string outDir() {
  const char* out = getenv("LUMORA_OUT");
  return out != nullptr ? out : "build/out";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string lastWord(const std::string& line) {
  std::istringstream in(line);
  std::string word, last;
  while (in >> word) last = word;
  return last;
}

// The names of the dynamic symbols the library takes from elsewhere, without
// their versions.
std::set<std::string> undefinedDynamicSymbols(const std::string& path) {
  std::set<std::string> names;
  for (const std::string& line : linesOf(lumora::test::commandOutput("nm -D --undefined-only '" + path + "'"))) {
    std::string name = lastWord(line);
    name = name.substr(0, name.find('@'));
    if (!name.empty()) names.insert(name);
  }
  return names;
}

// Calls `each(function, line)` for every instruction line of objdump's
// disassembly, with the function it lies in.
template <typename Each>
void forEachInstruction(const std::string& disassembly, Each each) {
  std::string function;
  for (const std::string& line : linesOf(disassembly)) {
    const size_t name = line.find(" <");
    if (!line.empty() && line.back() == ':' && name != std::string::npos) {
      function = line.substr(name + 2, line.size() - name - 4);  // between " <" and ">:"
    } else {
      each(function, line);
    }
  }
}

// The functions whose code refers to `symbol` (an import, as objdump names
// it: "<stdout@GLIBC_2.2.5>", "<printf@plt>").
std::set<std::string> functionsReferring(const std::string& disassembly, const std::string& symbol) {
  std::set<std::string> functions;
  forEachInstruction(disassembly, [&](const std::string& function, const std::string& line) {
    if (line.find("<" + symbol + "@") != std::string::npos) functions.insert(function);
  });
  return functions;
}

// Instructions outside `target` that call it or take its address.
std::vector<std::string> codeReferring(const std::string& disassembly, const std::string& target) {
  std::vector<std::string> found;
  forEachInstruction(disassembly, [&](const std::string& function, const std::string& line) {
    if (function != target && (line.find("<" + target + ">") != std::string::npos ||
                               line.find("<" + target + "+") != std::string::npos))
      found.push_back(function + ": " + line);
  });
  return found;
}

// The address of a function of the library's own symbol table; 0 when the
// library has no such symbol (stripped, or gone).
unsigned long long addressOf(const std::string& path, const std::string& function) {
  for (const std::string& line : linesOf(lumora::test::commandOutput("nm '" + path + "'"))) {
    std::istringstream in(line);
    std::string address, kind, name;
    if (in >> address >> kind >> name && name == function && (kind == "t" || kind == "T"))
      return std::stoull(address, nullptr, 16);
  }
  return 0;
}

// Relocations that put `address` into data (a table of function pointers).
int dataReferences(const std::string& path, unsigned long long address) {
  int count = 0;
  for (const std::string& line : linesOf(lumora::test::commandOutput("readelf -rW '" + path + "'"))) {
    if (line.find("R_X86_64_RELATIVE") == std::string::npos) continue;
    const std::string addend = lastWord(line);
    if (!addend.empty() && addend.find_first_not_of("0123456789abcdef") == std::string::npos &&
        std::stoull(addend, nullptr, 16) == address)
      ++count;
  }
  return count;
}

void expectOnlyAllowedUse(const std::string& path, const Allowance& allowance) {
  // Only the function headers and the lines that name what is looked for.
  std::string names = allowance.symbol + "@";
  for (const std::string& function : allowance.functions) names += "|" + function + "[>+]";
  const std::string disassembly = lumora::test::commandOutput("objdump -d --no-show-raw-insn '" + path +
                                                              "' | grep -E '^[0-9a-f]+ <|<(" + names + ")'");
  ASSERT_FALSE(disassembly.empty()) << "objdump cannot read " << path;
  const std::set<std::string> users = functionsReferring(disassembly, allowance.symbol);
  EXPECT_FALSE(users.empty()) << "no code of " << path << " is seen to use " << allowance.symbol
                              << ": the reference cannot be placed";
  for (const std::string& user : users)
    EXPECT_TRUE(allowance.functions.count(user) == 1) << user << " uses " << allowance.symbol;
  for (const std::string& function : allowance.functions) {
    const unsigned long long address = addressOf(path, function);
    ASSERT_NE(address, 0u) << path << " has no symbol table entry for " << function;
    const std::vector<std::string> callers = codeReferring(disassembly, function);
    EXPECT_TRUE(callers.empty()) << function << " is used: " << callers.front();
    EXPECT_EQ(dataReferences(path, address), 0) << "a pointer to " << function << " is stored";
  }
}

TEST(Deliverables, NoLibraryUsesStdinOrStdout) {
  for (const char* file : kLibraries) {
    SCOPED_TRACE(file);
    const std::string path = outDir() + "/" + file;
    const std::set<std::string> imported = undefinedDynamicSymbols(path);
    ASSERT_FALSE(imported.empty()) << "nm cannot read " << path;
    for (const std::string& name : imported) {
      if (kStandardStreamSymbols.count(name) == 0) continue;
      const Allowance* allowance = nullptr;
      for (const Allowance& a : kAllowances)
        if (a.library == file && a.symbol == name) allowance = &a;
      if (allowance == nullptr) {
        ADD_FAILURE() << file << " refers to " << name;
        continue;
      }
      expectOnlyAllowedUse(path, *allowance);
    }
  }
}

}  // namespace
