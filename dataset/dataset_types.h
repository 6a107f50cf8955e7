// The values the dataset framework and its descendants share: states, field
// kinds, record-buffer protocol codes, data events, and the value type that
// Lookup and Field::Value hand out.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace dataset {

// What a dataset is doing. The temporary states (calculated fields, filter,
// new value, old value) are entered around one call and left again.
enum class TDataSetState : uint8_t {
  dsInactive,
  dsBrowse,
  dsEdit,
  dsInsert,
  dsCalcFields,
  dsFilter,
  dsNewValue,
  dsOldValue,
  dsOpening,
};

enum class TFieldType : uint8_t {
  ftUnknown,
  ftString,
  ftSmallint,
  ftInteger,
  ftBoolean,
  ftFloat,
  ftDate,
  ftDateTime,
  ftMemo,
  ftBlob,
};

enum class TFieldKind : uint8_t { fkData, fkCalculated, fkInternalCalc };

// Which record a descendant's GetRecord fetches, and what it found.
enum class TGetMode : uint8_t { gmCurrent, gmNext, gmPrior };
enum class TGetResult : uint8_t { grOK, grBOF, grEOF, grError };

// The bookmark flag of a record buffer.
enum class TBookmarkFlag : uint8_t { bfCurrent = 0, bfBOF = 1, bfEOF = 2, bfInserted = 3 };

// What a dataset tells its data sources (and they their data links).
enum class TDataEvent : uint8_t {
  deFieldChange,      // info: the field
  deRecordChange,     // info: the field, or none for the whole record
  deDataSetChange,    // the buffers were refetched
  deDataSetScroll,    // info: how far the buffers moved (negative: up)
  deLayoutChange,     // fields or their properties changed
  deUpdateRecord,     // controls: put pending edits into the fields
  deUpdateState,      // the state changed
  deCheckBrowseMode,  // controls: finish what is typed before a move
  dePropertyChange,   // a property that controls show changed
  deFocusControl,     // info: the field whose control should take the focus
};

// Answer of an error event: fail (raise), abort (raise silently: here the
// same as fail, the caller sees the error) or retry the operation.
enum class TDataAction : uint8_t { daFail, daAbort, daRetry };

enum class TBlobStreamMode : uint8_t { bmRead, bmWrite, bmReadWrite };

// Options of Locate.
struct TLocateOptions {
  bool loCaseInsensitive = false;
  bool loPartialKey = false;
};

// A record buffer: a block the descendant allocates and lays out.
using TRecordBuffer = uint8_t*;
// A bookmark: the descendant's bookmark bytes; empty means none.
using TBookmark = std::vector<uint8_t>;

// The class library's variant, as far as the dataset needs one: null, a
// boolean, a whole number, a floating-point number (also dates) or a text.
using Variant = std::variant<std::monostate, bool, int64_t, double, std::string>;

inline bool VarIsNull(const Variant& v) { return std::holds_alternative<std::monostate>(v); }
// The value as text: "" for null, "True"/"False", the number's text.
std::string VarToStr(const Variant& v);

}  // namespace dataset
