// DbfCreator: writes a new, empty table file (and the empty memo file of its
// kind when a memo field is defined) from field definitions added one by one.
// The list owns its 32-byte descriptors; the creator owns the new table file,
// which stays open until the creator is destroyed. Single-threaded.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/services/disk_file.h"
#include "engine/services/object_list.h"

namespace vestrel {

// The table kinds that are written; they differ only in the version byte of a
// table with memo fields and in the memo file beside it.
enum class DbfKind { DBaseIII, DBaseIV, FoxPro2 };

// The widths a definition can give: one descriptor byte, and a record (its
// deletion byte included) that header bytes 10-11 can hold.
inline constexpr int32_t kMaxFieldWidth = 255;
inline constexpr int32_t kMaxRecordLength = 0xFFFF;

// The width every field of `type` (upper case) is written with whatever its
// definition says: 8 for D, 1 for L, 10 for B, G and M; 0 for the types whose
// width the definition gives.
int32_t FixedFieldWidth(char type);

// One field definition: the 32 bytes of its descriptor as written.
struct FieldDefinition : EngineObject {
  uint8_t bytes[32] = {};
};

class DbfCreator : public ObjectList {
 public:
  // `name` is trimmed of blanks and double quotes and given ".DBF" (in the
  // case of the name's letters) when it has no extension. Touches no file.
  DbfCreator(const std::string& name, DbfKind kind = DbfKind::DBaseIII);
  // Runs CreateTable when it has not run, then closes the new file.
  ~DbfCreator() override;

  void FreeItem(EngineObject* item) override;

  // Virtual operations, in slot order after those of ObjectList.
  // Does its work only when `enabled`; success is seen in file->kindTag,
  // 0x2000 after a complete creation and 1 when the file could not be
  // created or written. Without fields nothing is created (file stays
  // empty) and (203, 1108, file name) is reported.
  virtual void CreateTable();
  // An empty name is ignored (true). A width or decimal count outside 0-255,
  // a record longer than 65535 bytes or more than 512 fields is reported as
  // (203, 1108, name) through the engine's error routine; nothing is added,
  // the answer is false and CreateTable then creates nothing.
  virtual bool AddField(std::string_view name, char type, int32_t width, int32_t decimals);
  // Header, descriptors, 0x0D and 0x1A at the start of the created file.
  virtual bool WriteStructure();
  // The empty memo file of the kind beside the table file.
  virtual bool CreateMemoFile();

  // The memo file's name: the table's with its extension replaced, in the
  // case of the table's extension.
  std::string MemoFileName() const;

  DbfKind kind;
  uint8_t plainVersion = 0x03;
  uint8_t memoVersion = 0x83;
  // Header byte 29, the code page of the table's text: 0x01 is code page 437,
  // so that other programs decode the table without being told.
  uint8_t languageDriver = 0x01;
  std::unique_ptr<DiskFile> file;
  // Only during CreateMemoFile.
  std::unique_ptr<DiskFile> memoDiskFile;
  uint8_t headerImage[32] = {};
  std::string fileName;  // the table file, in the caller's spelling
  bool hasMemo = false;
  int32_t recordLength = 1;
  std::string baseName;  // upper-cased, at most 8 characters
  bool enabled = true;

 private:
  bool created = false;  // CreateTable has run
  bool refused = false;  // a field definition was refused
};

}  // namespace vestrel
