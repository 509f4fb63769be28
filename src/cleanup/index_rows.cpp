// The index side of a batch: its assets' missing flags.
#include "cleanup/batch.hpp"

namespace cleanup {

Status set_missing(db::Conn& c, const std::vector<ManifestItem>& items, bool missing) {
  auto txn = db::Txn::begin(c);
  if (!txn) return fail(txn.error());
  auto st = c.prepare("UPDATE asset SET missing = ?1 WHERE id = ?2");
  if (!st) return fail(st.error());
  for (const auto& it : items) {
    st->bind(1, missing).bind(2, it.asset_id);
    if (auto r = st->run(); !r) return fail(r.error());
    (void)st->reset();
  }
  // A failed statement or commit leaves the transaction to Txn, which rolls it back.
  return txn->commit();
}

}  // namespace cleanup
