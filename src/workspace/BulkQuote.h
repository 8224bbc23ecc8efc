#pragma once
#include "generation/CostQuote.h"
#include "workspace/BulkRow.h"

#include <QString>
#include <vector>

// The quote of a bulk queue: one line per element the rows have left to
// write (and one for the pictures of a row that writes its image element),
// each priced as a single run prices it. Reads the ledger, the settings and
// the templates: call it off the interface thread.
class BulkQuote {
  public:
    static CostQuote make(const std::vector<BulkRow>& rows);
    // The same with every text call at text_price_factor of its single price
    // (the batch mode's quote: its pictures are made alone, at their price).
    static CostQuote make(const std::vector<BulkRow>& rows, double text_price_factor);
    // Why the worst case would pass a spending cap, in the cap's words; empty when it fits.
    static QString budget_problem(double worst);

  private:
    static std::vector<CostQuote::Item> items_of(const BulkRow& row, bool* pictures);
};
