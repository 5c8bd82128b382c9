#include "base/base_api.h"

extern "C" int QVToolkit_NoOp(...) { return 0; }

extern "C" void QVBase_FillApi(QVBaseApi* api) {
  api->noOp38 = QVToolkit_NoOp;
  api->noOp98 = QVToolkit_NoOp;
  api->noOp104 = QVToolkit_NoOp;
  api->noOp114 = QVToolkit_NoOp;
  api->noOp115 = QVToolkit_NoOp;
}
