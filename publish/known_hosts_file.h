// Where the SFTP upload looks up host keys, and how it records one the user
// trusted: the program's own known-hosts file in its data folder (written)
// beside the user's ~/.ssh/known_hosts (only read), in OpenSSH's format.
#pragma once

#include <QString>

namespace wareloom {

// $XDG_DATA_HOME/wareloom/known_hosts (normally ~/.local/share/wareloom).
QString OwnKnownHostsFile();
// ~/.ssh/known_hosts.
QString UserKnownHostsFile();

// Adds `line` (one known-hosts entry) to `file`, replacing the file whole so
// that a failed write leaves it as it was; its folder is made private to the
// user when missing. Answers empty text, or why it failed.
QString RecordKnownHost(const QString& file, const QString& line);

}  // namespace wareloom
