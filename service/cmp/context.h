// The CMP client's per-call context: built from zero by each entry, wiped
// and released at its end.
#pragma once
#include <stdint.h>

#include "service/cmp/cmp.h"
#include "service/cmp/connection.h"

enum QVCMPOperation { QV_CMP_OP_NEW = 1, QV_CMP_OP_UPDATE = 2, QV_CMP_OP_REVOKE = 3 };

enum QVCMPState {
  QV_CMP_STATE_GENM = 1,
  QV_CMP_STATE_GENP = 2,
  QV_CMP_STATE_IR = 3,
  QV_CMP_STATE_IP = 4,
  QV_CMP_STATE_KUR = 5,
  QV_CMP_STATE_KUP = 6,
  QV_CMP_STATE_RR = 7,
  QV_CMP_STATE_RP = 8,
  QV_CMP_STATE_CONF = 20,
  QV_CMP_STATE_DONE = 100,
  QV_CMP_STATE_ERROR = 999,
};

enum { QV_CMP_CURRENT_KEY = 100 };

struct QVCMPContext {
  int32_t caKind;
  int32_t operation;
  int32_t state;
  QVCMPCallbacks callbacks;
  QVCMPConnection connection;
  char* referenceNumber;
  char* secret;
  int32_t status;
  QVBinaryList statusText;
  QVBinary failInfo;
  QVPairList infoPairs;
  QVPairList keyPairs;  // key RSAPublicKey DER, value RSAPrivateKey DER
  QVBinary caSignCert;
  QVBinary vidCert;
  QVBinaryList caCertificates;
  QVBinaryList certificates;
  QVBinary randomNum;
  int32_t twoKeys;
  int32_t noConfirm;
  int32_t acceptUnprotected;
  int32_t callerCallbacks;  // the options carried a table
  char* senderText;
  char* recipientText;
  QVBinary senderKID;
  QVBinary recipKID;
  QVBinary senderNonce;
  QVBinaryList freeText;
  QVBinaryList updateCertificates;
  QVBinaryList updateKeys;
  int32_t reason;
  int32_t errorCode;
};

// Closes the socket and wipes and releases everything the context holds,
// leaving it zeroed.
void QVCMP_ReleaseContext(QVCMPContext* context);
