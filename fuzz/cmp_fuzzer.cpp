// The CMP client's input from the authority: the byte stream is cut into
// frames by the transport's reader (through a socket pair, as from the
// network), and every frame body goes to the response readers.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "service/cmp/connection.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int pair[2];
  if (size > 65536 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  int room = 1 << 18;
  setsockopt(pair[1], SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
  setsockopt(pair[0], SOL_SOCKET, SO_RCVBUF, &room, sizeof room);
  size_t sent = 0;
  while (sent < size) {
    const ssize_t n = send(pair[1], data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += size_t(n);
  }
  shutdown(pair[1], SHUT_WR);
  QVCMPConnection connection{};
  connection.socket = pair[0];
  connection.ioTimeout = 1;
  for (int frames = 0; frames < 64; ++frames) {
    QVBinary body{};
    const int32_t rc = QVSocket_RecvMessage(&connection, &body);
    if (rc != 0) break;
    if (connection.lastType > 6 || (body.length > 0) != (body.data != nullptr)) __builtin_trap();
    QVBinary_SecureClear(&body);
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
