// Status codes of the CMP client, its messages, protection and transport.
// The crypto layers' codes (15, 401-416, 500-600) pass through unchanged.
#pragma once

enum QVCMPStatus {
  QV_CMP_OK = 0,
  QV_CMP_ARGUMENT = 1,
  QV_CMP_MEMORY = 2,                  // also a frame length of 0 or above the cap
  QV_CMP_ENCODING = 4,
  QV_CMP_NO_VID_CERTIFICATE = 6,
  QV_CMP_PORT_OR_REFERENCE = 8,       // port above 65535, referenceNumber over 100 characters
  QV_CMP_UNEXPECTED = 9,              // request in a wrong state, unhandled protection, rspInfo
  QV_CMP_CA_KIND = 10,
  QV_CMP_NO_DECRYPTOR = 11,
  QV_CMP_MESSAGE_ENCODING = 51,
  QV_CMP_UNREADABLE = 53,
  QV_CMP_UNKNOWN_OID = 101,
  QV_CMP_SIGNATURE_BUFFER = 602,
  QV_CMP_SIGN_FAILED = 603,
  QV_CMP_BAD_STATUS = 604,
  QV_CMP_REJECTED = 605,
  QV_CMP_MAC_MISMATCH = 606,
  QV_CMP_SIGNATURE_MISMATCH = 607,
  QV_CMP_UNKNOWN_OPERATION = 608,
  QV_CMP_NOT_EXPECTED = 609,
  QV_CMP_BAD_OWN_CERTIFICATE = 610,
  QV_CMP_UNPROTECTED = 611,           // a response with certificates came without protection
  QV_CMP_ENCRYPTED_CERTIFICATE = 612,
  QV_CMP_SOCKET_NULL = 2101,
  QV_CMP_SOCKET_CLOSED = 2104,
  QV_CMP_SOCKET_TIMEOUT = 2107,
  QV_CMP_SOCKET_FAILED = -1,
  QV_CMP_UNKNOWN_INFO_TYPE = 233333,
  QV_CMP_ERROR_FRAME = 585812,
  QV_CMP_UNSUPPORTED_BODY = 1231233,
  QV_CMP_OTHER_BODY = 5551222,
  QV_CMP_FRAME_TYPE = 5555555,
  QV_CMP_NO_KEY_PAIR = 12312332,
  QV_CMP_MISSING_VALUE = 12444555,
  QV_CMP_NO_CONNECTION = 23123123,
};
