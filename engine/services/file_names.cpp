#include "engine/services/file_names.h"

#include <algorithm>
#include <vector>

#include "platform/file_io.h"

namespace vestrel {
namespace {

size_t LastComponentStart(std::string_view name) {
  size_t separator = name.find_last_of("/\\");
  return separator == std::string_view::npos ? 0 : separator + 1;
}

// Resolves "." and ".." of an absolute path and collapses repeated '/'. A
// ".." at the root stays at the root, as the operating system treats it.
std::string Normalize(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(start, end - start);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) return "/";
  // A trailing separator asks for a folder; keep that meaning.
  if (path.back() == '/') out += '/';
  return out;
}

}  // namespace

std::string FullPath(std::string_view name) {
  if (name.empty()) return std::string();
  if (name.find("\\\\") != std::string_view::npos ||
      (name.size() > 2 && name.find(':', 2) != std::string_view::npos)) {
    return std::string(name);
  }
  if (name.front() == '/') return Normalize(name);
  std::string current;
  // Without a current directory (it was removed) the name cannot be
  // expanded; the file call on it will report the failure.
  if (platform::GetCurrentFolder(&current) != 0 || current.empty()) return std::string(name);
  return Normalize(current + "/" + std::string(name));
}

std::string TrimFileName(std::string_view name) {
  constexpr std::string_view kTrimmed = " \"";
  const size_t first = name.find_first_not_of(kTrimmed);
  if (first == std::string_view::npos) return std::string();
  const size_t last = name.find_last_not_of(kTrimmed);
  return std::string(name.substr(first, last - first + 1));
}

std::string DefaultExtension(std::string_view name, std::string_view extension) {
  std::string out(name);
  if (name.find('.', LastComponentStart(name)) == std::string_view::npos) out += extension;
  return out;
}

std::string DerivedFileName(std::string_view name, std::string_view extension) {
  const std::string trimmed = TrimFileName(name);
  std::string_view stem = trimmed;
  std::string_view oldExtension;
  const size_t dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot >= LastComponentStart(stem)) {
    oldExtension = stem.substr(dot + 1);
    stem = stem.substr(0, dot);
  }
  const bool lower = std::any_of(oldExtension.begin(), oldExtension.end(),
                                 [](char c) { return c >= 'a' && c <= 'z'; }) &&
                     std::none_of(oldExtension.begin(), oldExtension.end(),
                                  [](char c) { return c >= 'A' && c <= 'Z'; });
  std::string out = std::string(stem) + "." + std::string(extension);
  if (lower) {
    for (size_t i = stem.size() + 1; i < out.size(); ++i) {
      if (out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    }
  }
  return out;
}

std::string BaseName(std::string_view name) {
  std::string_view base = name.substr(LastComponentStart(name));
  size_t dot = base.rfind('.');
  if (dot != std::string_view::npos) base = base.substr(0, dot);
  return std::string(base);
}

bool FileExists(const std::string& name) {
  platform::FileAttributes attributes;
  return platform::GetAttributes(name, &attributes) == 0 && attributes.exists;
}

}  // namespace vestrel
