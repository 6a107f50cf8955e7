// The user's base folders as the XDG Base Directory rules give them: the
// home folder, the configuration folder and the data folder. Every part of
// the program that keeps a file per user (the settings store, the password
// key, the product table of an installed program) takes its folder from
// here, so that they all read the environment the same way. Reads the
// environment each call; safe from any thread that does not change it.
#pragma once

#include <string>

namespace platform {

// $HOME when it is set and not empty, otherwise the user database's home
// folder for this user; empty when neither gives one. Without a trailing
// slash (except the root folder "/").
std::string HomeFolder();

// $XDG_CONFIG_HOME when it is an absolute path, otherwise <home>/.config.
// A relative or empty value is not a valid setting of the variable and is
// ignored. Without a trailing slash; empty when there is no home folder to
// fall back on.
std::string ConfigHome();

// $XDG_DATA_HOME when it is an absolute path, otherwise <home>/.local/share,
// by the same rule as ConfigHome.
std::string DataHome();

// `folder` + "/" + `name`, without doubling the slash of the root folder.
std::string JoinPath(const std::string& folder, const std::string& name);

}  // namespace platform
