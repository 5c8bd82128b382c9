// The APDU routines keep to their buffers whatever reply length the device
// controller library reports.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/dynload.h"
#include "userapi/apdu.h"
#include "userapi/device_library.h"

namespace {

TEST(UserApiApdu, AReplyLengthBeyondTheBuffersIsCapped) {
  // The library is found beside the module of the address it is given: the stub's folder.
  plat::Library stub(STUB_SENSORLINK_COMPLETE);
  ASSERT_TRUE(stub) << stub.error();
  userapi::DeviceLibrary device;
  std::string problem;
  ASSERT_TRUE(device.load(stub.symbol("getDeviceCount"), &problem)) << problem;
  userapi::ApduChannel channel(device);

  struct Case {
    int claimed;
    int kept;
  };
  for (const Case& c : {Case{5000, 256}, Case{300, 256}, Case{257, 256}, Case{256, 256}, Case{8, 8}, Case{-5, 0}}) {
    SCOPED_TRACE(c.claimed);
    setenv("STUB_REPLY_CLAIM", std::to_string(c.claimed).c_str(), 1);
    ASSERT_EQ(channel.case2(0x00, 0xCA, 0x01, 0x11, 0x08), 0);
    EXPECT_EQ(channel.replyLength(), c.kept);
    for (int i = 0; i < c.kept; ++i) ASSERT_EQ(channel.response()[i], 0xA5) << i;
  }
  unsetenv("STUB_REPLY_CLAIM");
}

}  // namespace
