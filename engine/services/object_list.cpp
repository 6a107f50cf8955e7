#include "engine/services/object_list.h"

#include <algorithm>
#include <new>

#include "engine/services/engine_error.h"
#include "engine/services/error_codes.h"

namespace vestrel {

ObjectList::ObjectList(int32_t limit, int32_t delta) : delta(delta) {
  kindTag = kKindObjectList;
  SetLimit(limit);
}

ObjectList::~ObjectList() {
  FreeAll();
  SetLimit(0);
}

void ObjectList::FreeItem(EngineObject* item) { delete item; }

int32_t ObjectList::IndexOf(const EngineObject* item) const {
  for (int32_t i = 0; i < count; ++i) {
    if (items[i] == item) return i;
  }
  return -1;
}

void ObjectList::Insert(EngineObject* item) { AtInsert(count, item); }

void ObjectList::SetLimit(int32_t n) {
  n = std::min(std::max(n, count), kMaxListSize);
  if (n == limit) return;
  EngineObject** grown = nullptr;
  if (n > 0) {
    grown = new (std::nothrow) EngineObject*[n];
    // Out of memory: the list keeps its old room, and an insertion that needed
    // the new room reports that the list is full.
    if (!grown) return;
    std::copy(items, items + count, grown);
  }
  delete[] items;
  items = grown;
  limit = n;
}

bool ObjectList::IndexInRange(int32_t index) const {
  if (index >= 0 && index < count) return true;
  EngineError(kErrListIndex, kSubListIndex, nullptr);
  return false;
}

EngineObject* ObjectList::At(int32_t index) const {
  if (!IndexInRange(index)) return nullptr;
  return items[index];
}

void ObjectList::AtDelete(int32_t index) {
  if (!IndexInRange(index)) return;
  std::copy(items + index + 1, items + count, items + index);
  --count;
}

void ObjectList::AtInsert(int32_t index, EngineObject* item) {
  if (index < 0 || index > count) {
    EngineError(kErrListIndex, kSubListIndex, nullptr);
    return;
  }
  if (count == limit) {
    // In 64 bits: a growth step near the largest int32_t would overflow, and
    // the room is capped at kMaxListSize anyway.
    const int64_t wanted = int64_t{count} + delta;
    SetLimit(static_cast<int32_t>(std::clamp<int64_t>(wanted, 0, kMaxListSize)));
  }
  // Still no room (the cap of 16380 entries, a growth step of 0 or less, or
  // no memory): writing past the array would corrupt memory, so the insertion
  // is refused and reported instead.
  if (count == limit) {
    EngineError(kErrListFull, kSubListFull, nullptr);
    return;
  }
  std::copy_backward(items + index, items + count, items + count + 1);
  items[index] = item;
  ++count;
}

void ObjectList::Delete(EngineObject* item) { AtDelete(IndexOf(item)); }

void ObjectList::Free(EngineObject* item) {
  int32_t index = IndexOf(item);
  AtDelete(index);
  // An item that is not in the list is reported and left alone: disposing of
  // it could dispose of an object a second time.
  if (index >= 0) FreeItem(item);
}

void ObjectList::FreeAll() {
  for (int32_t i = 0; i < count; ++i) FreeItem(items[i]);
  count = 0;
}

void ObjectList::DeleteAll() { count = 0; }

}  // namespace vestrel
