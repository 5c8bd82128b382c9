// The CMP client's TCP connection to the certification authority
// (QVCMPConnection) and the framing of RFC 2510's TCP-based protocol.
//
// A frame is a 4-byte big-endian length (the body's length + 1), a type
// byte and the body. Requests go out as type 0 with a DER PKIMessage;
// received types 0..6 are taken, 3 ends an exchange and 6 marks an error
// reply.
#pragma once
#include <stdint.h>

#include "service/pki/pki_types.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  QV_CMP_FRAME_HEADER = 5,             // length and type
  QV_CMP_FRAME_PIECE = 2048,           // largest single write
  QV_CMP_FRAME_MAX_BODY = 1024 * 1024,  // a longer announced body is refused unread
  QV_CMP_DEFAULT_TIMEOUT = 5,
};

// Reads the 5 header bytes: 0 with the body length and type; 5555555 for a
// type above 6; 2 for a length of 0 or a body above QV_CMP_FRAME_MAX_BODY.
int32_t QVCMPFrame_ReadHeader(const uint8_t header[QV_CMP_FRAME_HEADER], int32_t* bodyLength, int32_t* type);
// out = header and body of one frame.
int32_t QVCMPFrame_Encode(QVBinary* out, const uint8_t* body, int32_t length, uint8_t type);

// port above 65535 (or negative): 8, nothing touched; a failed connection:
// 23123123. The socket goes into connection->socket.
int32_t QVSocket_Connect(QVCMPConnection* connection);
// Resolves host and port, connects within timeout seconds; *socketOut = the
// socket, or -1 with the result -1.
int32_t QVSocket_Open(int32_t* socketOut, int32_t timeout, const char* host, const char* port);
// 0 connected; 2107 not within timeout seconds; -1 or the connect error.
int32_t QVSocket_ConnectTimed(int32_t socket, const void* address, uint32_t addressLength, int32_t timeout);
// 0 ready; 2107 not within timeout seconds (0: not at once); -1 on error.
int32_t QVSocket_WaitReadable(int32_t socket, int32_t timeout);
int32_t QVSocket_WaitWritable(int32_t socket, int32_t timeout);
// Sends every byte in pieces of at most 2048: 0, or -1 (also when the
// socket is not writable at once); null data: 2101.
int32_t QVSocket_Send(const uint8_t* data, int32_t length, int32_t socket);
// Receives exactly n bytes, each wait at most timeout seconds: 0, 2104 when
// the peer closed, -1 on failure or time-out (the last error then holds
// 2107 or -1); null buffer: 2101.
int32_t QVSocket_Recv(uint8_t* buffer, int32_t n, int32_t socket, int32_t timeout);
// One frame: message = a new copy of the body, connection->lastType set.
int32_t QVSocket_RecvMessage(QVCMPConnection* connection, QVBinary* message);
// Sends one framed message.
int32_t QVSocket_SendMessage(QVCMPConnection* connection, const uint8_t* body, int32_t length, uint8_t type);
// Closes connection->socket unless it is -1 or 0, and sets it to -1.
void QVSocket_Close(QVCMPConnection* connection);

#ifdef __cplusplus
}
#endif
