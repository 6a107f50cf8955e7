// The engine error routine of the command-line tools: each report is printed
// as the engine words it, followed by what it means in words for a person,
// and marks the command failed, instead of raising, so that a command can
// finish what it safely can.
#pragma once

#include <cstdint>
#include <cstdio>

namespace wareloom {

// Installs the routine (after EngineStart, which sets the default one).
void InstallToolErrorHandler();
// Whether a report arrived since the last ClearEngineFailure.
bool EngineFailed();
void ClearEngineFailure();

// Where the reports and the tools' own messages go; standard error unless
// set (tests set a file of their own).
std::FILE* ToolErrorStream();
void SetToolErrorStream(std::FILE* stream);

// What a report means, in a few words ("file not found", "not a dBASE
// table"); nullptr for a code without a plain meaning.
const char* ReportMeaning(int32_t code, int32_t subcode);

}  // namespace wareloom
