#include "engine/access/create_vestrel_dataset.h"

#include <string>
#include <utility>

#include "dataset/database_error.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/dbf_creator.h"
#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"
#include "engine/services/file_names.h"
#include "engine/services/table_code_page.h"

namespace vestrel {
namespace {

TQuestionHook& Hook() {
  static TQuestionHook hook;
  return hook;
}

DbfKind KindOf(TgsDBFTypes type) {
  switch (type) {
    case TgsDBFTypes::DBaseIV:
      return DbfKind::DBaseIV;
    case TgsDBFTypes::FoxPro2:
      return DbfKind::FoxPro2;
    default:
      return DbfKind::DBaseIII;
  }
}

}  // namespace

void SetQuestionHook(TQuestionHook hook) { Hook() = std::move(hook); }

const TQuestionHook& QuestionHook() { return Hook(); }

bool TCreateVestrelDataSet::Execute() {
  Backup = {};
  if (!DBFTable) throw dataset::EDatabaseError("A table is not assigned");
  if (DBFTable->Active()) {
    throw dataset::EDatabaseError("Cannot perform this operation on an open table");
  }
  const uint8_t languageDriver = LanguageDriverOf(CodePage);
  if (languageDriver == 0) {
    throw dataset::EDatabaseError("Code page " + std::to_string(CodePage) +
                                  " cannot be declared in a table");
  }
  const std::string fileName = DatabaseDirectory(DBFTable->DatabaseName()) + DBFTable->TableName();

  FieldListCheck check = CheckFieldList(CreateFields);
  if (!check.ok()) throw EFieldListInvalid(std::move(check));

  if (FileExists(fileName) && !AutoOverwrite) {
    const TQuestionHook& ask = OnQuestion ? OnQuestion : QuestionHook();
    if (!ask || !ask(kOverwriteQuestion, kOverwriteCaption)) return false;
  }

  DbfCreator creator(fileName, KindOf(DBFType));
  // The table the creator empties is kept whole first, on the disk.
  if (FileExists(creator.fileName)) {
    if (const int32_t code = BackUpTable(creator.fileName, &Backup)) {
      creator.enabled = false;  // nothing is created, not even when it goes
      EngineError(code, kSubCreate, Backup.failed.c_str());
      return false;
    }
  }
  creator.languageDriver = languageDriver;
  for (const FieldLine& field : check.fields) {
    creator.AddField(field.name, field.type, field.width, field.decimals);
  }
  creator.CreateTable();
  const bool created = creator.file && creator.file->kindTag == kKindDiskFile;
  // Opened while the creator still holds the new file: the two share it.
  if (created) DBFTable->Open();
  return created;
}

}  // namespace vestrel
