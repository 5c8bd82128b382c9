/*
 * Connects the function table to the base layer's implementations, one assignment per slot, and
 * supplies the no-op that stands in five of the slots. Nothing is computed or allocated here:
 * callers reach the memory, text, file, time, log, container and encoding functions through the
 * pointers stored by the one fill function. The assignments follow slot order, except that a
 * function serving two slots is stored in both at once.
 */
#include "base/base_api.h"

#include "base/base64.h"
#include "base/binary.h"
#include "base/charset.h"
#include "base/cstring.h"
#include "base/directory.h"
#include "base/dynload.h"
#include "base/error.h"
#include "base/files.h"
#include "base/log.h"
#include "base/memory.h"
#include "base/numbers.h"
#include "base/strings.h"
#include "base/thread.h"
#include "base/time_text.h"
#include "base/url.h"

// Has exactly the type QVNoOpFn, so it can be stored without a cast and called with whatever
// arguments a slot's user passes.
extern "C" int QVToolkit_NoOp(...) { return 0; }

// Writes through api without a null check, so the caller must supply a whole table. The fields
// empty120 and empty121 are not assigned and keep what the caller's memory held; they are null
// only if the table was zeroed beforehand. Each assignment is type-checked, so a function whose
// signature drifts from its field stops the build.
extern "C" void QVBase_FillApi(QVBaseApi* api) {
  QVBaseApi& a = *api;
  a.errorSet = QVError_Set;
  a.errorGetCode = QVError_GetCode;
  // Slots 2 to 4 appear again as slots 140 to 142. Chaining the assignment keeps both copies on
  // the same function, so memory obtained through one set can be resized through the other.
  a.memMalloc = a.memMalloc2 = QVMem_Malloc;
  a.memCalloc = a.memCalloc2 = QVMem_Calloc;
  a.memRealloc = a.memRealloc2 = QVMem_Realloc;
  // Placed among the memory functions because its field is slot 5.
  a.freeTypes = QVThread_FreeTypes;
  a.memCopy = QVMem_Copy;
  a.memMove = QVMem_Move;
  a.memCcopy = QVMem_Ccopy;
  a.memSet = QVMem_Set;
  a.memCompare = QVMem_Compare;
  a.memCleanse = QVMem_Cleanse;
  a.memFree = QVMem_Free;

  a.isAlnum = QVCtype_IsAlnum;
  a.isAlpha = QVCtype_IsAlpha;
  a.isAscii = QVCtype_IsAscii;
  // Fills slots 14 and 21, which lie in different rows of the character tests.
  a.isSpace = a.isSpace2 = QVCtype_IsSpace;
  a.isCntrl = QVCtype_IsCntrl;
  a.isDigit = QVCtype_IsDigit;
  a.isGraph = QVCtype_IsGraph;
  a.isLower = QVCtype_IsLower;
  a.isPrint = QVCtype_IsPrint;
  a.isPunct = QVCtype_IsPunct;
  a.isUpper = QVCtype_IsUpper;
  a.isXdigit = QVCtype_IsXdigit;
  a.toLower = QVCtype_ToLower;
  a.toUpper = QVCtype_ToUpper;

  // Slots 26 and 43 share this function, as slots 37 and 44 share the reverse search below.
  a.strChr = a.strChr2 = QVStr_Chr;
  a.strColl = QVStr_Coll;
  a.strCspn = QVStr_Cspn;
  a.strDup = QVStr_Dup;
  a.strLen = QVStr_Len;
  a.strNcat = QVStr_Ncat;
  a.strNcmp = QVStr_Ncmp;
  a.strCmp = QVStr_Cmp;
  a.strNcpy = QVStr_Ncpy;
  a.strNicmp = QVStr_Nicmp;
  a.strPbrk = QVStr_Pbrk;
  a.strRchr = a.strRchr2 = QVStr_Rchr;
  a.strSpn = QVStr_Spn;
  a.strStr = QVStr_Str;
  a.strTok = QVStr_Tok;
  a.strXfrm = QVStr_Xfrm;
  a.strError = QVStr_Error;
  a.strToLower = QVStr_ToLower;
  a.strToUpper = QVStr_ToUpper;
  a.strLTrim = QVStr_LTrim;
  a.strRTrim = QVStr_RTrim;
  a.strTrim = QVStr_Trim;

  a.fileGets = QVFile_Gets;
  a.fileGetws = QVFile_Getws;
  a.stdPrintf = QVStd_Printf;
  a.filePrintf = QVFile_Printf;
  a.strSprintf = QVStr_Sprintf;
  // Takes a va_list, unlike its neighbours, so a variadic wrapper can forward its own arguments to
  // it.
  a.strVsprintf = QVStr_Vsprintf;
  a.strSnprintf = QVStr_Snprintf;
  a.fileRemove = QVFile_Remove;
  a.fileSeek = QVFile_Seek;
  a.fileTell = QVFile_Tell;
  a.fileRewind = QVFile_Rewind;
  a.fileFlush = QVFile_Flush;

  a.stdAtoi = QVStd_Atoi;
  a.stdAtol = QVStd_Atol;
  a.stdAtoll = a.stdAtoll2 = QVStd_Atoll;
  a.stdAtof = QVStd_Atof;
  a.stdStrtod = QVStd_Strtod;
  a.stdStrtof = QVStd_Strtof;
  a.stdStrtold = QVStd_Strtold;
  a.stdStrtol = QVStd_Strtol;
  a.stdStrtoll = QVStd_Strtoll;
  a.procSleep = QVProc_Sleep;
  a.envGet = QVEnv_Get;
  a.procExit = QVProc_Exit;
  a.stdAbs = a.stdAbs2 = QVStd_Abs;
  a.stdLlabs = QVStd_Llabs;
  a.stdStrtoul = QVStd_Strtoul;
  a.stdStrtoull = QVStd_Strtoull;

  a.timeAsctime = QVTime_Asctime;
  a.timeCtime = QVTime_Ctime;
  a.timeGmtime = QVTime_Gmtime;
  a.timeLocaltime = QVTime_Localtime;
  a.timeMktime = QVTime_Mktime;
  a.timeTime = QVTime_Time;
  a.timeGetDate = QVTime_GetDate;
  a.timeGetTime = QVTime_GetTime;
  a.timeGetTimestamp = QVTime_GetTimestamp;

  // Two families are mixed from here on: the functions up to fileClose work on integer descriptors
  // or paths, while fileFopen to fileFclose work on FILE streams. fileFileno leads from a stream
  // to its descriptor.
  a.fileOpen = QVFile_Open;
  a.fileCreat = QVFile_Creat;
  a.fileRead = QVFile_Read;
  a.fileWrite = QVFile_Write;
  a.fileReadLine = QVFile_ReadLine;
  a.fileClose = QVFile_Close;
  a.fileStat = QVFile_Stat;
  a.fileFstat = QVFile_Fstat;
  a.fileFileno = QVFile_Fileno;
  a.fileFopen = QVFile_Fopen;
  a.fileFread = QVFile_Fread;
  a.fileFwrite = QVFile_Fwrite;
  a.fileFclose = QVFile_Fclose;
  a.fileUnlink = QVFile_Unlink;
  a.fileAccess = QVFile_Access;
  a.fileMkdir = QVFile_Mkdir;
  a.fileGetcwd = QVFile_Getcwd;

  a.dlOpen = QVDl_Open;
  a.dlError = QVDl_Error;
  a.dlSym = QVDl_Sym;
  a.dlClose = QVDl_Close;
  a.signalSet = QVSignal_Set;
  // These slots hold a callable function rather than null, so calling one yields 0 instead of a
  // jump through a null pointer.
  a.noOp38 = a.noOp98 = a.noOp104 = a.noOp114 = a.noOp115 = QVToolkit_NoOp;
  a.netHtonl = QVNet_Htonl;
  a.netHtons = QVNet_Htons;
  a.netNtohl = QVNet_Ntohl;
  a.netNtohs = QVNet_Ntohs;
  a.dirOpen = QVDir_Open;
  a.dirClose = QVDir_Close;
  a.dirRead = QVDir_Read;
  a.baseGetVersion = a.baseGetVersion2 = QVBase_GetVersion;
  a.baseGetVersionText = QVBase_GetVersionText;
  a.utilGetVersionText = QVUtil_GetVersionText;

  a.logDebugInitialize = QV_LOG_DEBUG_Initialize;
  a.logGetDebugStream = QVLog_GetDebugStream;
  a.logOpen = QVLog_Open;
  a.logWrite = QVLog_Write;
  a.logVWrite = QVLog_VWrite;
  a.logClose = QVLog_Close;
  a.logOpenGlobal = QVLog_OpenGlobal;
  a.logWriteGlobal = QVLog_WriteGlobal;
  a.logCloseGlobal = QVLog_CloseGlobal;

  a.strBinToHex = QVStr_BinToHex;
  a.strHexToBin = QVStr_HexToBin;
  a.fileReadAll = QVFile_ReadAll;
  a.fileWriteAll = QVFile_WriteAll;

  // The container functions come as a set: what a New function returns goes back through the Free
  // function of the same type.
  a.binaryNew = QVBinary_New;
  a.binaryInit = QVBinary_Init;
  a.binaryClear = QVBinary_Clear;
  a.binarySecureClear = QVBinary_SecureClear;
  a.binaryFree = QVBinary_Free;
  a.binaryDup = QVBinary_Dup;
  a.binaryCopy = QVBinary_Copy;
  a.binarySet = QVBinary_Set;
  a.binarySetString = QVBinary_SetString;
  a.binaryToString = QVBinary_ToString;
  a.binaryAppend = QVBinary_Append;
  a.binaryAppendString = QVBinary_AppendString;
  a.binaryCompare = QVBinary_Compare;
  a.binaryReverse = QVBinary_Reverse;
  a.binaryListNew = QVBinaryList_New;
  a.binaryListClear = QVBinaryList_Clear;
  a.binaryListFree = QVBinaryList_Free;
  a.binaryListCopy = QVBinaryList_Copy;
  a.binaryListAdd = QVBinaryList_Add;
  a.pairListNew = QVPairList_New;
  a.pairListClear = QVPairList_Clear;
  a.pairListFree = QVPairList_Free;
  a.pairListFind = QVPairList_Find;
  a.pairListFindString = QVPairList_FindString;
  a.pairListAdd = QVPairList_Add;

  a.charsetConvert = QVCharset_Convert;
  a.urlEncode = QVUrl_Encode;
  a.urlDecode = QVUrl_Decode;
  a.urlEncodeComponent = QVUrl_EncodeComponent;
  a.urlDecodeComponent = QVUrl_DecodeComponent;
  a.utilBinaryToString = QVUtil_BinaryToString;
  a.utilStringToBinary = QVUtil_StringToBinary;
  // The last three slots, 179 to 181. A buffer from either conversion is released through
  // base64Free, which also wipes it.
  a.base64Encode = QVBase64_Encode;
  a.base64Decode = QVBase64_Decode;
  a.base64Free = QVBase64_Free;
}
