#include "tools/tool_errors.h"

#include <string>

#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"

namespace wareloom {
namespace {

bool failed = false;
std::FILE* errorStream = nullptr;

void PrintReport(int32_t code, int32_t subcode, const char* text) {
  if (code == 0) return;
  const std::string message = vestrel::EngineErrorMessage(code, subcode, text ? text : "");
  std::FILE* err = ToolErrorStream();
  std::fprintf(err, "%s\n", message.c_str());
  if (const char* meaning = ReportMeaning(code, subcode)) {
    std::fprintf(err, "dbftool: %s\n", meaning);
  }
  failed = true;
}

}  // namespace

void InstallToolErrorHandler() { vestrel::EngineErrorHandler = PrintReport; }
bool EngineFailed() { return failed; }
void ClearEngineFailure() { failed = false; }

std::FILE* ToolErrorStream() { return errorStream ? errorStream : stderr; }
void SetToolErrorStream(std::FILE* stream) { errorStream = stream; }

const char* ReportMeaning(int32_t code, int32_t subcode) {
  using namespace vestrel;
  switch (code) {
    case kErrLockingDisabled:
      return "locking is not enabled for this file";
    case kErrFileNotFound:
      return subcode == kSubOpenMemo ? "memo file not found" : "file not found";
    case 3:
      return "folder not found";
    case 5:
      return subcode == kSubTruncate ? "the file cannot be shortened (read-only or shared)"
                                     : "access denied (no permission, or a read-only file)";
    case kErrPathOpenInProcess:
      return "the file is open in this program";
    case 31:
      return "input/output error (device not functioning)";
    case 32:
      return "the file is in use by another program";
    case kErrLockConflict:
      switch (subcode) {
        case kSubHeaderLock:
          return "the table's header is locked by another program";
        case kSubLockIndexes:
          return "an index file is locked by another program";
        default:
          return "record or table locked by another program";
      }
    case 80:
      return "the file already exists";
    case 112:
      return "disk full";
    case kErrTableSetup:
      return subcode == kSubCreate ? "the field definition does not fit a table"
                                   : "the table's field descriptors are damaged or missing";
    case kErrShortRead:
      return subcode == kSubOpenTable ? "not a dBASE table (the file is too short)"
                                      : "the file ends too early (damaged)";
    case kErrMemoText:
      return "the memo text is too long";
    case kErrNotATable:
      return "not a dBASE table (unknown version byte)";
    case kErrRecordRange:
      return "no such record";
    case kErrNoSuchField:
      return "no such field";
    case kErrFieldType:
      return "the value does not suit the field";
    case kErrMemoBlock:
      return "the memo file is damaged (invalid block)";
    case kErrMemoTerminator:
      return "the memo file cannot hold this data (a dBASE III memo ends at the byte 0x1A)";
    case kErrNumberTooWide:
      return "the number does not fit the field's width";
    case kErrFileTooLarge:
      return "the file would grow beyond 2 GB";
    default:
      return nullptr;
  }
}

}  // namespace wareloom
