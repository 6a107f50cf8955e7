// File-name routines of the engine: full paths for the files it opens,
// default extensions, base names for messages, and whether a file exists.
// Paths are POSIX; '\\' also separates folders where a base name is taken.
#pragma once

#include <string>
#include <string_view>

namespace vestrel {

// `name` unchanged when it holds two consecutive backslashes or a colon after
// its second character (a name the caller has already made complete).
// Otherwise an absolute path, or a relative one put after the current
// directory, with "." and ".." resolved and repeated '/' collapsed, lexically
// (symbolic links are not followed). An empty name stays empty.
std::string FullPath(std::string_view name);

// `name` without blanks and double quotes at either end, its spelling kept:
// the one trimming of file names that callers hand to the engine.
std::string TrimFileName(std::string_view name);

// `name` unchanged when its last component has an extension (a '.');
// otherwise `name` + `extension` (which includes its dot, e.g. ".DBF").
std::string DefaultExtension(std::string_view name, std::string_view extension);

// A file derived from `name` (its memo file, its backup): `name`, trimmed,
// with its extension replaced by `extension` (upper case, without the dot),
// or given it when it has none. The new extension takes the case of the old
// one: lower case when the old one has lower-case letters and no upper-case
// ones (catalog.dbf -> catalog.dbt, ORDERS.DBF -> ORDERS.DBT).
std::string DerivedFileName(std::string_view name, std::string_view extension);

// `name` without its folder and, when it has one, without its extension.
std::string BaseName(std::string_view name);

// Whether the attributes of the file can be read (found case-insensitively
// when the exact name does not exist).
bool FileExists(const std::string& name);

}  // namespace vestrel
