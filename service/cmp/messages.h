// The CMP messages of the client: the header and bodies it sends (general
// message, ir and kur with their CertReqMsg, rr, conf) and the readers of
// every response (genp, ip, kup, rp, error) into the client context.
#pragma once
#include <stdint.h>

#include "PKIMessage.h"
#include "service/cmp/context.h"

// The header of every request.
int32_t QVCMPASN_EncodePKIHeader(PKIHeader_t* header, QVCMPContext* context);
// The body for the context's state; moves the state on and says which
// protection the message takes.
int32_t QVCMPASN_EncodePKIBody(QVCMPContext* context, PKIMessage_t* message, int32_t* protection);
// Decodes a received message and checks its protection.
int32_t QVCMPASN_DecodePKIMessage(const QVBinary* der, PKIMessage_t** message, QVCMPContext* context);
// The body's content when it is the expected alternative: 5551222 for
// another alternative, 1231233 for one the client never reads, 1 for none.
int32_t QVCMPASN_GetPKIBody(const PKIMessage_t* message, PKIBody_PR expected, const void** content);
int32_t QVCMPASN_DecodePKIHeader(const PKIHeader_t* header, QVCMPContext* context);
// 1 when the body is an error message, whose status, texts and code went
// into the context; else 0.
int32_t QVCMPASN_CheckErrorMsg(const PKIMessage_t* message, QVCMPContext* context);
int32_t QVCMPASN_ProcessGenRep(const PKIMessage_t* message, QVCMPContext* context);
int32_t QVCMPASN_ProcessInitRep(const PKIMessage_t* message, QVCMPContext* context);
int32_t QVCMPASN_ProcessKeyUpdateRep(const PKIMessage_t* message, QVCMPContext* context);
int32_t QVCMPASN_ProcessRevRep(const PKIMessage_t* message, QVCMPContext* context);
int32_t QVCMPASN_DecodeStatusInfo(const PKIStatusInfo_t* info, QVCMPContext* context);
// The revocation reason code (CRLReason 0..8) as ReasonFlags: the bit the
// code names; 0 (unspecified) gives no flags.
uint32_t QVCMPASN_ReasonMask(int32_t reason);
