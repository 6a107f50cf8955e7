// Locate and Lookup of TVestrelDataSet: sequential searches through the
// table's FindRecord (no index is ever open, so no key seek applies).

#include <string>

#include "engine/access/dbf_table.h"
#include "engine/access/vestrel_dataset.h"
#include "engine/services/scope_exit.h"

namespace vestrel {
namespace {

bool HasRecords(DatasetTable& table) {
  if (table.recordCount == 0) table.RefreshHeader();
  return table.recordCount > 0;
}

}  // namespace

bool TVestrelDataSet::Locate(std::string_view keyFields, const dataset::Variant& keyValues,
                             dataset::TLocateOptions options) {
  CheckActive();
  if (!HasRecords(*table)) return false;
  CheckBrowseMode();
  std::string text = dataset::VarIsNull(keyValues) ? std::string() : dataset::VarToStr(keyValues);
  uint16_t search = kSearchFromStart;
  if (options.loPartialKey) {
    search |= kSearchWildcards;
    text += '*';
  } else {
    search |= kSearchWholeField;
  }
  if (options.loCaseInsensitive) search |= kSearchIgnoreCase;
  table->SearchOptions = search;
  int32_t fieldNumber = table->FieldNumber(keyFields);

  DisableControls();
  ScopeExit enable([this] { EnableControls(); });
  if (BeforeScroll) BeforeScroll(*this);
  int32_t recordNumber = 0;
  const bool found = table->FindRecord(text, &fieldNumber, 0, &recordNumber) != 0;
  if (found) {
    Resync(true, true);
    if (AfterScroll) AfterScroll(*this);
  }
  return found;
}

dataset::Variant TVestrelDataSet::Lookup(std::string_view keyFields,
                                         const dataset::Variant& keyValues,
                                         std::string_view resultFields) {
  CheckActive();
  if (!HasRecords(*table)) return dataset::Variant(false);
  // Back where the dataset's cursor left the table (the active record when
  // the cursor is on it), so that the rows fetched later follow on from it.
  const int32_t remembered = table->currentRecord;
  const std::string text =
      dataset::VarIsNull(keyValues) ? std::string() : dataset::VarToStr(keyValues);
  table->SearchOptions = kSearchWildcards | kSearchFromStart;
  int32_t fieldNumber = table->FieldNumber(keyFields);
  int32_t recordNumber = 0;
  if (table->FindRecord(text, &fieldNumber, 0, &recordNumber) == 0) return dataset::Variant();
  // Also when the result field does not exist and its report raises.
  ScopeExit back([this, remembered] { table->ReturnTo(remembered); });
  // The text as stored in the table, without code-page translation.
  dataset::Variant answer(table->GetStringByName(resultFields));
  back.Disarm();
  if (remembered > 0) table->GoToRecord(remembered);
  return answer;
}

}  // namespace vestrel
