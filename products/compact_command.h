// The product window's "Compact..." command without its window: closes the
// product dataset so that this program holds the table no more, compacts the
// table (engine/dbf/table_pack.h) once the user has agreed to a question
// that says how many deleted records and bytes it frees, keeping the old
// table as its backup, and opens the dataset again, also when the compacting
// was refused, failed or given up. Qt-free: the question, the message and
// the errors go through hooks, as UTF-8 text or the exception the dataset
// raised. Never raises. User-interface thread only.
// REQUIRES: an edit pending in the dataset has been posted.
#pragma once

#include <exception>
#include <functional>
#include <string>

namespace vestrel {
class TVestrelDataSet;
struct PackPlan;
}  // namespace vestrel

namespace wareloom {

struct CompactHooks {
  // OK (true) or Cancel.
  std::function<bool(const std::string& question)> ask;
  std::function<void(const std::string& text)> inform;
  std::function<void(const std::string& text)> showError;
  // The dataset could not be closed or opened again.
  std::function<void(const std::exception& error)> showException;
};

// "Compact catalog.dbf? 3 deleted records are removed and 1234 bytes freed.
// The table as it is now is kept as catalog.bak."
std::string CompactQuestion(const vestrel::PackPlan& plan);

// Answers whether the table was compacted.
bool CompactProductTable(vestrel::TVestrelDataSet& table, const CompactHooks& hooks);

}  // namespace wareloom
