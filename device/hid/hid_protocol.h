// The HID report vocabulary shared by the host and the token device: report
// ids, packet types, command codes, value types and their sub-codes, and the
// byte positions of one report. Spellings such as VERIFIY, IDENTIRY and
// TRANSFERED are the device's own names and are kept.
#pragma once
#include <cstdint>

// Byte 0 of a report.
enum HidReportId : uint8_t {
  HID_REPORT_REPLY = 1,
  HID_REPORT_COMMAND = 2,
  HID_REPORT_DATA_IN = 3,
  HID_REPORT_DATA_OUT = 4,
};

// Byte positions of one report (HidPacket).
namespace HidPacket {
constexpr int kReportId = 0;
constexpr int kType = 1;
constexpr int kCode = 2;
constexpr int kSubCodeHigh = 3;
constexpr int kSubCodeLow = 4;
constexpr int kStatus = 5;
constexpr int kValue = 6;
// A request uses bytes 1..63 whatever the report size.
constexpr int kRequestBytes = 63;
constexpr int kSmallReport = 64;
constexpr int kLargeReport = 512;
// Bit of byte 3 marking the last chunk of a data phase.
constexpr uint8_t kLastChunk = 0x40;
}  // namespace HidPacket

// Byte 1: packet type.
enum PacketType : uint8_t {
  PAC_NA = 0,
  PAC_CMD = 1,
  PAC_SET = 2,
  PAC_GET = 3,
  PAC_DATA = 4,
  PAC_DATA_IN = 5,
  PAC_DATA_OUT = 6,
  PAC_ECHO = 0x80,
};

// Byte 2 of PAC_CMD.
enum CommandCode : uint8_t {
  CMT_NA = 0,
  CMT_CAPTURE = 1,
  CMT_DEVICE_CTRL = 2,
  CMT_EXTRACT = 3,
  CMT_SEND_DATA = 5,
  CMT_RECEIVE_DATA = 6,
  CMT_USER_CTRL = 0x10,
  CMT_SET = 0x11,
  CMT_GET = 0x12,
  CMT_VERIFY = 0x20,
  CMT_ENROLL = 0x21,
  CMT_IDENTIFY = 0x22,
};

// Byte 2 of PAC_SET and PAC_GET.
enum ValueType : uint8_t {
  VAT_NA = 0,
  VAT_ENCRYPT_OPT = 2,
  VAT_IS_FINGER_ON = 4,
  VAT_IS_TOUCH_ON = 5,
  VAT_DEV_INFO = 6,
  VAT_CAPTURE_OPT = 7,
  VAT_TEMPLATE_OPT = 8,
  VAT_VERIFIY_OPT = 9,
  VAT_IMAGE_OPT = 0x0A,
  VAT_PARAM_RESET = 0x0C,
  VAT_IDENTIRY_OPT = 0x0D,
  VAT_IS_STREAM_UPDATE = 0x0E,
  VAT_RESET_DATA = 0x0F,
  VAT_USB_TYPE = 0x11,
  VAT_HID_PROTOCOL_VER = 0x13,
  VAT_LAST_STATUS = 0x15,
  VAT_DB_INFO = 0x16,
  VAT_DB_IMPORT_TYPE = 0x17,
  VAT_DB_ENCRYPT_KEY = 0x18,
};

enum CaptureType : uint16_t { CCT_SINGLE = 1, CCT_LOOP = 2, CCT_PREVIEW = 3, CCT_STOP = 0x10 };

enum DeviceControlType : uint16_t {
  CDT_RESET_DEVICE = 2,
  CDT_SET_SLEEP_MODE = 0x0C,
  CDT_GET_SLEEP_MODE = 0x0D,
  CDT_GET_DEV_MODE = 0x12,
  CDT_START_FW_SEND = 0x15,
  CDT_FINISH_FW_SEND = 0x16,
  CDT_START_DB_SEND = 0x1C,
  CDT_FINISH_DB_SEND = 0x1D,
};

enum DataItem : uint16_t {
  DBI_CAPTURED_TEMPLATE = 1,
  DBI_TRANSFERED_TEMPLATE = 2,
  DBI_CAPTURED_IMAGE = 0x11,
  DBI_TRANSFERED_IMAGE = 0x12,
  DBI_PREVIEW_IMAGE = 0x13,
};

enum VerifyMode : uint16_t {
  CVM_TRANSFERED_TEMPLATE = 0,
  CVM_ENROLLED_TEMPLATE = 1,
  CVM_ENROLLED_VS_TRANSFERED = 2,
};

enum IdentifyMode : uint16_t {
  CIM_LIVE_TEMPLATE = 0,
  CIM_TRANSFERED_TEMPLATE = 1,
  CIM_LAST_TEMPLATE = 2,
  CIM_ABORT_IDENTIRY = 3,
};

enum CaptureOption : uint16_t { CVT_TIMEOUT = 1, CVT_SENSITIVITY = 2, CVT_LFD_LEVEL = 3, CVT_EX_TRIGGER = 4 };
enum TemplateOption : uint16_t { TVT_TEMPLATE_FORMAT = 1, TVT_TEMPLATE_SIZE = 2 };
enum VerifyOption : uint16_t { VVT_SECURITY_LEVEL = 1 };
enum ImageOption : uint16_t { IVT_IMAGE_FORMAT = 1, IVT_COMPRESS_RATIO = 2 };
enum IdentifyOption : uint16_t { IVT_AUTO_ROTATE = 2, IVT_FAST_MODE = 3, IVT_TIMEOUT = 4 };

// 16-bit id of a prepared request (see the command table).
using HidCommandId = uint16_t;

// Supported devices.
constexpr uint16_t kOrvaneVendorId = 0x3A7E;
