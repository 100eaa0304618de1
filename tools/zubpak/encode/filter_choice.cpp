// Trying the filter candidates of an entry.
#include "zubpak/encode/filter_choice.h"

#include "zubpak/encode/filter_planner.h"
#include "zubpak/encode/lz_compressor.h"

std::vector<uint8_t> CompressWithFilters(LzCompressor* compressor, const uint8_t* data, size_t size, bool solidEntry,
                                         bool keepState, bool useFilters) {
  std::vector<FilterPlan> plans;
  if (useFilters) plans = FilterCandidates(data, size, solidEntry);
  // A solid entry can be compressed only once: the first plan marked confident is used, its blocks
  // moved out of it, and without one the entry goes plain.
  if (solidEntry) {
    for (FilterPlan& plan : plans) {
      if (!plan.confident) continue;
      compressor->SetFilterBlocks(std::move(plan.blocks));
      return compressor->Compress(plan.data.data(), plan.data.size(), true);
    }
    return compressor->Compress(data, size, true);
  }
  // Plain is the baseline; a plan replaces it only when strictly smaller, so a tie keeps the
  // earlier result.
  std::vector<uint8_t> best = compressor->Compress(data, size, false);
  int bestPlan = -1, last = -1;
  for (size_t i = 0; i < plans.size(); ++i) {
    compressor->SetFilterBlocks(plans[i].blocks);
    std::vector<uint8_t> packed = compressor->Compress(plans[i].data.data(), plans[i].data.size(), false);
    last = int(i);
    if (packed.size() < best.size()) {
      best.swap(packed);
      bestPlan = int(i);
    }
  }
  // After the loop the compressor holds the state of the last try (index last), so a different
  // winner is compressed again; with no plans both indices stay -1 and nothing is redone.
  if (keepState && bestPlan != last) {  // the next entry continues from the winner's state
    if (bestPlan < 0) return compressor->Compress(data, size, false);
    compressor->SetFilterBlocks(plans[size_t(bestPlan)].blocks);
    return compressor->Compress(plans[size_t(bestPlan)].data.data(), plans[size_t(bestPlan)].data.size(), false);
  }
  return best;
}
