// Not built yet: the entry answers QV_PKI_NOT_AVAILABLE.
#include "service/vid/vid.h"

extern "C" {

int32_t QVVID_EncodeHashContent(QVBinary*, const QVHashContentInput*) { return QV_PKI_NOT_AVAILABLE; }
}
