#include "products/product_table.h"

#include "engine/access/vestrel_aliases.h"
#include "engine/access/vestrel_dataset.h"

namespace wareloom {

void SetUpProductTable(vestrel::TVestrelDataSet& table) {
  table.SetDatabaseName(vestrel::kDefaultDirectory);
  table.SetTableName(kProductTableName);
  table.SetExclusive(false);
  table.SetLockProtocol(vestrel::TgsLokProtocol::Default);
  table.SetTranslateASCII(true);
  table.SetUseDeleted(false);
  table.SetUserID(0);
}

}  // namespace wareloom
