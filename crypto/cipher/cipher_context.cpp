// Streaming encryption and decryption contexts.
#include <cstring>

#include "crypto/module_state.h"
#include "crypto/cipher/cipher_modes.h"
#include "crypto/cipher/cipher_registry.h"
#include "platform/secure.h"

using namespace qvcipher;

namespace {

constexpr int32_t kMaxIvLength = 32;

// Needs c.info filled in beforehand, as the limits depend on the block length. With 16-byte
// blocks, a 20-byte IV passes for CBC but not for CTR, and ECB only has its range checked.
int32_t checkParams(const QVCipherContext& c) {
  const QVCipherParams& p = c.params;
  const int32_t b = c.info.blockLength;
  if (p.mode < QVMODE_ECB || p.mode > QVMODE_CTR) return QVCIPHER_BAD_MODE;
  // The IV lives in a 32-byte field; CTR increments exactly one counter block.
  if (p.ivLength < 0 || p.ivLength > kMaxIvLength) return QVCIPHER_BAD_IV_LENGTH;
  if (p.mode != QVMODE_ECB && p.ivLength < b) return QVCIPHER_BAD_IV_LENGTH;
  if (p.mode == QVMODE_CTR && p.ivLength != b) return QVCIPHER_BAD_IV_LENGTH;
  if ((p.mode == QVMODE_CFB || p.mode == QVMODE_OFB) && (p.feedbackLength <= 0 || p.feedbackLength > b))
    return QVCIPHER_BAD_FEEDBACK;
  if (p.padding < QVPAD_NONE || p.padding > QVPAD_PKCS7) return QVCIPHER_BAD_PADDING;
  return 0;
}

int32_t initContext(QVCipherContext* c, const uint8_t* key, int32_t keyLength, int32_t id,
                    const QVCipherParams* params, bool decrypting) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!c || !key || !params) return QVCIPHER_NULL_ARGUMENT;
  plat::secureZero(c, sizeof *c);
  c->id = id;
  if (int32_t st = QVCipher_GetInfo(&c->info, id)) return st;
  // Whether the cipher can run at all comes before what the caller brought
  // for it: an id without an implementation is 406 whatever its key.
  if (isNonApproved(id) && !(QVCrypto_GetNonApprovedMode() != 0)) return 16;
  const RegistryEntry* entry = findRegistered(id);
  if (!entry) return QVCIPHER_NOT_REGISTERED;
  c->params = *params;
  c->decrypting = decrypting ? 1 : 0;
  if (int32_t st = checkParams(*c)) return st;
  if (keyLength < c->info.minKeyLength) return QVCIPHER_KEY_TOO_SHORT;
  // CFB, OFB and CTR run the forward cipher both ways.
  const bool inverse = decrypting && (params->mode == QVMODE_ECB || params->mode == QVMODE_CBC);
  const int32_t direction = inverse ? 1 : 0;
  if (id <= QVCIPHER_ARIA256) {
    if (int32_t st = entry->keySetup(c->schedule, key, keyLength, direction)) {
      plat::secureZero(c, sizeof *c);
      return st;
    }
  } else if (id <= 9) {
    entry->keySetup(c->schedule, key, keyLength, 1 - direction);
  } else {
    entry->keySetup(c->schedule, key, keyLength, params->keySetupArgument);
  }
  c->block = entry->block;
  c->blocks = entry->blocks;
  c->cbcEncrypt = entry->cbcEncrypt;
  return 0;
}

int32_t checkUpdate(const QVCipherContext* c, const uint8_t* out, const int32_t* outLength, const uint8_t* in,
                    int32_t inLength) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  // The input pointer must be non-null even when inLength is 0.
  if (!c || !out || !outLength || !in || inLength < 0 || !c->block) return QVCIPHER_NULL_ARGUMENT;
  if ((c->params.mode == QVMODE_CFB || c->params.mode == QVMODE_OFB) && c->params.feedbackLength == 0)
    return QVCIPHER_BAD_FEEDBACK;
  return 0;
}

// Whole units of partial + input into out (their count of bytes into
// *written), the rest kept for the next call. When the cipher fails, all
// that this call would have written is wiped.
int32_t processJoined(QVCipherContext& c, uint8_t* out, const uint8_t* in, int32_t inLength, int32_t* written) {
  const int32_t unit = unitLength(c);
  *written = 0;
  if (c.partialLength > 0 && inLength < unit - c.partialLength) {
    std::memcpy(c.partial + c.partialLength, in, size_t(inLength));
    c.partialLength += inLength;
    return 0;
  }
  const int32_t need = c.partialLength > 0 ? unit - c.partialLength : 0;
  const int32_t units = (inLength - need) / unit;
  const int32_t span = (need > 0 ? unit : 0) + units * unit;
  int32_t status = 0;
  if (need > 0) {
    std::memcpy(c.partial + c.partialLength, in, size_t(need));
    status = processUnit(c, out, c.partial);
    in += need;
    inLength -= need;
  }
  if (status == 0) status = processUnits(c, out + (need > 0 ? unit : 0), in, units);
  if (status != 0) {
    plat::secureZero(out, size_t(span));
    return status;
  }
  in += units * unit;
  inLength -= units * unit;
  std::memcpy(c.partial, in, size_t(inLength));
  c.partialLength = inLength;
  *written = span;
  return 0;
}

// CTR decryption as a stream: a rest is decrypted at once and the rest of its
// keystream block serves the next call. A failing cipher wipes out.
int32_t processCounterStream(QVCipherContext& c, uint8_t* out, const uint8_t* in, int32_t inLength,
                             int32_t* written_) {
  const int32_t b = c.info.blockLength;
  int32_t written = 0;
  *written_ = 0;
  while (c.keystreamUsed > 0 && written < inLength) {
    out[written] = in[written] ^ c.keystream[c.keystreamUsed];
    ++written;
    if (++c.keystreamUsed == b) c.keystreamUsed = 0;
  }
  const int32_t units = (inLength - written) / b;
  int32_t status = processUnits(c, out + written, in + written, units);
  written += units * b;
  if (status == 0 && written < inLength) status = nextCounterBlock(c, c.keystream);
  if (status != 0) {
    plat::secureZero(out, size_t(inLength));
    return status;
  }
  for (; written < inLength; ++written) out[written] = in[written] ^ c.keystream[c.keystreamUsed++];
  *written_ = written;
  return 0;
}

// The last block-length bytes written so far, across calls.
void rememberOutput(QVCipherContext& c, const uint8_t* out, int32_t written) {
  // The padding is examined only at the end, when the output is already with the caller, so its
  // tail is kept here. Short writes are merged: with 16 bytes kept and 5 new ones, the newest 11
  // move to the front and the 5 follow.
  const int32_t b = c.info.blockLength;
  if (written >= b) {
    std::memcpy(c.lastOutput, out + written - b, size_t(b));
    c.lastOutputLength = b;
    return;
  }
  const int32_t keep = std::min(c.lastOutputLength, b - written);
  std::memmove(c.lastOutput, c.lastOutput + c.lastOutputLength - keep, size_t(keep));
  std::memcpy(c.lastOutput + keep, out, size_t(written));
  c.lastOutputLength = keep + written;
}

// Reports how many trailing bytes are padding; the update calls have already written them to the
// output, so the caller has to trim them.
int32_t paddingLength(const QVCipherContext& c, int32_t* length) {
  const int32_t b = c.info.blockLength;
  const uint8_t* last = c.lastOutput;
  const int32_t have = c.lastOutputLength;
  switch (c.params.padding) {
    case QVPAD_ONE_ZEROS: {
      // An ending of 80 00 00 gives two zeros and a length of 3. Running out of kept bytes before
      // the 0x80 is an error, which covers empty output too.
      int32_t zeros = 0;
      while (zeros < b - 1 && zeros < have && last[have - 1 - zeros] == 0) ++zeros;
      if (zeros >= have || last[have - 1 - zeros] != 0x80) return QVCIPHER_PADDING_CHECK;
      *length = zeros + 1;
      return 0;
    }
    case QVPAD_PKCS7: {
      if (have == 0) return QVCIPHER_PADDING_CHECK;
      const int32_t n = last[have - 1];
      if (n < 1 || n > b || n > have) return QVCIPHER_PADDING_CHECK;
      // Starts at 2 because the last byte supplied n. For an ending of 03 03 03 it checks the
      // other two.
      for (int32_t i = 2; i <= n; ++i)
        if (last[have - i] != n) return QVCIPHER_PADDING_CHECK;
      *length = n;
      return 0;
    }
    default:  // none, and zero padding, which cannot be told from data
      // The length stays at the 0 that QVCipher_DecryptFinal stored.
      return 0;
  }
}

// The operation is over: the key schedule and the kept data go, and the
// context refuses further updates until it is set up again.
void finish(QVCipherContext& c) {
  plat::secureZero(c.schedule, sizeof c.schedule);
  plat::secureZero(c.partial, sizeof c.partial);
  plat::secureZero(c.keystream, sizeof c.keystream);
  plat::secureZero(c.lastOutput, sizeof c.lastOutput);
  c.partialLength = 0;
  c.keystreamUsed = 0;
  // Makes a second final call fail as well, with QVCIPHER_NULL_ARGUMENT.
  c.block = nullptr;
}

// A cipher that failed a block ends the operation: nothing is reported
// written (the helpers wiped it) and the context takes no further calls.
int32_t failed(QVCipherContext& c, int32_t* outLength, int32_t status) {
  *outLength = 0;
  finish(c);
  return status;
}

}  // namespace

extern "C" int32_t QVCipher_EncryptInit(QVCipherContext* context, const uint8_t* key, int32_t keyLength, int32_t id,
                                        const QVCipherParams* params) {
  return initContext(context, key, keyLength, id, params, false);
}

extern "C" int32_t QVCipher_DecryptInit(QVCipherContext* context, const uint8_t* key, int32_t keyLength, int32_t id,
                                        const QVCipherParams* params) {
  return initContext(context, key, keyLength, id, params, true);
}

extern "C" int32_t QVCipher_EncryptUpdate(QVCipherContext* context, uint8_t* out, int32_t* outLength,
                                          const uint8_t* in, int32_t inLength) {
  if (int32_t st = checkUpdate(context, out, outLength, in, inLength)) return st;
  int32_t written = 0;
  if (int32_t st = processJoined(*context, out, in, inLength, &written)) return failed(*context, outLength, st);
  *outLength = written;
  return 0;
}

extern "C" int32_t QVCipher_EncryptFinal(QVCipherContext* context, uint8_t* out, int32_t* outLength) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!context || !out || !outLength || !context->block) return QVCIPHER_NULL_ARGUMENT;
  QVCipherContext& c = *context;
  const int32_t p = c.partialLength;
  *outLength = 0;
  // With a padding rule CTR pads like the block modes, so that decryption
  // finds the padding it is told to remove.
  int32_t status = 0;
  if (c.params.mode == QVMODE_CTR && p > 0 && c.params.padding == QVPAD_NONE) {
    uint8_t keystream[32];
    status = nextCounterBlock(c, keystream);
    if (status == 0) {
      for (int32_t i = 0; i < p; ++i) out[i] = c.partial[i] ^ keystream[i];
      *outLength = p;
    }
    plat::secureZero(keystream, sizeof keystream);
  } else if (c.params.padding == QVPAD_NONE) {
    if (p > 0) status = QVCIPHER_NOT_BLOCK_MULTIPLE;
  } else {
    const int32_t b = c.info.blockLength;
    const int32_t count = b - (p % b);
    uint8_t pad[32] = {};
    if (c.params.padding == QVPAD_ONE_ZEROS) pad[0] = 0x80;
    if (c.params.padding == QVPAD_PKCS7) std::memset(pad, count, size_t(count));
    status = processJoined(c, out, pad, count, outLength);
    // A feedback size that does not divide the block would leave padding unsent.
    if (status == 0 && c.partialLength > 0) status = QVCIPHER_NOT_BLOCK_MULTIPLE;
  }
  finish(c);
  return status;
}

extern "C" int32_t QVCipher_DecryptUpdate(QVCipherContext* context, uint8_t* out, int32_t* outLength,
                                          const uint8_t* in, int32_t inLength) {
  if (int32_t st = checkUpdate(context, out, outLength, in, inLength)) return st;
  QVCipherContext& c = *context;
  int32_t written = 0;
  const int32_t status = c.params.mode == QVMODE_CTR ? processCounterStream(c, out, in, inLength, &written)
                                                     : processJoined(c, out, in, inLength, &written);
  if (status != 0) return failed(c, outLength, status);
  rememberOutput(c, out, written);
  *outLength = written;
  return 0;
}

extern "C" int32_t QVCipher_DecryptFinal(QVCipherContext* context, int32_t* paddingLength_) {
  if (int32_t st = QVCrypto_EntryGuard()) return st;
  if (!context || !paddingLength_ || !context->block) return QVCIPHER_NULL_ARGUMENT;
  *paddingLength_ = 0;
  // Incomplete input is reported ahead of any padding error. The padding has to be read before
  // finish, which wipes the kept output.
  const int32_t status =
      context->partialLength > 0 ? QVCIPHER_PARTIAL_AT_END : paddingLength(*context, paddingLength_);
  finish(*context);
  return status;
}

extern "C" void QVCipher_ClearContext(QVCipherContext* context) {
  // Also suits an operation abandoned before its final call; the null block left behind makes
  // later updates fail.
  if (context) plat::secureZero(context, sizeof *context);
}
