// Field definitions (what a table holds) and fields (how a dataset's current
// record is read and changed, value by value). A field reads and writes
// through its dataset's GetFieldData/SetFieldData in the framework's data
// format, one block per kind:
//   ftString     Size + 1 bytes, the text ending in a 0 byte
//   ftSmallint   int16_t          ftInteger  int32_t
//   ftBoolean    int16_t (0 false, otherwise true)
//   ftFloat      double           ftDate     int32_t date number (value_text.h)
//   ftDateTime   double, milliseconds counted from the start of day 0
//   ftMemo, ftBlob  no block: their bytes go through the dataset's blob stream
// The dataset owns its fields and definitions; fields hold a borrowed pointer
// back to it. Single-threaded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "dataset/dataset_types.h"
#include "dataset/value_text.h"

namespace dataset {

// Equal texts when ASCII letters are compared without regard to case, as
// field names are.
bool SameText(std::string_view a, std::string_view b);

class TDataSet;
class TField;

// The class library's conversion error ("'x' is not a valid integer value").
class EConvertError : public std::runtime_error {
 public:
  explicit EConvertError(const std::string& message) : std::runtime_error(message) {}
};

struct TFieldDef {
  std::string name;
  TFieldType dataType = TFieldType::ftUnknown;
  int32_t size = 0;     // characters of an ftString, otherwise 0
  int32_t fieldNo = 0;  // the descendant's number of the field (1-based)
  bool required = false;
};

class TFieldDefs {
 public:
  void Clear() { defs.clear(); }
  TFieldDef& Add(std::string name, TFieldType dataType, int32_t size, bool required,
                 int32_t fieldNo);
  int32_t Count() const { return static_cast<int32_t>(defs.size()); }
  const TFieldDef& operator[](int32_t index) const;  // "List index out of bounds (%d)"
  // -1 when no definition has that name (case ignored).
  int32_t IndexOf(std::string_view name) const;

 private:
  std::vector<TFieldDef> defs;
};

class TField {
 public:
  TField(TDataSet* dataSet, std::string fieldName, TFieldType dataType, int32_t size,
         TFieldKind kind);
  virtual ~TField() = default;
  TField(const TField&) = delete;
  TField& operator=(const TField&) = delete;

  TDataSet* DataSet() const { return dataSet; }
  const std::string& FieldName() const { return fieldName; }
  const std::string& DisplayName() const { return displayLabel.empty() ? fieldName : displayLabel; }
  void SetDisplayLabel(std::string label) { displayLabel = std::move(label); }
  TFieldType DataType() const { return dataType; }
  TFieldKind FieldKind() const { return kind; }
  bool Calculated() const { return kind != TFieldKind::fkData; }
  int32_t Size() const { return size; }
  // Bytes of the field's data block (see the table above).
  int32_t DataSize() const {
    switch (dataType) {
      case TFieldType::ftString:
        return size + 1;
      case TFieldType::ftSmallint:
      case TFieldType::ftBoolean:
        return 2;
      case TFieldType::ftInteger:
      case TFieldType::ftDate:
        return 4;
      case TFieldType::ftFloat:
      case TFieldType::ftDateTime:
        return 8;
      default:
        return 0;
    }
  }
  // The descendant's field number; below 1 for calculated fields.
  int32_t FieldNo() const { return fieldNo; }
  // 0-based position in the dataset's field list.
  int32_t Index() const { return index; }
  // Offset of a calculated field in the calculated-field area of a buffer.
  int32_t Offset() const { return offset; }
  // Characters a grid column shows: the width of a text, 10 for most others.
  int32_t DisplayWidth() const;
  void SetDisplayWidth(int32_t width) { displayWidth = width; }
  bool ReadOnly() const { return readOnly; }
  void SetReadOnly(bool value) { readOnly = value; }
  bool Required() const { return required; }
  void SetRequired(bool value) { required = value; }
  // Whether text is translated between the table's and the window's code
  // page through the dataset: true for strings and memos, false for binary
  // blobs, whose bytes pass unchanged.
  bool Transliterate() const { return transliterate; }
  void SetTransliterate(bool value) { transliterate = value; }
  bool IsBlob() const { return dataType == TFieldType::ftMemo || dataType == TFieldType::ftBlob; }

  // Values of the record the dataset's state selects. Reads raise the
  // dataset's errors (a closed dataset: "Cannot perform this operation on a
  // closed dataset"); a null reads as "" / 0 / false.
  bool IsNull() const;
  std::string AsString() const;
  int32_t AsInteger() const;
  double AsFloat() const;
  bool AsBoolean() const;
  TDateTime AsDateTime() const;
  Variant Value() const;
  // The value before the pending edit (the old-value state of the dataset:
  // the descendant answers from the record as it was read).
  Variant OldValue() const;
  // The text a grid shows: AsString, except "(MEMO)"/"(BLOB)" for blobs.
  std::string DisplayText() const;

  // Stores raise "Dataset not in edit or insert mode" outside those states,
  // EConvertError on text that is not of the kind, and a range error for an
  // ftSmallint outside -32768..32767. An empty text clears numbers, dates and
  // booleans (null); a null Variant clears any field.
  void SetAsString(std::string_view text);
  void SetAsInteger(int32_t value);
  void SetAsFloat(double value);
  void SetAsBoolean(bool value);
  void SetAsDateTime(TDateTime value);
  void SetValue(const Variant& value);
  void Clear();

  // Raw access to the field's data block (DataSize bytes); false when null.
  bool GetData(void* buffer) const;
  // nullptr stores null.
  void SetData(const void* buffer);

  // Runs OnValidate with the data block about to be stored.
  void Validate(const void* buffer);

  std::function<void(TField&)> OnChange;
  // May raise to refuse the value.
  std::function<void(TField&)> OnValidate;

 private:
  friend class TDataSet;
  friend class TFields;
  std::string BlobText() const;
  // AsString by way of the data block (GetFieldData) and the conversion of
  // the field's kind.
  void BlockText(std::string& text) const;
  void SetBlobText(std::string_view text);
  void RangeError(double value, double min, double max) const;

  TDataSet* dataSet;
  std::string fieldName;
  std::string displayLabel;
  TFieldType dataType;
  int32_t size;
  TFieldKind kind;
  int32_t fieldNo = 0;
  int32_t index = -1;
  int32_t offset = 0;
  int32_t displayWidth = 0;
  bool readOnly = false;
  bool required = false;
  bool transliterate = true;
  const void* validateBuffer = nullptr;  // the value OnValidate sees
};

// The dataset's fields in order; owns them.
class TFields {
 public:
  int32_t Count() const { return static_cast<int32_t>(list.size()); }
  // "List index out of bounds (%d)" outside 0..Count-1 (EListError).
  TField& operator[](int32_t index) const;
  TField* FindField(std::string_view name) const;  // case ignored; nullptr when none
  TField* Add(std::unique_ptr<TField> field);
  void Clear() { list.clear(); }
  auto begin() const { return list.begin(); }
  auto end() const { return list.end(); }

 private:
  std::vector<std::unique_ptr<TField>> list;
};

// The class library's list error ("List index out of bounds (3)").
class EListError : public std::out_of_range {
 public:
  explicit EListError(const std::string& message) : std::out_of_range(message) {}
};

}  // namespace dataset
