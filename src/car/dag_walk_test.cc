/*
 * Tests DagWalk's order and laziness. A counting source shows that pulling the root reads only the
 * root. The Walk helper turns a whole walk into block names and stops at the first error, leaving
 * its message in `error`.
 */
#include "car/dag_walk.h"

#include <atomic>
#include <string>
#include <vector>

#include "car/dag_fixture_test.h"
#include "gtest/gtest.h"

namespace velmora::car {
namespace {

using testing::DagFixture;

// Counts the reads, to show the walk reads a block only when it is pulled.
class CountingSource : public ipfs::BlockSource {
 public:
  explicit CountingSource(const ipfs::BlockSource* inner) : inner_(inner) {}
  // BlockSource::Get is const, so the counter is mutable.
  base::Result<std::string> Get(const ipfs::Cid& cid) const override {
    ++reads;
    return inner_->Get(cid);
  }
  mutable std::atomic<int> reads{0};

 private:
  const ipfs::BlockSource* inner_;
};

std::vector<std::string> Walk(const DagFixture& dag, const ipfs::BlockSource& source, const ipfs::Cid& root,
                              std::string* error) {
  DagWalk walk(&source, root);
  std::vector<std::string> names;
  while (true) {
    auto block = walk.Next();
    if (!block.ok()) {
      *error = block.error().message();
      return names;
    }
    if (!*block) return names;
    names.push_back(dag.NameOf((*block)->cid));
  }
}

TEST(DagWalkTest, PreOrderEveryBlockOnceReadWhenPulled) {
  DagFixture dag;
  const ipfs::Cid w = dag.SharedBlocks();
  CountingSource source(&dag.store);
  DagWalk walk(&source, w);
  auto first = walk.Next();
  ASSERT_TRUE(first.ok() && first->has_value());
  EXPECT_EQ((*first)->bytes, *dag.store.Get(w));
  // Only the root was read, so children are not fetched before they are pulled.
  EXPECT_EQ(source.reads, 1);
  std::string error;
  // A fresh walk over the plain store, apart from the counted one.
  EXPECT_EQ(Walk(dag, dag.store, w, &error), (std::vector<std::string>{"W", "F", "L1", "L2", "G"}));
  EXPECT_EQ(error, "");
}

TEST(DagWalkTest, MissingBlockStopsTheWalkWhereItIsMet) {
  DagFixture dag;
  const ipfs::Cid l1 = dag.Leaf("L1", "one");
  const ipfs::Cid gone = dag.Absent("X");
  const ipfs::Cid l2 = dag.Leaf("L2", "two");
  const ipfs::Cid w = dag.Node("W", {{"a", l1}, {"b", gone}, {"c", l2}});
  std::string error;
  // The walk stops at X; L2, the link after it, is never reached.
  EXPECT_EQ(Walk(dag, dag.store, w, &error), (std::vector<std::string>{"W", "L1"}));
  EXPECT_EQ(error, ipfs::BlockSource::kNotFound);
  // A missing root fails on the first Next, so no name is collected.
  EXPECT_EQ(Walk(dag, dag.store, gone, &error), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::car
