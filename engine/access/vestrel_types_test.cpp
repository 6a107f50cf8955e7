#include "engine/access/vestrel_types.h"

#include <gtest/gtest.h>

namespace vestrel {
namespace {

TEST(VestrelTypes, VersionByteDependsOnKindOnlyWithMemoFields) {
  struct Case {
    TgsDBFTypes kind;
    bool memo;
    uint8_t version;
  } cases[] = {
      {TgsDBFTypes::DBaseIII, false, 0x03}, {TgsDBFTypes::DBaseIV, false, 0x03},
      {TgsDBFTypes::FoxPro2, false, 0x03},  {TgsDBFTypes::DBaseIII, true, 0x83},
      {TgsDBFTypes::DBaseIV, true, 0x8B},   {TgsDBFTypes::FoxPro2, true, 0xF5},
  };
  for (const Case& c : cases) EXPECT_EQ(VersionByteFor(c.kind, c.memo), c.version);
}

}  // namespace
}  // namespace vestrel
