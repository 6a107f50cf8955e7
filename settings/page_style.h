// The two styles of catalog.htm: the classic HTML 3.2 page in Windows-1252
// (the default) and the modern HTML5 page in UTF-8.
#pragma once

#include <string_view>

#include "settings/settings_keys.h"

namespace wareloom {

enum class PageStyle { kClassic, kModern };

// The style a "page style" setting names: "modern" for the modern page,
// anything else (missing, empty, a typing slip) for the classic one.
inline PageStyle PageStyleNamed(std::string_view setting) {
  return setting == keys::kPageStyleModern ? PageStyle::kModern : PageStyle::kClassic;
}

}  // namespace wareloom
