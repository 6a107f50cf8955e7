#include "engine/access/vestrel_types.h"

#include "engine/dbf/dbf_layout.h"

namespace vestrel {

uint8_t VersionByteFor(TgsDBFTypes kind, bool hasMemoFields) {
  if (!hasMemoFields) return kVersionPlain;
  switch (kind) {
    case TgsDBFTypes::DBaseIV:
      return kVersionDBase4Memo;
    case TgsDBFTypes::FoxPro2:
      return kVersionFoxPro2Memo;
    case TgsDBFTypes::DBaseIII:
    default:
      return kVersionDBase3Memo;
  }
}

}  // namespace vestrel
