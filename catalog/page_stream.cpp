#include "catalog/page_stream.h"

namespace wareloom {

void PageStream::AddJoined(std::initializer_list<std::string_view> parts) {
  // The sink gathers the pieces into its own writes.
  for (std::string_view part : parts) Put(part);
  Put("\r\n");
}

}  // namespace wareloom
