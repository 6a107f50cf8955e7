#include "products/compact_command.h"

#include "engine/access/vestrel_dataset.h"
#include "engine/dbf/table_pack.h"
#include "engine/services/file_names.h"

namespace wareloom {
namespace {

std::string Plural(int64_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string CompactQuestion(const vestrel::PackPlan& plan) {
  const std::string name = NameOf(plan.table);
  return "Compact " + name + "? " +
         Plural(plan.deleted, "deleted record is", "deleted records are") + " removed and " +
         Plural(plan.FreedBytes(), "byte", "bytes") + " freed. The table as it is now is kept as " +
         NameOf(vestrel::DerivedFileName(name, "BAK")) + ".";
}

bool CompactProductTable(vestrel::TVestrelDataSet& table, const CompactHooks& hooks) {
  const bool wasActive = table.Active();
  try {
    // The dataset's handle on the table would keep the compacting out.
    table.Close();
  } catch (const std::exception& error) {
    hooks.showException(error);
    return false;
  }
  vestrel::PackOptions options;
  options.confirm = [&](const vestrel::PackPlan& plan) { return hooks.ask(CompactQuestion(plan)); };
  const vestrel::PackOutcome outcome = vestrel::PackTable(table.TablePath(), options);
  if (wasActive) {
    try {
      table.Open();
    } catch (const std::exception& error) {
      hooks.showException(error);
    }
  }
  if (outcome.cancelled) return false;
  const std::string text = vestrel::PackOutcomeText(outcome);
  if (outcome.code != 0) {
    hooks.showError(text);
  } else {
    hooks.inform(text);
  }
  return outcome.packed;
}

}  // namespace wareloom
