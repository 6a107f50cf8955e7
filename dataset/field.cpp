#include "dataset/field.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "dataset/database_error.h"
#include "dataset/dataset.h"

namespace dataset {

bool SameText(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

namespace {

[[noreturn]] void ListIndexError(int32_t index) {
  throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

[[noreturn]] void ConvertError(const char* format, std::string_view text) {
  std::string message = format;
  message.replace(message.find("%s"), 2, std::string(text));
  throw EConvertError(message);
}

// A field's data block on the stack for the usual sizes.
class DataBlock {
 public:
  // Not cleared: GetFieldData fills the whole block.
  explicit DataBlock(int32_t size) {
    if (size > static_cast<int32_t>(sizeof small)) big.reset(new char[static_cast<size_t>(size)]);
  }
  char* Data() { return big ? big.get() : small; }

 private:
  char small[264];
  std::unique_ptr<char[]> big;
};

}  // namespace

// ---- TFieldDefs ----

TFieldDef& TFieldDefs::Add(std::string name, TFieldType dataType, int32_t size, bool required,
                           int32_t fieldNo) {
  defs.push_back(TFieldDef{std::move(name), dataType, size, fieldNo, required});
  return defs.back();
}

const TFieldDef& TFieldDefs::operator[](int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return defs[static_cast<size_t>(index)];
}

int32_t TFieldDefs::IndexOf(std::string_view name) const {
  for (size_t i = 0; i < defs.size(); ++i)
    if (SameText(defs[i].name, name)) return static_cast<int32_t>(i);
  return -1;
}

// ---- TFields ----

TField& TFields::operator[](int32_t index) const {
  if (index < 0 || index >= Count()) ListIndexError(index);
  return *list[static_cast<size_t>(index)];
}

TField* TFields::FindField(std::string_view name) const {
  for (const auto& field : list)
    if (SameText(field->FieldName(), name)) return field.get();
  return nullptr;
}

TField* TFields::Add(std::unique_ptr<TField> field) {
  field->index = Count();
  list.push_back(std::move(field));
  return list.back().get();
}

// ---- TField ----

TField::TField(TDataSet* dataSet, std::string fieldName, TFieldType dataType, int32_t size,
               TFieldKind kind)
    : dataSet(dataSet),
      fieldName(std::move(fieldName)),
      dataType(dataType),
      size(dataType == TFieldType::ftString ? size : 0),
      kind(kind),
      // Text is translated between code pages; a binary blob's bytes never are.
      transliterate(dataType != TFieldType::ftBlob) {}

int32_t TField::DisplayWidth() const {
  if (displayWidth > 0) return displayWidth;
  switch (dataType) {
    case TFieldType::ftString:
      return size;
    case TFieldType::ftSmallint:
      return 6;
    case TFieldType::ftInteger:
      return 11;
    case TFieldType::ftBoolean:
      return 5;
    case TFieldType::ftDateTime:
      return 18;
    default:
      return 10;
  }
}

bool TField::GetData(void* buffer) const {
  if (validateBuffer) {
    if (buffer) std::memcpy(buffer, validateBuffer, static_cast<size_t>(DataSize()));
    return true;
  }
  return dataSet->GetFieldData(const_cast<TField&>(*this), buffer);
}

void TField::SetData(const void* buffer) { dataSet->SetFieldData(*this, buffer); }

void TField::Validate(const void* buffer) {
  if (!OnValidate) return;
  // While the handler runs, the field reads the value about to be stored.
  const void* saved = validateBuffer;
  validateBuffer = buffer;
  try {
    OnValidate(*this);
  } catch (...) {
    validateBuffer = saved;
    throw;
  }
  validateBuffer = saved;
}

void TField::RangeError(double value, double min, double max) const {
  throw EDatabaseError(FloatToText(value) + " is not a valid value for field '" + DisplayName() +
                       "'. The allowed range is " + FloatToText(min) + " to " + FloatToText(max));
}

bool TField::IsNull() const {
  if (IsBlob()) return BlobText().empty();
  if (validateBuffer) return false;
  return !dataSet->GetFieldData(const_cast<TField&>(*this), nullptr);
}

std::string TField::BlobText() const {
  std::unique_ptr<TStream> stream =
      dataSet->CreateBlobStream(const_cast<TField&>(*this), TBlobStreamMode::bmRead);
  std::string text;
  if (!stream) return text;
  char chunk[4096];
  for (int32_t n; (n = stream->Read(chunk, sizeof chunk)) > 0;)
    text.append(chunk, static_cast<size_t>(n));
  return text;
}

void TField::SetBlobText(std::string_view text) {
  std::unique_ptr<TStream> stream = dataSet->CreateBlobStream(*this, TBlobStreamMode::bmWrite);
  if (stream && !text.empty()) stream->Write(text.data(), static_cast<int32_t>(text.size()));
}

std::string TField::AsString() const {
  // Most reads are of data fields in a still record: the dataset makes their
  // text from its record bytes where it can, in one step.
  std::string text;
  if (validateBuffer || kind != TFieldKind::fkData ||
      !dataSet->GetFieldAsString(const_cast<TField&>(*this), text))
    BlockText(text);
  return text;
}

void TField::BlockText(std::string& text) const {
  DataBlock block(DataSize());
  char* data = block.Data();
  text.clear();
  switch (dataType) {
    case TFieldType::ftString: {
      if (!GetData(data)) return;
      if (transliterate) dataSet->Translate(data, data, false);
      text.assign(data, strnlen(data, static_cast<size_t>(size)));
      return;
    }
    case TFieldType::ftSmallint: {
      int16_t v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 2);
      text = IntToText(v);
      return;
    }
    case TFieldType::ftInteger: {
      int32_t v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 4);
      text = IntToText(v);
      return;
    }
    case TFieldType::ftBoolean: {
      int16_t v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 2);
      text = v != 0 ? "True" : "False";
      return;
    }
    case TFieldType::ftFloat: {
      double v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 8);
      text = FloatToText(v);
      return;
    }
    case TFieldType::ftDate: {
      int32_t v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 4);
      text = DateNumberToText(v);
      return;
    }
    case TFieldType::ftDateTime: {
      double v;
      if (!GetData(data)) return;
      std::memcpy(&v, data, 8);
      text = DateTimeMSecsToText(v);
      return;
    }
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
      text = BlobText();
      return;
    default:
      return;
  }
}

std::string TField::DisplayText() const {
  if (dataType == TFieldType::ftMemo) return "(MEMO)";
  if (dataType == TFieldType::ftBlob) return "(BLOB)";
  return AsString();
}

int32_t TField::AsInteger() const {
  switch (dataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
    case TFieldType::ftFloat: {
      const Variant v = Value();
      if (VarIsNull(v)) return 0;
      if (const int64_t* i = std::get_if<int64_t>(&v)) return static_cast<int32_t>(*i);
      return static_cast<int32_t>(std::nearbyint(std::get<double>(v)));
    }
    case TFieldType::ftString: {
      const std::string text = AsString();
      int64_t value = 0;
      if (text.empty()) return 0;
      if (!TextToInt(text, &value)) ConvertError("'%s' is not a valid integer value", text);
      return static_cast<int32_t>(value);
    }
    default:
      throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Integer");
  }
}

double TField::AsFloat() const {
  switch (dataType) {
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger:
      return AsInteger();
    case TFieldType::ftFloat:
    case TFieldType::ftDate:
    case TFieldType::ftDateTime: {
      const Variant v = Value();
      return VarIsNull(v) ? 0.0 : std::get<double>(v);
    }
    case TFieldType::ftString: {
      const std::string text = AsString();
      double value = 0;
      if (text.empty()) return 0;
      if (!TextToFloat(text, &value))
        ConvertError("'%s' is not a valid floating point value", text);
      return value;
    }
    default:
      throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Float");
  }
}

bool TField::AsBoolean() const {
  if (dataType == TFieldType::ftBoolean) {
    int16_t v = 0;
    return GetData(&v) && v != 0;
  }
  if (dataType == TFieldType::ftString) {
    const std::string text = AsString();
    return !text.empty() && (text[0] == 'T' || text[0] == 't' || text[0] == 'Y' || text[0] == 'y');
  }
  throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Boolean");
}

TDateTime TField::AsDateTime() const {
  if (dataType == TFieldType::ftDate) {
    int32_t v = 0;
    return GetData(&v) ? static_cast<double>(v - kDateDelta) : 0.0;
  }
  if (dataType == TFieldType::ftDateTime) {
    double v = 0;
    return GetData(&v) ? v / kMSecsPerDay - kDateDelta : 0.0;
  }
  if (dataType == TFieldType::ftString) {
    const std::string text = AsString();
    double msecs = 0;
    if (text.empty()) return 0;
    if (!TextToDateTimeMSecs(text, &msecs)) ConvertError("'%s' is not a valid date and time", text);
    return msecs / kMSecsPerDay - kDateDelta;
  }
  throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type DateTime");
}

Variant TField::Value() const {
  DataBlock block(DataSize());
  char* data = block.Data();
  switch (dataType) {
    case TFieldType::ftString:
      if (IsNull()) return Variant();
      return AsString();
    case TFieldType::ftSmallint: {
      int16_t v;
      if (!GetData(data)) return Variant();
      std::memcpy(&v, data, 2);
      return static_cast<int64_t>(v);
    }
    case TFieldType::ftInteger: {
      int32_t v;
      if (!GetData(data)) return Variant();
      std::memcpy(&v, data, 4);
      return static_cast<int64_t>(v);
    }
    case TFieldType::ftBoolean: {
      int16_t v;
      if (!GetData(data)) return Variant();
      std::memcpy(&v, data, 2);
      return v != 0;
    }
    case TFieldType::ftFloat: {
      double v;
      if (!GetData(data)) return Variant();
      std::memcpy(&v, data, 8);
      return v;
    }
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
      if (IsNull()) return Variant();
      return AsDateTime();
    case TFieldType::ftMemo:
    case TFieldType::ftBlob: {
      std::string text = BlobText();
      if (text.empty()) return Variant();
      return text;
    }
    default:
      return Variant();
  }
}

Variant TField::OldValue() const {
  const TDataSetState old = dataSet->SetTempState(TDataSetState::dsOldValue);
  try {
    Variant v = Value();
    dataSet->RestoreState(old);
    return v;
  } catch (...) {
    dataSet->RestoreState(old);
    throw;
  }
}

void TField::SetAsString(std::string_view text) {
  switch (dataType) {
    case TFieldType::ftString: {
      DataBlock block(DataSize());
      char* data = block.Data();
      std::memset(data, 0, static_cast<size_t>(DataSize()));
      std::memcpy(data, text.data(), std::min(text.size(), static_cast<size_t>(size)));
      if (transliterate) dataSet->Translate(data, data, true);
      SetData(data);
      return;
    }
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: {
      int64_t value = 0;
      if (text.find_first_not_of(' ') == std::string_view::npos) return Clear();
      if (!TextToInt(text, &value)) ConvertError("'%s' is not a valid integer value", text);
      if (value < INT32_MIN || value > INT32_MAX)
        RangeError(static_cast<double>(value), INT32_MIN, INT32_MAX);
      return SetAsInteger(static_cast<int32_t>(value));
    }
    case TFieldType::ftFloat: {
      double value = 0;
      if (text.find_first_not_of(' ') == std::string_view::npos) return Clear();
      if (!TextToFloat(text, &value))
        ConvertError("'%s' is not a valid floating point value", text);
      return SetAsFloat(value);
    }
    case TFieldType::ftBoolean: {
      if (text.empty()) return Clear();
      auto isPrefix = [&](std::string_view word) {
        return text.size() <= word.size() && SameText(text, word.substr(0, text.size()));
      };
      if (isPrefix("False")) return SetAsBoolean(false);
      if (isPrefix("True")) return SetAsBoolean(true);
      ConvertError("'%s' is not a valid boolean value", text);
    }
    case TFieldType::ftDate: {
      int32_t dateNumber = 0;
      if (text.find_first_not_of(' ') == std::string_view::npos) return Clear();
      if (!TextToDateNumber(text, &dateNumber)) ConvertError("'%s' is not a valid date", text);
      return SetData(&dateNumber);
    }
    case TFieldType::ftDateTime: {
      double msecs = 0;
      if (text.find_first_not_of(' ') == std::string_view::npos) return Clear();
      if (!TextToDateTimeMSecs(text, &msecs))
        ConvertError("'%s' is not a valid date and time", text);
      return SetData(&msecs);
    }
    case TFieldType::ftMemo:
    case TFieldType::ftBlob:
      return SetBlobText(text);
    default:
      return;
  }
}

void TField::SetAsInteger(int32_t value) {
  switch (dataType) {
    case TFieldType::ftSmallint: {
      if (value < -32768 || value > 32767) RangeError(value, -32768, 32767);
      const int16_t v = static_cast<int16_t>(value);
      return SetData(&v);
    }
    case TFieldType::ftInteger:
      return SetData(&value);
    case TFieldType::ftFloat:
      return SetAsFloat(value);
    case TFieldType::ftString:
      return SetAsString(IntToText(value));
    default:
      throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Integer");
  }
}

void TField::SetAsFloat(double value) {
  switch (dataType) {
    case TFieldType::ftFloat:
      return SetData(&value);
    case TFieldType::ftSmallint:
    case TFieldType::ftInteger: {
      const double rounded = std::nearbyint(value);
      if (!(rounded >= INT32_MIN && rounded <= INT32_MAX)) RangeError(value, INT32_MIN, INT32_MAX);
      return SetAsInteger(static_cast<int32_t>(rounded));
    }
    case TFieldType::ftDate:
    case TFieldType::ftDateTime:
      return SetAsDateTime(value);
    case TFieldType::ftString:
      return SetAsString(FloatToText(value));
    default:
      throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Float");
  }
}

void TField::SetAsBoolean(bool value) {
  if (dataType == TFieldType::ftBoolean) {
    const int16_t v = value ? 1 : 0;
    return SetData(&v);
  }
  if (dataType == TFieldType::ftString) return SetAsString(value ? "True" : "False");
  throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type Boolean");
}

void TField::SetAsDateTime(TDateTime value) {
  if (dataType == TFieldType::ftDate) {
    const double day = std::floor(value) + kDateDelta;
    if (!(day >= 1 && day <= INT32_MAX))
      ConvertError("'%s' is not a valid date", FloatToText(value));
    const int32_t v = static_cast<int32_t>(day);
    return SetData(&v);
  }
  if (dataType == TFieldType::ftDateTime) {
    const double msecs = std::round((value + kDateDelta) * kMSecsPerDay);
    return SetData(&msecs);
  }
  if (dataType == TFieldType::ftString) {
    const double msecs = std::round((value + kDateDelta) * kMSecsPerDay);
    return SetAsString(DateTimeMSecsToText(msecs));
  }
  throw EDatabaseError("Cannot access field '" + DisplayName() + "' as type DateTime");
}

void TField::SetValue(const Variant& value) {
  if (VarIsNull(value)) return Clear();
  if (const bool* b = std::get_if<bool>(&value)) return SetAsBoolean(*b);
  if (const int64_t* i = std::get_if<int64_t>(&value)) {
    if (dataType == TFieldType::ftFloat || dataType == TFieldType::ftDate ||
        dataType == TFieldType::ftDateTime)
      return SetAsFloat(static_cast<double>(*i));
    if (*i < INT32_MIN || *i > INT32_MAX) RangeError(static_cast<double>(*i), INT32_MIN, INT32_MAX);
    return SetAsInteger(static_cast<int32_t>(*i));
  }
  if (const double* d = std::get_if<double>(&value)) return SetAsFloat(*d);
  return SetAsString(std::get<std::string>(value));
}

void TField::Clear() {
  if (IsBlob()) return SetBlobText(std::string_view());
  SetData(nullptr);
}

std::string VarToStr(const Variant& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b ? "True" : "False";
  if (const int64_t* i = std::get_if<int64_t>(&v)) return IntToText(*i);
  if (const double* d = std::get_if<double>(&v)) return FloatToText(*d);
  if (const std::string* s = std::get_if<std::string>(&v)) return *s;
  return std::string();
}

}  // namespace dataset
