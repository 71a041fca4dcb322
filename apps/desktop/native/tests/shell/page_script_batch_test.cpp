#include "shell/page_script_batch.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kestrovale::shell {
namespace {

using Evaluation = std::pair<std::string, std::string>;

// "try{S}catch(e){console.error(e)}\n" for each script S, in order.
std::string guarded(std::initializer_list<std::string_view> scripts) {
  std::string out;
  for (std::string_view s : scripts)
    out.append("try{").append(s).append("}catch(e){console.error(e)}\n");
  return out;
}

class PageScriptBatchTest : public ::testing::Test {
 protected:
  PageScriptBatch batch(std::size_t max_bytes) {
    return PageScriptBatch(
        [this](std::string_view label, const std::string& script) {
          evaluations_.emplace_back(std::string(label), script);
        },
        max_bytes);
  }
  std::vector<Evaluation> evaluations_;
};

TEST_F(PageScriptBatchTest, HandsOverOneEvaluationPerWebviewInOrderAtTheFlush) {
  PageScriptBatch b = batch(PageScriptBatch::kMaxScriptBytes);
  b.add("main", "a(1);");
  b.add("preview", "p(1);");
  b.add("main", "a(2);");
  b.add("main", "a(3);");
  EXPECT_TRUE(evaluations_.empty());
  b.flush();
  EXPECT_EQ(evaluations_, (std::vector<Evaluation>{{"main", guarded({"a(1);", "a(2);", "a(3);"})},
                                                   {"preview", guarded({"p(1);"})}}));
  EXPECT_TRUE(b.empty());
  b.flush();
  EXPECT_EQ(evaluations_.size(), 2u);
  // The next round starts afresh.
  b.add("main", "a(4);");
  b.flush();
  EXPECT_EQ(evaluations_.back(), (Evaluation{"main", guarded({"a(4);"})}));
}

TEST_F(PageScriptBatchTest, SplitsAtTheBoundWithoutLosingOrReorderingScripts) {
  const std::size_t one = guarded({"s(00);"}).size();
  // Room for exactly three scripts of this size per evaluation.
  PageScriptBatch b = batch(3 * one);
  std::vector<std::string> scripts;
  for (int i = 0; i < 10; ++i) scripts.push_back("s(" + std::to_string(10 + i) + ");");
  for (int i = 0; i < 10; ++i) {
    b.add("main", scripts[i]);
    if (i == 4) b.add("preview", "p(1);");
  }
  // Three full evaluations were handed over while adding; the rest waits for the flush.
  ASSERT_EQ(evaluations_.size(), 3u);
  b.flush();
  const std::vector<Evaluation> want = {
      {"main", guarded({scripts[0], scripts[1], scripts[2]})},
      {"main", guarded({scripts[3], scripts[4], scripts[5]})},
      {"main", guarded({scripts[6], scripts[7], scripts[8]})},
      {"main", guarded({scripts[9]})},
      {"preview", guarded({"p(1);"})},
  };
  EXPECT_EQ(evaluations_, want);
}

TEST_F(PageScriptBatchTest, AScriptLargerThanTheBoundGoesAlone) {
  PageScriptBatch b = batch(64);
  const std::string large(200, 'x');
  b.add("main", "a(1);");
  b.add("main", large);
  b.add("main", "a(2);");
  b.flush();
  EXPECT_EQ(evaluations_, (std::vector<Evaluation>{{"main", guarded({"a(1);"})},
                                                   {"main", guarded({large})},
                                                   {"main", guarded({"a(2);"})}}));
}

}  // namespace
}  // namespace kestrovale::shell
