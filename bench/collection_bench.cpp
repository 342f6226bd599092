// Costs of the keyed collection's operations with small and large populations:
// key and position look-ups, Add and Remove should not grow with the count.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "zorvanetic/collection/obj_collection.h"

namespace zorvanetic {
namespace {

// Slot keys "1".."n", as the server files its records.
std::vector<std::string> SlotKeys(int64_t n) {
  std::vector<std::string> keys;
  keys.reserve(static_cast<size_t>(n));
  for (int64_t i = 1; i <= n; ++i) keys.push_back(std::to_string(i));
  return keys;
}

void Fill(ObjCollection& records, const std::vector<std::string>& keys) {
  for (const std::string& key : keys) records.Add(key, Variant(key), key);
}

// A walk over 0..n-1 that jumps about, so look-ups do not run in memory order.
size_t Scatter(size_t i, size_t n) { return (i * 7919u) % n; }

// Adds n keyed entries to an empty collection; reported per Add.
void BM_Add(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  for (auto _ : state) {
    ObjCollection records;
    Fill(records, keys);
    benchmark::DoNotOptimize(records.Count());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ItemByKey(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  std::vector<Variant> indexes(keys.begin(), keys.end());
  ObjCollection records;
  Fill(records, keys);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(records.Item(indexes[Scatter(i++, indexes.size())]));
  }
}

void BM_FindKey(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  ObjCollection records;
  Fill(records, keys);
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(records.FindKey(keys[Scatter(i++, keys.size())]));
}

// Reference point: a plain hash map from the same keys to shared elements, to
// tell the collection's own cost from the machine's memory latency at 100,000.
void BM_PlainHashMapFind(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  std::unordered_map<std::string, ObjElementRef> plain;
  for (const std::string& key : keys) plain.emplace(key, std::make_shared<ObjElement>());
  size_t i = 0;
  for (auto _ : state) {
    ObjElementRef found = plain.find(keys[Scatter(i++, keys.size())])->second;
    benchmark::DoNotOptimize(found);
  }
}

// With a tenth of the entries removed first, so positions run over dead slots too.
void BM_ItemByPosition(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0) + state.range(0) / 10);
  ObjCollection records;
  Fill(records, keys);
  for (size_t k = 0; k < keys.size(); k += 11) records.RemoveKey(keys[k]);
  const auto count = static_cast<size_t>(records.Count());
  size_t i = 0;
  for (auto _ : state) {
    auto position = static_cast<int32_t>(Scatter(i++, count) + 1);
    benchmark::DoNotOptimize(records.Item(Variant(position)));
  }
}

// Removes an entry by its key and files it again at the end, keeping n entries
// (the server's pattern: a record leaves, a new connection takes its slot).
void BM_RemoveByKeyAndAdd(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  std::vector<Variant> indexes(keys.begin(), keys.end());
  ObjCollection records;
  Fill(records, keys);
  size_t i = 0;
  for (auto _ : state) {
    size_t k = Scatter(i++, keys.size());
    records.Remove(indexes[k]);
    records.Add(keys[k], indexes[k], keys[k]);
  }
}

// Removes the entry in the middle by position and adds a new one, keeping n.
void BM_RemoveByPositionAndAdd(benchmark::State& state) {
  auto keys = SlotKeys(state.range(0));
  ObjCollection records;
  for (size_t k = 0; k < keys.size(); ++k) records.Add("", Variant(int32_t{1}));
  const Variant middle(static_cast<int32_t>(keys.size() / 2 + 1));
  for (auto _ : state) {
    records.Remove(middle);
    records.Add("", middle);
  }
}

BENCHMARK(BM_Add)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ItemByKey)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_FindKey)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_PlainHashMapFind)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_ItemByPosition)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_RemoveByKeyAndAdd)->Arg(10)->Arg(1000)->Arg(100000);
BENCHMARK(BM_RemoveByPositionAndAdd)->Arg(10)->Arg(1000)->Arg(100000);

}  // namespace
}  // namespace zorvanetic

BENCHMARK_MAIN();
