// The commands of dbftool (info, dump, create, append, lock, probe) with
// their argument parsing, callable in-process: standard input and output are
// parameters, and so is the stream of messages, where the engine's reports
// also go through the tool's error routine. Exit status 0 success, 1
// failure, 2 usage error.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace wareloom {

// `args` are the words after the program name. REQUIRES: the engine started
// and InstallToolErrorHandler run.
int RunDbftool(const std::vector<std::string>& args, std::FILE* in, std::FILE* out,
               std::FILE* err = stderr);

}  // namespace wareloom
