/*
 * Checks OutcomeJson's output: members in fixed order, unset ones left out, and escaping.
 */
#include "cmd/publish_report.h"

#include <gtest/gtest.h>

namespace velmora::cmd {
namespace {

TEST(OutcomeJson, MembersInOrderAndThoseThatDoNotApplyLeftOut) {
  Outcome deployed;
  deployed.root = "bafyroot";
  deployed.site = "blog";
  deployed.url = "https://blog.velmora.example";
  deployed.parts = 2;
  deployed.bytes = 12345;
  EXPECT_EQ(OutcomeJson(deployed, true),
            R"({"status":"ok","root":"bafyroot","site":"blog","url":"https://blog.velmora.example","parts":2,)"
            R"("bytes":12345})");

  Outcome refused;
  refused.site = "blog";
  // The quotes inside the error must come out escaped in the JSON.
  refused.error = "User does not own site \"blog\" (s1)";
  EXPECT_EQ(OutcomeJson(refused, false),
            R"j({"status":"failed","site":"blog","error":"User does not own site \"blog\" (s1)"})j");
  // A failed, empty outcome still gets "error": "failed".
  EXPECT_EQ(OutcomeJson(Outcome(), false), R"({"status":"failed","error":"failed"})");
  Outcome pinned;
  pinned.root = "bafy<&>";
  EXPECT_EQ(OutcomeJson(pinned, true), R"({"status":"ok","root":"bafy\u003c\u0026\u003e"})");
}

}  // namespace
}  // namespace velmora::cmd
