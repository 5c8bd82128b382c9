// Without a display to show its window on, the program says so on stderr and
// ends with status 2, whatever the reason; it never crashes.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

TEST(ManagerWithoutDisplay, SaysSoAndEndsWithStatusTwo) {
  struct Case {
    const char* name;
    const char* environment;  // for env(1)
  };
  const Case cases[] = {
      {"no display named", "-u DISPLAY -u WAYLAND_DISPLAY"},
      {"a display nobody serves", "-u WAYLAND_DISPLAY DISPLAY=:65000"},
  };
  const std::string program = std::string(getenv("LUMORA_OUT")) + "/LumoraTokenManager";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Standard output is dropped: the message belongs on stderr.
    FILE* pipe = popen(("env " + std::string(c.environment) + " " + program + " 2>&1 >/dev/null").c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string err;
    char buffer[512];
    while (fgets(buffer, sizeof buffer, pipe) != nullptr) err += buffer;
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by a signal: " << err;
    EXPECT_EQ(WEXITSTATUS(status), 2) << err;
    EXPECT_NE(err.find("LumoraTokenManager: "), std::string::npos) << err;
    EXPECT_NE(err.find("display"), std::string::npos) << err;
  }
}

}  // namespace
