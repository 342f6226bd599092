// Verify that ObjCollection behaves like a plain ordered list over long random runs of operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "collection/next_entries.h"
#include "test_helpers.h"
#include "zorvanetic/collection/obj_collection.h"

namespace zorvanetic {
namespace {

// The reference: entries in order, found by linear search.
struct ModelEntry {
  std::string key;
  ObjElementRef element;
};

class ModelRun {
 public:
  explicit ModelRun(uint32_t start) : random_(start) {}

  // `grow_percent` is the share of Adds among the changes, so a run can fill the
  // collection and then drain it, crossing the compaction point many times.
  void Steps(int count, int grow_percent) {
    for (int i = 0; i < count; ++i) {
      int roll = Roll(100);
      if (roll < 35) {
        Roll(100) < grow_percent ? Add() : RemoveOne();
      } else if (roll < 65) {
        ItemByKey();
      } else {
        ItemByPosition();
      }
      if (i % 97 == 0) CheckAll();
    }
    CheckAll();
  }

  size_t Size() const { return model_.size(); }

 private:
  int Roll(int bound) { return std::uniform_int_distribution<int>(0, bound - 1)(random_); }

  // Keys from a pool small enough to collide: digits (as the server files them),
  // letters in both cases, and the empty text (no key).
  std::string SomeKey() {
    int kind = Roll(10);
    if (kind == 0) return "";
    if (kind < 7) return std::to_string(1 + Roll(600));
    std::string key(1 + Roll(2), 'a');
    for (char& c : key) c = static_cast<char>((Roll(2) ? 'a' : 'A') + Roll(3));
    return key;
  }

  const ModelEntry* Find(const std::string& key) const {
    if (key.empty()) return nullptr;
    auto it = std::find_if(model_.begin(), model_.end(),
                           [&](const ModelEntry& e) { return e.key == key; });
    return it == model_.end() ? nullptr : &*it;
  }

  void Add() {
    std::string key = SomeKey();
    Variant value(int32_t{next_value_++});
    if (Find(key)) {
      collection_test::ExpectError([&] { records_.Add("k", value, key); }, 457,
                                   collection_test::kDuplicateKey);
      return;
    }
    ObjElementRef added = records_.Add("k" + key, value, key);
    ASSERT_TRUE(collection_test::SameValue(added->Value(), value));
    model_.push_back({key, added});
  }

  void RemoveOne() {
    if (model_.empty()) return;
    size_t at = static_cast<size_t>(Roll(static_cast<int>(model_.size())));
    const std::string& key = model_[at].key;
    int how = Roll(3);
    if (how == 0 || key.empty()) {
      records_.Remove(Variant(static_cast<int32_t>(at + 1)));
    } else if (how == 1) {
      records_.Remove(Variant(key));
    } else {
      ASSERT_TRUE(records_.RemoveKey(key));
    }
    model_.erase(model_.begin() + static_cast<std::ptrdiff_t>(at));
  }

  void ItemByKey() {
    std::string key = SomeKey();
    const ModelEntry* expected = Find(key);
    ASSERT_EQ(records_.FindKey(key), expected ? expected->element : nullptr) << key;
    if (expected) {
      ASSERT_EQ(records_.Item(Variant(key)), expected->element) << key;
    } else {
      collection_test::ExpectError([&] { records_.Item(Variant(key)); }, 5,
                                   collection_test::kInvalidCall);
      ASSERT_FALSE(records_.RemoveKey(key));
    }
  }

  void ItemByPosition() {
    int32_t position = Roll(static_cast<int>(model_.size()) + 2);  // 0 and Count+1 included
    if (position >= 1 && static_cast<size_t>(position) <= model_.size()) {
      ASSERT_EQ(records_.Item(Variant(position)), model_[position - 1].element) << position;
    } else {
      collection_test::ExpectError([&] { records_.Item(Variant(position)); }, 5,
                                   collection_test::kInvalidCall);
    }
  }

  void CheckAll() {
    ASSERT_EQ(records_.Count(), static_cast<int32_t>(model_.size()));
    std::vector<Variant> walked =
        NextEntries(*records_.NewEnum(), static_cast<uint32_t>(model_.size() + 1));
    ASSERT_EQ(walked.size(), model_.size());
    for (size_t i = 0; i < model_.size(); ++i) {
      ASSERT_EQ(walked[i].AsObject(), model_[i].element) << i;
      ASSERT_EQ(records_.Item(Variant(static_cast<int32_t>(i + 1))), model_[i].element) << i;
      if (!model_[i].key.empty()) {
        ASSERT_EQ(records_.FindKey(model_[i].key), model_[i].element);
      }
    }
  }

  std::mt19937 random_;
  ObjCollection records_;
  std::vector<ModelEntry> model_;
  int32_t next_value_ = 0;
};

TEST(ObjCollectionModel, RandomRunsMatchAPlainList) {
  for (uint32_t start : {1u, 2u, 3u, 20261222u}) {
    SCOPED_TRACE(start);
    ModelRun run(start);
    for (int phase = 0; phase < 4; ++phase) {
      run.Steps(4000, 85);  // fill
      run.Steps(4000, 15);  // drain
    }
    run.Steps(3000, 50);
  }
}

// The server's pattern: slot keys added and removed around a steady population,
// so dead slots pile up and get compacted away over and over.
TEST(ObjCollectionModel, ChurnAroundASteadyPopulationKeepsOrderAndKeys) {
  ObjCollection records;
  std::vector<std::string> live;
  int next = 1;
  for (int round = 0; round < 2000; ++round) {
    std::string key = std::to_string(next++);
    records.Add(key, Variant(key), key);
    live.push_back(key);
    if (live.size() > 50) {
      size_t at = (static_cast<size_t>(round) * 7) % live.size();
      ASSERT_TRUE(records.RemoveKey(live[at]));
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  ASSERT_EQ(records.Count(), static_cast<int32_t>(live.size()));
  for (size_t i = 0; i < live.size(); ++i) {
    ASSERT_EQ(records.Item(Variant(static_cast<int32_t>(i + 1)))->Key(), live[i]);
    ASSERT_EQ(records.Item(Variant(live[i]))->Key(), live[i]);
  }
}

}  // namespace
}  // namespace zorvanetic
