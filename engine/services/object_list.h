// The engine's growable list of object pointers (room grows by `delta`, never
// beyond 16380 entries). The list owns its entries through FreeItem; a list
// that only borrows them overrides FreeItem to do nothing and calls DeleteAll
// in its own destructor (by the time ~ObjectList runs, FreeItem is this
// class's again). Single-threaded: callers serialise access.
#pragma once

#include <cstdint>

#include "engine/services/engine_object.h"

namespace vestrel {

inline constexpr int32_t kMaxListSize = 16380;

class ObjectList : public EngineObject {
 public:
  ObjectList(int32_t limit, int32_t delta);
  ~ObjectList() override;

  // Virtual operations, in slot order after the destructor.
  virtual void FreeItem(EngineObject* item);
  virtual int32_t IndexOf(const EngineObject* item) const;
  virtual void Insert(EngineObject* item);
  virtual void SetLimit(int32_t n);

  // An index out of range reports (213, -1) through EngineError; under the
  // default handler that ends the program, under another handler the call
  // answers nullptr or does nothing. An insertion that finds no room even
  // after growing (the cap, or a growth step of 0) reports (214, -2) the same
  // way and inserts nothing. Free of an item not in the list reports the
  // index error and does not dispose of the item.
  EngineObject* At(int32_t index) const;
  void AtDelete(int32_t index);
  void AtInsert(int32_t index, EngineObject* item);
  void Delete(EngineObject* item);
  void Free(EngineObject* item);
  void FreeAll();
  // Forgets every entry without disposing of any.
  void DeleteAll();

  int32_t Count() const { return count; }
  int32_t Limit() const { return limit; }
  int32_t Delta() const { return delta; }

 protected:
  // True for 0 <= index < count; otherwise reports the index error.
  bool IndexInRange(int32_t index) const;

  EngineObject** items = nullptr;
  int32_t count = 0;
  int32_t limit = 0;
  int32_t delta = 0;
};

}  // namespace vestrel
