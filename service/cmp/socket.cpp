// The CMP client's TCP connection over POSIX sockets: a non-blocking
// connect bounded by its time-out, poll-based waits (a descriptor number
// above FD_SETSIZE is as good as any), writes that never raise SIGPIPE.
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>

#include "base/error.h"
#include "connection.h"
#include "platform/debug_sink.h"
#include "platform/secure.h"

namespace {

// Zero and negative values both select the default.
int32_t effectiveTimeout(int32_t seconds) { return seconds > 0 ? seconds : QV_CMP_DEFAULT_TIMEOUT; }

// Waits for `events` on the socket at most `seconds` (0: a look without
// waiting); a signal does not cut the wait short.
int32_t waitFor(int32_t socket, short events, int32_t seconds) {
  using Clock = std::chrono::steady_clock;
  // The end is fixed once, on a clock that is never set back, so repeated signals cannot stretch
  // the wait. With 3 seconds and a signal after 1200 ms, the next poll gets about 1800 ms.
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd p{socket, events, 0};
    // A negative time would make poll wait without limit, so a deadline already passed becomes 0.
    const int n = ::poll(&p, 1, left > 0 ? int(left) : 0);
    // An error or hang-up on the socket also ends the wait here, so OK means that the next call
    // will not block, not that it will succeed.
    if (n > 0) return QV_PKI_OK;
    if (n == 0) return QV_PKI_SOCKET_TIMEOUT;
    if (errno != EINTR) return QV_PKI_SOCKET_IO;
  }
}

bool setNonBlocking(int socket, bool on) {
  // The current flags are read first so that only O_NONBLOCK changes.
  const int flags = ::fcntl(socket, F_GETFL);
  if (flags < 0) return false;
  return ::fcntl(socket, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

struct AddrInfoFree {
  void operator()(addrinfo* a) const { ::freeaddrinfo(a); }
};

}  // namespace

int32_t QVSocket_WaitReadable(int32_t socket, int32_t timeout) { return waitFor(socket, POLLIN, timeout); }

int32_t QVSocket_WaitWritable(int32_t socket, int32_t timeout) { return waitFor(socket, POLLOUT, timeout); }

// Switches the socket to non-blocking for the connect alone and back afterwards, as the later
// sends and receives expect a blocking socket.
int32_t QVSocket_ConnectTimed(int32_t socket, const void* address, uint32_t addressLength, int32_t timeout) {
  if (!setNonBlocking(socket, true)) return QV_PKI_SOCKET_IO;
  int32_t rc = QV_PKI_OK;
  if (::connect(socket, static_cast<const sockaddr*>(address), socklen_t(addressLength)) != 0) {
    // A connect interrupted by a signal goes on in the background just like one in progress, so
    // both are waited for rather than called again.
    if (errno == EINPROGRESS || errno == EINTR) {
      rc = waitFor(socket, POLLOUT, timeout);
      if (rc == QV_PKI_OK) {
        int pending = 0;
        socklen_t size = sizeof pending;
        // A refused connection makes the socket writable too; only SO_ERROR tells it from an
        // established one.
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &size) != 0 || pending != 0)
          rc = QV_PKI_SOCKET_IO;
      }
    } else {
      // Saved before the fcntl calls below can overwrite errno. This is the system's own number,
      // unlike the QV_PKI codes of the other paths.
      rc = errno;
    }
  }
  // An earlier failure keeps its status even when restoring the flags fails too.
  if (!setNonBlocking(socket, false) && rc == QV_PKI_OK) rc = QV_PKI_SOCKET_IO;
  return rc;
}

int32_t QVSocket_Open(int32_t* socketOut, int32_t timeout, const char* host, const char* port) {
  if (socketOut == nullptr) return QV_PKI_SOCKET_IO;
  *socketOut = -1;
  if (host == nullptr || port == nullptr) return QV_PKI_SOCKET_IO;
  addrinfo hints{};
  // The port must be a number; service names are not looked up.
  hints.ai_flags = AI_NUMERICSERV;
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host, port, &hints, &found) != 0 || found == nullptr) return QV_PKI_SOCKET_IO;
  std::unique_ptr<addrinfo, AddrInfoFree> results(found);
  // The first IPv4 address wins; without one, the first result is taken. For a list of IPv6 then
  // IPv4 the second is used. Only the chosen address is tried.
  const addrinfo* chosen = results.get();
  for (const addrinfo* a = results.get(); a != nullptr; a = a->ai_next)
    if (a->ai_family == AF_INET) {
      chosen = a;
      break;
    }
  const int s = ::socket(chosen->ai_family, chosen->ai_socktype | SOCK_CLOEXEC, chosen->ai_protocol);
  if (s < 0) return QV_PKI_SOCKET_IO;
  const timeval receiveLimit{timeout, 0};
  // The receive limit is set before connecting. Any failure closes the descriptor, so the caller
  // sees either an open socket or -1.
  if (::setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &receiveLimit, sizeof receiveLimit) != 0 ||
      QVSocket_ConnectTimed(s, chosen->ai_addr, chosen->ai_addrlen, timeout) != QV_PKI_OK) {
    ::close(s);
    return QV_PKI_SOCKET_IO;
  }
  *socketOut = s;
  return QV_PKI_OK;
}

// Expects a connection without an open socket, since the stored number is replaced. The details of
// a failed open are folded into QV_PKI_CONNECT, and connection->socket then keeps its value.
int32_t QVSocket_Connect(QVCMPConnection* connection) {
  if (connection == nullptr) return QV_PKI_ARGUMENT;
  if (connection->port < 0 || connection->port > 65535) return QV_PKI_PORT_OR_REFERENCE;
  const std::string port = std::to_string(connection->port);
  int32_t s = -1;
  if (QVSocket_Open(&s, effectiveTimeout(connection->connectTimeout), connection->host, port.c_str()) != QV_PKI_OK)
    return QV_PKI_CONNECT;
  connection->socket = s;
  return QV_PKI_OK;
}

int32_t QVSocket_Send(const uint8_t* data, int32_t length, int32_t socket) {
  if (data == nullptr) return QV_PKI_SOCKET_NULL_BUFFER;
  int32_t sent = 0;
  while (sent < length) {
    const int32_t ready = QVSocket_WaitWritable(socket, 0);
    if (ready != QV_PKI_OK) {
      plat::debugPrintf("QVSocket_Send:%d\n", ready);
      return QV_PKI_SOCKET_IO;
    }
    const int32_t piece = length - sent < QV_CMP_FRAME_PIECE ? length - sent : QV_CMP_FRAME_PIECE;
    const ssize_t n = ::send(socket, data + sent, size_t(piece), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return QV_PKI_SOCKET_IO;
    sent += int32_t(n);
  }
  return QV_PKI_OK;
}

// Returns OK only with exactly n bytes in the buffer. The time-out starts again before each read,
// so it bounds the silence between pieces and not the whole transfer.
int32_t QVSocket_Recv(uint8_t* buffer, int32_t n, int32_t socket, int32_t timeout) {
  if (buffer == nullptr) return QV_PKI_SOCKET_NULL_BUFFER;
  int32_t got = 0;
  while (got < n) {
    const int32_t ready = QVSocket_WaitReadable(socket, timeout);
    if (ready != QV_PKI_OK) {
      // The return value says only that reading failed; the reason, such as a time-out, is left in
      // the error state for receiveFailed.
      QVError_Set(ready, "internal", 0);
      return QV_PKI_SOCKET_IO;
    }
    const ssize_t r = ::recv(socket, buffer + got, size_t(n - got), 0);
    // At least one byte was asked for, so 0 can only mean that the peer closed its side.
    if (r == 0) {
      QVError_Set(QV_PKI_SOCKET_CLOSED, "internal", 0);
      return QV_PKI_SOCKET_CLOSED;
    }
    if (r < 0) {
      if (errno == EINTR) continue;
      QVError_Set(QV_PKI_SOCKET_IO, "internal", 0);
      return QV_PKI_SOCKET_IO;
    }
    got += int32_t(r);
  }
  return QV_PKI_OK;
}

namespace {

int32_t receiveFailed(int32_t status, const char* step) {
  plat::debugPrintf("when recv. error(%d:%s)\n", status, step);
  const int32_t last = QVError_GetCode();
  if (last == QV_PKI_SOCKET_CLOSED)
    plat::debugPrintf("when recv. get socket is closed.\n");
  else if (last == QV_PKI_SOCKET_TIMEOUT)
    plat::debugPrintf("when recv. get socket timeout.\n");
  else
    plat::debugPrintf("when recv. error(%d)\n", last);
  return status;
}

}  // namespace

int32_t QVSocket_RecvMessage(QVCMPConnection* connection, QVBinary* message) {
  if (connection == nullptr || message == nullptr) return QV_PKI_ARGUMENT;
  const int32_t timeout = effectiveTimeout(connection->ioTimeout);
  uint8_t header[QV_CMP_FRAME_HEADER] = {};
  // Length and flag are read apart so that the log can say which of them did not arrive.
  int32_t rc = QVSocket_Recv(header, 4, connection->socket, timeout);
  if (rc != QV_PKI_OK) return receiveFailed(rc, "recv length");
  rc = QVSocket_Recv(header + 4, 1, connection->socket, timeout);
  if (rc != QV_PKI_OK) return receiveFailed(rc, "recv flag");
  int32_t bodyLength = 0;
  int32_t type = 0;
  rc = QVCMPFrame_ReadHeader(header, &bodyLength, &type);
  if (rc != QV_PKI_OK) return rc;
  QVBinary body{};
  // A frame without a body skips the read and yields a message with null data and length 0.
  if (bodyLength > 0) {
    if (QVBinary_Init(&body, bodyLength) != 0) return QV_PKI_MEMORY;
    rc = QVSocket_Recv(body.data, bodyLength, connection->socket, timeout);
    if (rc != QV_PKI_OK) {
      QVBinary_SecureClear(&body);
      return receiveFailed(rc, "recv data");
    }
  }
  // The old message is wiped only once the new one is complete, so a failed receive leaves it as
  // it was. The buffer then belongs to the caller.
  QVBinary_SecureClear(message);
  *message = body;
  // Types 3 and 6 are remembered; a frame of any other type resets the field to 0.
  connection->lastType = (type == 3 || type == 6) ? type : 0;
  return QV_PKI_OK;
}

int32_t QVSocket_SendMessage(QVCMPConnection* connection, const uint8_t* body, int32_t length, uint8_t type) {
  if (connection == nullptr) return QV_PKI_ARGUMENT;
  QVBinary frame{};
  int32_t rc = QVCMPFrame_Encode(&frame, body, length, type);
  if (rc == QV_PKI_OK) rc = QVSocket_Send(frame.data, frame.length, connection->socket);
  // The frame holds a copy of the body, so it is wiped whether or not the send worked.
  QVBinary_SecureClear(&frame);
  return rc;
}

void QVSocket_Close(QVCMPConnection* connection) {
  if (connection == nullptr) return;
  // Both -1 and 0 count as not open. Setting -1 afterwards makes a second close do nothing instead
  // of closing a number that may be in use again.
  if (connection->socket != -1 && connection->socket != 0) ::close(connection->socket);
  connection->socket = -1;
}
