// The CMP transport against a scripted peer on the loopback: frames in both
// directions, hostile length fields and types, a peer that closes or never
// answers, a closed peer under writes, descriptors above select's limit.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>

#include <chrono>
#include <string>
#include <thread>

#include "base/error.h"
#include "service/cmp/connection.h"
#include "tests/support/output_watch.h"
#include "tests/support/wait_until.h"
#include "tests/toolkit_cmp/cmp_peer.h"

namespace {

using cmptest::Bytes;
using cmptest::Peer;

char kLoopback[] = "127.0.0.1";

struct Connected {
  QVCMPConnection c{};
  explicit Connected(int port, int ioTimeout = 5) {
    c.host = kLoopback;
    c.port = port;
    c.connectTimeout = 5;
    c.ioTimeout = ioTimeout;
    c.socket = -1;
  }
  ~Connected() { QVSocket_Close(&c); }
};

struct Received {
  int32_t status;
  Bytes body;
  int32_t lastType;
};

Received receiveOne(QVCMPConnection& c) {
  QVBinary body{};
  const int32_t rc = QVSocket_RecvMessage(&c, &body);
  Received r{rc, Bytes(body.data, body.data + body.length), c.lastType};
  QVBinary_Clear(&body);
  return r;
}

TEST(CmpTransport, FramesFromThePeerAreReadWithTheirTypes) {
  struct Case {
    Bytes wire;
    int32_t status;
    Bytes body;
    int32_t lastType;
  };
  const Case cases[] = {
      {cmptest::frame({0x30, 0x03, 0x02, 0x01, 0x00}, 0), 0, {0x30, 0x03, 0x02, 0x01, 0x00}, 0},
      {cmptest::frame({0xAA}, 3), 0, {0xAA}, 3},
      {cmptest::frame({0xBB, 0xCC}, 6), 0, {0xBB, 0xCC}, 6},
      {cmptest::frame({0x01}, 5), 0, {0x01}, 0},
      {cmptest::rawHeader(1, 0), 0, {}, 0},  // a length field of 1: an empty body
      {cmptest::frame({0x01}, 7), QV_PKI_FRAME_TYPE, {}, -1},
      {cmptest::frame({0x01}, 0xFF), QV_PKI_FRAME_TYPE, {}, -1},
  };
  for (const Case& k : cases) {
    Peer peer({cmptest::write(k.wire)});
    Connected client(peer.port());
    ASSERT_EQ(QVSocket_Connect(&client.c), 0);
    client.c.lastType = -1;
    const Received r = receiveOne(client.c);
    EXPECT_EQ(r.status, k.status) << "type " << int(k.wire[4]);
    EXPECT_EQ(r.body, k.body);
    EXPECT_EQ(r.lastType, k.lastType);
  }
}

// The length field comes from the network: 0 and anything above the cap are
// refused from the header alone, before any allocation and without waiting
// for a body the peer never sends (it holds the connection open, so a
// reader that waited would time out instead).
TEST(CmpTransport, ZeroAndHugeLengthsAreRefusedFromTheHeader) {
  const uint32_t lengths[] = {0, (1u << 20) + 2, 0x7FFFFFFF, 0xFFFFFFFF};
  for (uint32_t length : lengths) {
    Peer peer({cmptest::write(cmptest::rawHeader(length, 0)), cmptest::silent()});
    Connected client(peer.port(), 3);
    ASSERT_EQ(QVSocket_Connect(&client.c), 0);
    const auto start = std::chrono::steady_clock::now();
    const Received r = receiveOne(client.c);
    EXPECT_EQ(r.status, QV_PKI_MEMORY) << "length " << length;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << "length " << length;
  }
  // The largest body taken arrives whole.
  Bytes big((1u << 20), 0x5A);
  Peer peer({cmptest::write(cmptest::frame(big, 0))});
  Connected client(peer.port());
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  const Received r = receiveOne(client.c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, big);
}

TEST(CmpTransport, APeerClosingMidFrameGivesPeerClosed) {
  const Bytes partial[] = {
      {0x00, 0x00},                                    // inside the length
      cmptest::rawHeader(10, 0),                       // before the body
      {0x00, 0x00, 0x00, 0x0A, 0x00, 0x30, 0x08, 0x02}  // inside the body
  };
  for (const Bytes& wire : partial) {
    Peer peer({cmptest::write(wire), cmptest::closeConnection()});
    Connected client(peer.port());
    ASSERT_EQ(QVSocket_Connect(&client.c), 0);
    EXPECT_EQ(receiveOne(client.c).status, QV_PKI_SOCKET_CLOSED) << wire.size() << " bytes";
  }
}

TEST(CmpTransport, APeerThatNeverAnswersTimesOut) {
  Peer peer({cmptest::silent()});
  Connected client(peer.port(), 1);
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(receiveOne(client.c).status, QV_PKI_SOCKET_IO);
  EXPECT_EQ(QVError_GetCode(), QV_PKI_SOCKET_TIMEOUT);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(900));
  EXPECT_LT(waited, std::chrono::seconds(4));
}

TEST(CmpTransport, MessagesGoOutFramedAndThePeerReadsThem) {
  Bytes body(5000);
  for (size_t i = 0; i < body.size(); ++i) body[i] = uint8_t(i * 7);
  Peer peer({cmptest::receive(), cmptest::receive()});
  Connected client(peer.port());
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  EXPECT_EQ(QVSocket_SendMessage(&client.c, body.data(), int32_t(body.size()), 0), 0);
  EXPECT_EQ(QVSocket_SendMessage(&client.c, nullptr, 0, 0), 0);
  ASSERT_TRUE(peer.finish());
  EXPECT_EQ(peer.problems(), "");
  ASSERT_EQ(peer.received().size(), 2u);
  EXPECT_EQ(peer.received()[0], body);
  EXPECT_TRUE(peer.received()[1].empty());
  EXPECT_EQ(peer.receivedTypes(), (std::vector<uint8_t>{0, 0}));
}

// A peer that reset the connection: every later write fails with a status,
// and the process is not killed by SIGPIPE.
TEST(CmpTransport, WritesToAClosedPeerFailWithoutASignal) {
  // The default action, whatever the test runner inherited: a write that
  // raises SIGPIPE ends the test program.
  struct sigaction deflt {}, saved{};
  deflt.sa_handler = SIG_DFL;
  ASSERT_EQ(sigaction(SIGPIPE, &deflt, &saved), 0);
  Peer peer({cmptest::resetConnection()});
  Connected client(peer.port());
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  ASSERT_TRUE(peer.finish());
  const Bytes piece(512, 1);
  // The first write after the reset reports it; the ones after it meet a
  // broken pipe.
  int failures = 0;
  for (int i = 0; i < 20; ++i)
    if (QVSocket_Send(piece.data(), int32_t(piece.size()), client.c.socket) == QV_PKI_SOCKET_IO) ++failures;
  EXPECT_GE(failures, 19);
  sigaction(SIGPIPE, &saved, nullptr);
}

// A peer that never reads: once the socket's buffers are full the send is
// not writable at once and fails, saying so on the debugger output.
TEST(CmpTransport, ASendThatCannotGoOutAtOnceFails) {
  Peer peer({cmptest::silent()}, 4096);
  Connected client(peer.port());
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  const Bytes chunk(1 << 20, 0x11);
  lumora::test::OutputWatch watch;
  int32_t rc = 0;
  for (int i = 0; i < 256 && rc == 0; ++i) rc = QVSocket_Send(chunk.data(), int32_t(chunk.size()), client.c.socket);
  const lumora::test::Said said = watch.stop();
  EXPECT_EQ(rc, QV_PKI_SOCKET_IO);
  EXPECT_EQ(said.stdoutText, "");
  EXPECT_NE(said.debugText.find("QVSocket_Send:2107\n"), std::string::npos) << said.debugText;
}

// A process with many files open gets socket numbers above FD_SETSIZE; the
// waits must still work there.
TEST(CmpTransport, ASocketNumberAboveTheSelectLimitWorks) {
  rlimit limit{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
  const rlim_t wanted = FD_SETSIZE + 64;
  if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < wanted) GTEST_SKIP() << "descriptor limit too low";
  const rlimit saved = limit;
  if (limit.rlim_cur < wanted) {
    limit.rlim_cur = wanted;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
  }
  Peer peer({cmptest::receive([](const Bytes& body) { return cmptest::frame(body, 0); })});
  Connected client(peer.port());
  ASSERT_EQ(QVSocket_Connect(&client.c), 0);
  const int high = FD_SETSIZE + 10;
  ASSERT_EQ(dup2(client.c.socket, high), high);
  close(client.c.socket);
  client.c.socket = high;
  const Bytes body = {0x30, 0x00};
  EXPECT_EQ(QVSocket_SendMessage(&client.c, body.data(), 2, 0), 0);
  const Received r = receiveOne(client.c);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.body, body);
  QVSocket_Close(&client.c);
  setrlimit(RLIMIT_NOFILE, &saved);
}

TEST(CmpTransport, PortsAndUnreachablePeers) {
  // A bound socket that does not listen: connecting to its port is refused.
  const int holder = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof a;
  ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  ASSERT_EQ(getsockname(holder, reinterpret_cast<sockaddr*>(&a), &size), 0);
  char unresolvable[] = "no-such-host.invalid";
  struct Case {
    char* host;
    int32_t port;
    int32_t status;
  };
  const Case cases[] = {
      {kLoopback, 65536, QV_PKI_PORT_OR_REFERENCE},
      {kLoopback, -1, QV_PKI_PORT_OR_REFERENCE},
      {nullptr, 65536, QV_PKI_PORT_OR_REFERENCE},  // refused before the host is looked at
      {kLoopback, ntohs(a.sin_port), QV_PKI_CONNECT},
      {unresolvable, 80, QV_PKI_CONNECT},
      {nullptr, 80, QV_PKI_CONNECT},
  };
  for (const Case& k : cases) {
    QVCMPConnection c{};
    c.host = k.host;
    c.port = k.port;
    c.connectTimeout = 2;
    c.socket = -1;
    EXPECT_EQ(QVSocket_Connect(&c), k.status) << k.port;
    EXPECT_EQ(c.socket, -1);
  }
  close(holder);
  EXPECT_EQ(QVSocket_Connect(nullptr), QV_PKI_ARGUMENT);
  EXPECT_EQ(QVSocket_Send(nullptr, 1, 0), QV_PKI_SOCKET_NULL_BUFFER);
  EXPECT_EQ(QVSocket_Recv(nullptr, 1, 0, 1), QV_PKI_SOCKET_NULL_BUFFER);
}

// The last error is each thread's own: a time-out on one thread and a
// closed peer on another each leave their own code.
TEST(CmpTransport, EachThreadKeepsItsOwnLastError) {
  Peer silentPeer({cmptest::silent()});
  Peer closingPeer({cmptest::write(cmptest::rawHeader(10, 0)), cmptest::closeConnection()});
  int32_t timeoutCode = 0, closedCode = 0;
  std::thread waiting([&] {
    Connected client(silentPeer.port(), 1);
    if (QVSocket_Connect(&client.c) == 0 && receiveOne(client.c).status == QV_PKI_SOCKET_IO)
      timeoutCode = QVError_GetCode();
  });
  std::thread closed([&] {
    Connected client(closingPeer.port());
    if (QVSocket_Connect(&client.c) == 0 && receiveOne(client.c).status == QV_PKI_SOCKET_CLOSED) {
      // Still this thread's own code after the other thread's time-out.
      lumora::test::waitUntil([&] { return timeoutCode != 0; });
      closedCode = QVError_GetCode();
    }
  });
  waiting.join();
  closed.join();
  EXPECT_EQ(timeoutCode, QV_PKI_SOCKET_TIMEOUT);
  EXPECT_EQ(closedCode, QV_PKI_SOCKET_CLOSED);
}

}  // namespace
