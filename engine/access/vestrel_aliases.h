// Database names of the dataset components: the process-wide alias list
// (line 1 "Default Directory", then NAME=VALUE lines from the "Alias" section
// of vestrel.cfg and from database names registered as aliases of
// themselves), the database directory a name stands for, the component's
// version text and its error event. The list is made from the alias file that
// EngineStart read (EngineStartOptions::aliasFilePath, normally
// /etc/vestrel.cfg) the first time it is needed after each EngineStart.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel {

inline constexpr char kDefaultDirectory[] = "Default Directory";
inline constexpr char kVestrelVersion[] = "Vestrel Version 05.05.09 (06 Apr 98)";

// The dataset's error event: Code may be changed by the handler (0 clears the
// failure), Info is the subcode, StP the report's text.
using TgsVestrelError = std::function<void(int32_t& Code, int32_t Info, const char* StP)>;

// The lines of the alias list, line 1 first (copies, for callers that show
// or test them).
std::vector<std::string> AliasLines();

// The value of alias `name` (case ignored, a to z), empty when there is none.
std::string AliasValue(std::string_view name);

// The directory a DatabaseName stands for, ending in '/' unless it is empty:
// "Default Directory" (any case) is the program folder; an alias gives its
// value; any other name is taken as a directory itself.
std::string DatabaseDirectory(const std::string& databaseName);

// The alias step of the DatabaseName setter, run before its check that the
// dataset is closed: a value other than "Default Directory" (one trailing
// '/' dropped) becomes an alias of itself unless it has a value.
void RegisterDatabaseName(const std::string& value);

// "Vestrel Error <code>, Subcode <subcode>  <text>".
std::string VestrelErrorMessage(int32_t code, int32_t subcode, const char* text);

// The dataset's error handling for an engine report: `handler` (when set) is
// called with the code; a code it clears to 0 ends the handling (the engine
// operation answers its failure value). Otherwise the message with the code
// as the engine reported it goes into `lastErrorText` and is raised as
// dataset::EDatabaseError.
void HandleVestrelError(const TgsVestrelError& handler, int32_t code, int32_t subcode,
                        const char* text, std::string* lastErrorText);

// The alias file's "Alias" section read with the INI rules (for tests and
// for the list itself): each key with its value, in file order.
std::vector<std::pair<std::string, std::string>> ReadAliasSection(std::string_view fileText);

}  // namespace vestrel
