// The CMP client's input from the authority: the byte stream is cut into
// frames by the transport's reader (through a socket pair, as from the
// network), and every frame body goes to the response readers: decoding
// with the protection check, the error body, the header, and the readers
// of the general, certificate and revocation responses.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "crypto/toolkit.h"
#include "service/asn1/asn1_glue.h"
#include "service/cmp/connection.h"
#include "service/cmp/context.h"
#include "service/cmp/messages.h"

namespace {

int32_t fixedKey(QVBinary* plain, const QVBinary*, int32_t, void*) {
  static const uint8_t kKey[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  if (plain->length < 8) return 1;
  std::memcpy(plain->data, kKey, 8);
  plain->length = 8;
  return 0;
}

void readResponse(const QVBinary& body, int caKind) {
  QVCMPContext c{};
  c.connection.socket = -1;
  c.caKind = caKind;
  c.acceptUnprotected = 1;
  c.callbacks.decrypt = fixedKey;
  char secret[] = "secret";
  c.secret = secret;
  PKIMessage_t* m = nullptr;
  if (QVCMPASN_DecodePKIMessage(&body, &m, &c) == 0 && m != nullptr) {
    if (!QVCMPASN_CheckErrorMsg(m, &c)) {
      QVCMPASN_DecodePKIHeader(&m->header, &c);
      QVCMPASN_ProcessGenRep(m, &c);
      QVCMPASN_ProcessInitRep(m, &c);
      QVCMPASN_ProcessKeyUpdateRep(m, &c);
      QVCMPASN_ProcessRevRep(m, &c);
    }
    QVAsn_FreeStruct(&asn_DEF_PKIMessage, m);
  }
  c.secret = nullptr;
  QVCMP_ReleaseContext(&c);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QVToolkit_Startup();
  return 0;
}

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
  for (int frames = 0; frames < 16; ++frames) {
    QVBinary body{};
    if (QVSocket_RecvMessage(&connection, &body) != 0) break;
    if (connection.lastType > 6 || (body.length > 0) != (body.data != nullptr)) __builtin_trap();
    if (body.length > 0) readResponse(body, 1 + frames % 2);
    QVBinary_SecureClear(&body);
  }
  close(pair[0]);
  close(pair[1]);
  return 0;
}
