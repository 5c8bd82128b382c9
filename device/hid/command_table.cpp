/*
 * Describes each HID command as one constant row, found by its numeric id. A row joins the packet
 * codes to send with a rule for the parameter the caller supplies and flags for how the exchange
 * runs. findCommand hands out a pointer to the row itself, and commandCount gives the size of the
 * table. Everything is fixed at compile time, so lookups from several threads need no lock.
 */
#include "device/hid/command_table.h"

#include <iterator>

namespace {

using R = ParameterRule;

// Shared by the rows 1540 and 1792, to keep them on one line.
constexpr uint8_t kCopyPollNoLimit = kCopy | kPoll | kNoLimit;

// Ids 1 and 2 have zero packet codes and the CallerHeader rule, so their header comes from the
// caller. The number after the rule is nonzero only in the Bytes rows: 48 for id 256, 33 for 258,
// 32 for 3350 and 3367. Options mostly come in pairs: 3328 gets the capture time-out with no
// parameter and kCopy, and 3329 sets it with a Value16 and no flags. A new row must carry an id
// not yet used, since the first match wins and a later duplicate would never be found.
constexpr CommandEntry kCommands[] = {
    {1, 0, 0, 0, R::CallerHeader, 0, kCopy},
    {2, 0, 0, 0, R::CallerHeader, 0, kCopy | kSecond},
    {256, PAC_CMD, CMT_USER_CTRL, 0x0001, R::Bytes, 48, 0},
    {257, PAC_CMD, CMT_USER_CTRL, 0x0000, R::None, 0, 0},
    {258, PAC_CMD, CMT_USER_CTRL, 0x0002, R::Bytes, 33, 0},
    {259, PAC_CMD, CMT_USER_CTRL, 0x0003, R::None, 0, kCopy},
    {260, PAC_GET, VAT_DB_INFO, 0x0001, R::None, 0, kCopy},
    {261, PAC_CMD, CMT_DEVICE_CTRL, CDT_START_FW_SEND, R::None, 0, 0},
    {262, PAC_CMD, CMT_DEVICE_CTRL, CDT_FINISH_FW_SEND, R::None, 0, 0},
    {263, PAC_CMD, CMT_DEVICE_CTRL, CDT_RESET_DEVICE, R::None, 0, 0},
    {264, PAC_CMD, CMT_DEVICE_CTRL, CDT_START_DB_SEND, R::None, 0, 0},
    {265, PAC_CMD, CMT_DEVICE_CTRL, CDT_FINISH_DB_SEND, R::None, 0, 0},
    {768, PAC_CMD, CMT_CAPTURE, CCT_SINGLE, R::None, 0, kPoll | kNoLimit},
    {769, PAC_CMD, CMT_CAPTURE, CCT_PREVIEW, R::None, 0, 0},
    {770, PAC_CMD, CMT_CAPTURE, CCT_STOP, R::None, 0, kSecond},
    {771, PAC_CMD, CMT_CAPTURE, CCT_LOOP, R::None, 0, 0},
    {1024, PAC_GET, VAT_IS_FINGER_ON, 0, R::None, 0, kCopy},
    {1025, PAC_GET, VAT_IS_TOUCH_ON, 0, R::None, 0, kCopy},
    {1026, PAC_GET, VAT_LAST_STATUS, 0x0002, R::None, 0, kCopy},
    {1027, PAC_GET, VAT_IS_STREAM_UPDATE, 0, R::None, 0, kCopy},
    {1028, PAC_GET, 0x1E, 0, R::None, 0, kCopy},
    {1029, PAC_CMD, CMT_EXTRACT, DBI_CAPTURED_TEMPLATE, R::None, 0, 0},
    {1030, PAC_CMD, CMT_EXTRACT, DBI_TRANSFERED_TEMPLATE, R::None, 0, 0},
    {1284, PAC_CMD, CMT_RECEIVE_DATA, DBI_PREVIEW_IMAGE, R::None, 0, kReceive},
    {1285, PAC_CMD, CMT_SEND_DATA, 0x0001, R::Length, 0, kSend},
    {1286, PAC_CMD, CMT_SEND_DATA, 0x0101, R::Length, 0, kSend},
    {1287, PAC_CMD, CMT_SEND_DATA, 0x0201, R::Length, 0, kSend},
    {1537, PAC_CMD, CMT_VERIFY, CVM_ENROLLED_TEMPLATE, R::None, 0, 0},
    {1538, PAC_CMD, CMT_VERIFY, CVM_TRANSFERED_TEMPLATE, R::None, 0, 0},
    {1539, PAC_CMD, CMT_VERIFY, CVM_ENROLLED_VS_TRANSFERED, R::None, 0, 0},
    {1540, PAC_CMD, CMT_IDENTIFY, CIM_LIVE_TEMPLATE, R::None, 0, kCopyPollNoLimit},
    {1541, PAC_CMD, CMT_IDENTIFY, CIM_TRANSFERED_TEMPLATE, R::None, 0, kCopy | kPoll},
    {1542, PAC_CMD, CMT_IDENTIFY, CIM_LAST_TEMPLATE, R::None, 0, kCopy | kPoll},
    {1543, PAC_CMD, CMT_IDENTIFY, CIM_ABORT_IDENTIRY, R::None, 0, kSecond},
    {1544, PAC_CMD, CMT_ENROLL, 0x0000, R::None, 0, 0},
    {1545, PAC_CMD, CMT_ENROLL, 0x0001, R::None, 0, 0},
    {1546, PAC_CMD, CMT_ENROLL, 0x0002, R::None, 0, 0},
    {1792, PAC_CMD, 0x23, 0x0001, R::None, 0, kCopyPollNoLimit},
    {3328, PAC_GET, VAT_CAPTURE_OPT, CVT_TIMEOUT, R::None, 0, kCopy},
    {3329, PAC_SET, VAT_CAPTURE_OPT, CVT_TIMEOUT, R::Value16, 0, 0},
    {3330, PAC_GET, VAT_CAPTURE_OPT, CVT_SENSITIVITY, R::None, 0, kCopy},
    {3331, PAC_SET, VAT_CAPTURE_OPT, CVT_SENSITIVITY, R::ValueByte, 0, 0},
    {3332, PAC_GET, VAT_CAPTURE_OPT, CVT_LFD_LEVEL, R::None, 0, kCopy},
    {3333, PAC_SET, VAT_CAPTURE_OPT, CVT_LFD_LEVEL, R::ValueByte, 0, 0},
    {3334, PAC_GET, VAT_CAPTURE_OPT, CVT_EX_TRIGGER, R::None, 0, kCopy},
    {3335, PAC_SET, VAT_CAPTURE_OPT, CVT_EX_TRIGGER, R::ValueByte, 0, 0},
    {3336, PAC_GET, VAT_CAPTURE_OPT, 0x0005, R::None, 0, kCopy},
    {3337, PAC_SET, VAT_CAPTURE_OPT, 0x0005, R::Value16, 0, 0},
    {3338, PAC_GET, VAT_TEMPLATE_OPT, TVT_TEMPLATE_FORMAT, R::None, 0, kCopy},
    {3339, PAC_SET, VAT_TEMPLATE_OPT, TVT_TEMPLATE_FORMAT, R::Value16, 0, 0},
    {3340, PAC_GET, VAT_TEMPLATE_OPT, TVT_TEMPLATE_SIZE, R::None, 0, kCopy},
    {3341, PAC_SET, VAT_TEMPLATE_OPT, TVT_TEMPLATE_SIZE, R::Value16, 0, 0},
    {3342, PAC_GET, VAT_VERIFIY_OPT, VVT_SECURITY_LEVEL, R::None, 0, kCopy},
    {3343, PAC_SET, VAT_VERIFIY_OPT, VVT_SECURITY_LEVEL, R::ValueByte, 0, 0},
    {3344, PAC_GET, VAT_IMAGE_OPT, IVT_IMAGE_FORMAT, R::None, 0, kCopy},
    {3345, PAC_SET, VAT_IMAGE_OPT, IVT_IMAGE_FORMAT, R::RequiredValueByte, 0, 0},
    {3346, PAC_GET, VAT_IMAGE_OPT, IVT_COMPRESS_RATIO, R::None, 0, kCopy},
    {3347, PAC_SET, VAT_IMAGE_OPT, IVT_COMPRESS_RATIO, R::ShortText, 0, 0},
    {3348, PAC_GET, VAT_ENCRYPT_OPT, 0, R::None, 0, kCopy},
    {3349, PAC_GET, 0x1B, 0, R::None, 0, kCopy},
    {3350, PAC_SET, VAT_ENCRYPT_OPT, 0x0101, R::Bytes, 32, 0},
    {3351, PAC_SET, VAT_ENCRYPT_OPT, 0, R::None, 0, 0},
    {3352, PAC_GET, VAT_IDENTIRY_OPT, IVT_TIMEOUT, R::None, 0, kCopy},
    {3353, PAC_SET, VAT_IDENTIRY_OPT, IVT_TIMEOUT, R::Value16, 0, 0},
    {3354, PAC_GET, VAT_IDENTIRY_OPT, IVT_AUTO_ROTATE, R::None, 0, kCopy},
    {3355, PAC_SET, VAT_IDENTIRY_OPT, IVT_AUTO_ROTATE, R::ValueByte, 0, 0},
    {3356, PAC_GET, VAT_IDENTIRY_OPT, IVT_FAST_MODE, R::None, 0, kCopy},
    {3357, PAC_SET, VAT_IDENTIRY_OPT, IVT_FAST_MODE, R::ValueByte, 0, 0},
    {3358, PAC_GET, VAT_IDENTIRY_OPT, 0x0001, R::None, 0, kCopy},
    {3359, PAC_GET, VAT_DEV_INFO, 0, R::None, 0, kCopy},
    {3360, PAC_GET, VAT_DEV_INFO, 0x0001, R::None, 0, kCopy},
    {3361, PAC_GET, VAT_DEV_INFO, 0x0002, R::None, 0, kCopy},
    {3362, PAC_GET, VAT_DEV_INFO, 0x0003, R::None, 0, kCopy},
    {3363, PAC_GET, VAT_HID_PROTOCOL_VER, 0, R::None, 0, kCopy},
    {3364, PAC_SET, VAT_PARAM_RESET, 0, R::None, 0, 0},
    {3365, PAC_SET, VAT_DB_IMPORT_TYPE, 0, R::SubCode16, 0, 0},
    {3366, PAC_GET, VAT_DB_IMPORT_TYPE, 0, R::None, 0, kCopy},
    {3367, PAC_SET, VAT_DB_ENCRYPT_KEY, 0, R::Bytes, 32, 0},
};

// Stops the build when a row is added or dropped without changing this number. It counts rows
// only: a wrong code or a repeated id passes.
static_assert(std::size(kCommands) == 78, "the full command table");

}  // namespace

// Returns null for an id without a row, such as 266, so callers must test the result. A found row
// has static storage: it stays valid while the library is loaded and is not to be freed.
const CommandEntry* findCommand(HidCommandId id) {
  // The ids have wide gaps, from 2 to 256 and from 1792 to 3328, so they cannot serve as array
  // indexes and the rows are searched in turn. The loop variable must stay a reference, because
  // its address is returned; with a copy the pointer would dangle.
  for (const CommandEntry& entry : kCommands)
    if (entry.id == id) return &entry;
  return nullptr;
}

// Counts the rows, now 78; it is not an upper bound for ids, which run up to 3367.
int commandCount() { return static_cast<int>(std::size(kCommands)); }
