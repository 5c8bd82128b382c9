// What code linked into the test program says, and where: its standard
// output (fd 1 and stdio's stdout) and the debugger output of the platform
// archive linked in. Libraries must leave stdout to their host:
//
//   lumora::test::OutputWatch watch;
//   QVRsa_DecodePublicKey(...);
//   const lumora::test::Said said = watch.stop();
//   EXPECT_EQ(said.stdoutText, "");
//   EXPECT_EQ(said.debugText, "ASN1ReadType: current(31) request(30)\n");
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/debug_sink.h"

namespace lumora::test {

struct Said {
  std::string stdoutText;
  std::string debugText;
};

class OutputWatch {
 public:
  OutputWatch() : debug_(std::make_shared<std::string>()) {
    testing::internal::CaptureStdout();
    // The sink calls the capture under its own lock, one line at a time.
    plat::setDebugCaptureForTest([debug = debug_](std::string_view text) { debug->append(text); });
  }
  ~OutputWatch() {
    if (watching_) stop();
  }
  OutputWatch(const OutputWatch&) = delete;
  OutputWatch& operator=(const OutputWatch&) = delete;

  Said stop() {
    watching_ = false;
    plat::setDebugCaptureForTest(nullptr);
    return {testing::internal::GetCapturedStdout(), *debug_};
  }

 private:
  std::shared_ptr<std::string> debug_;
  bool watching_ = true;
};

}  // namespace lumora::test
