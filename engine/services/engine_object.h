// The root of the engine's objects. A constructor never throws; it sets
// `kindTag` at its end so that a derived constructor (or the caller) can tell
// that the part before it was built. Copying an engine object makes no sense.
#pragma once

#include <cstdint>

namespace vestrel {

inline constexpr int32_t kKindEngineObject = 1;
inline constexpr int32_t kKindObjectList = 4096;
inline constexpr int32_t kKindDiskFile = 8192;

class EngineObject {
 public:
  EngineObject() { kindTag = kKindEngineObject; }
  virtual ~EngineObject() = default;
  EngineObject(const EngineObject&) = delete;
  EngineObject& operator=(const EngineObject&) = delete;

  int32_t kindTag = 0;
};

}  // namespace vestrel
