// Field texts made from record bytes, each case read from a heap block that
// ends with the field (so that a read past it is caught) and from one with
// room after it (where sixteen bytes are loaded in place); both must give the
// same answer. The dataset test compares these texts with the general
// conversion on random field texts.
#include "engine/access/record_text.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace vestrel {
namespace {

// `text` at the end of a block of exactly its size, or at the start of one
// with 32 bytes of room after it.
class FieldBytes {
 public:
  FieldBytes(const std::string& text, bool roomAfter)
      : size_(text.size() + (roomAfter ? 32 : 0)), block_(new uint8_t[size_ > 0 ? size_ : 1]) {
    std::memset(block_.get(), roomAfter ? 'x' : 0, size_);
    std::memcpy(block_.get(), text.data(), text.size());
  }
  const uint8_t* Bytes() const { return block_.get(); }
  size_t Room() const { return size_; }

 private:
  size_t size_;
  std::unique_ptr<uint8_t[]> block_;
};

struct NumberCase {
  const char* field;
  bool whole;
  int maxDigits;
  const char* text;  // nullptr: left to the general conversion
};

TEST(RecordText, NumberTextsAreTheDigitsOwnOrLeftToTheGeneralConversion) {
  const NumberCase cases[] = {
      {"   1234.50", false, 15, "1234.5"},
      {"   1234.00", false, 15, "1234"},
      {"     0.50", false, 15, "0.5"},
      {"      .25", false, 15, "0.25"},
      {"    -.25", false, 15, "-0.25"},
      {"   -12.10", false, 15, "-12.1"},
      {"+7", false, 15, "7"},
      {"0.0001", false, 15, "0.0001"},
      {"0.00001", false, 15, nullptr},  // below 1e-4
      {"-0.00", false, 15, nullptr},    // a negative zero
      {"-0", true, 9, "0"},
      {"        ", true, 9, "0"},
      {"     007", true, 9, "7"},
      {"999999999", true, 9, "999999999"},
      {"1000000000", true, 9, nullptr},  // more digits than the field's kind holds
      {"99999", true, 4, nullptr},
      {"1.5", true, 9, nullptr},
      {"1e3", false, 15, nullptr},
      {"1 2", false, 15, nullptr},
      {"12-", false, 15, nullptr},
      {"1.2.3", false, 15, nullptr},
      {"***", false, 15, nullptr},
      {"-", false, 15, nullptr},
      {".", false, 15, nullptr},
      {"1234567890.12345", false, 15, "1234567890.12345"},
      {"-.1234567890123", false, 15, "-0.1234567890123"},
      {"-.12345678901234", false, 15, nullptr},   // 17 bytes shown: the general way
      {"-.123456789012345", false, 15, nullptr},  // 17 bytes: no field of these
      {"12345678901234567", false, 15, nullptr},
  };
  for (const NumberCase& c : cases) {
    for (bool roomAfter : {false, true}) {
      SCOPED_TRACE(std::string("'") + c.field + "'" + (roomAfter ? " with room" : ""));
      const std::string field = c.field;
      FieldBytes bytes(field, roomAfter);
      char out[32];
      size_t length = 0;
      const bool made = NumberText(bytes.Bytes(), field.size(), bytes.Room(), c.whole, c.maxDigits,
                                   '.', out, &length);
      ASSERT_EQ(made, c.text != nullptr);
      if (made) {
        EXPECT_EQ(std::string(out, length), c.text);
      }
    }
  }
  // The decimal separator of the settings takes the point's place.
  char out[32];
  size_t length = 0;
  ASSERT_TRUE(
      NumberText(reinterpret_cast<const uint8_t*>("  -0.75"), 7, 7, false, 15, ',', out, &length));
  EXPECT_EQ(std::string(out, length), "-0,75");
}

TEST(RecordText, CharacterTextsLoseTrailingBlanksAndOnlyPlainAsciiIsTaken) {
  const struct {
    std::string field;
    size_t length;  // of the text; ~0: not plain ASCII
  } cases[] = {
      {"Hammer      ", 6},
      {"", 0},
      {"    ", 0},
      {" a b ", 4},
      {std::string(40, 'z'), 40},
      {std::string(31, 'z') + " ", 31},
      {std::string(16, ' ') + "q", 17},
      {"Caf\x82", ~size_t{0}},
      {std::string("a\0b", 3), ~size_t{0}},
      {std::string(20, 'a') + "\xFF", ~size_t{0}},
  };
  for (const auto& c : cases) {
    for (bool roomAfter : {false, true}) {
      SCOPED_TRACE("'" + c.field + "'" + (roomAfter ? " with room" : ""));
      FieldBytes bytes(c.field, roomAfter);
      size_t length = 99;
      const bool plain = PlainCharsLength(bytes.Bytes(), c.field.size(), bytes.Room(), &length);
      EXPECT_EQ(plain, c.length != ~size_t{0});
      if (plain) {
        EXPECT_EQ(length, c.length);
      }
    }
  }
}

}  // namespace
}  // namespace vestrel
