// Object lifetimes: release hooks, the cycle collector, and metamethods
// that grow the stack under the caller.
#include <gtest/gtest.h>

#include "squirrel.h"

#include <cstring>
#include <vector>

namespace {

std::vector<int> g_released;

SQInteger recordRelease(SQUserPointer p, SQInteger) {
  g_released.push_back(*static_cast<int*>(p));
  return 0;
}

void pushTaggedUserdata(HSQUIRRELVM v, int tag) {
  *static_cast<int*>(sq_newuserdata(v, sizeof(int))) = tag;
  sq_setreleasehook(v, -1, recordRelease);
}

class Lifetime : public ::testing::Test {
 protected:
  void SetUp() override {
    g_released.clear();
    v = sq_open(64);
  }
  void TearDown() override {
    if (v) sq_close(v);
  }
  HSQUIRRELVM v = nullptr;
};

TEST_F(Lifetime, ReleaseHookRunsAtTheLastReference) {
  pushTaggedUserdata(v, 1);
  sq_newtable(v);
  sq_pushstring(v, "u", -1);
  sq_push(v, -3);
  sq_newslot(v, -3, SQFalse);  // table.u = userdata
  sq_remove(v, -2);            // drop the stack's own reference
  EXPECT_TRUE(g_released.empty());
  sq_pop(v, 1);  // the table held the last one
  EXPECT_EQ(g_released, std::vector<int>{1});
}

TEST_F(Lifetime, HookRunsAtCloseForWhatIsStillReferenced) {
  sq_pushroottable(v);
  sq_pushstring(v, "kept", -1);
  pushTaggedUserdata(v, 7);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);
  sq_close(v);
  v = nullptr;
  EXPECT_EQ(g_released, std::vector<int>{7});
}

TEST_F(Lifetime, CollectorFreesCyclesAndOnlyThem) {
  // a <-> b through their slots, with a userdata hanging off a
  sq_newtable(v);
  sq_newtable(v);
  sq_pushstring(v, "peer", -1);
  sq_push(v, -3);
  sq_newslot(v, -3, SQFalse);  // b.peer = a
  sq_pushstring(v, "peer", -1);
  sq_push(v, -2);
  sq_newslot(v, -4, SQFalse);  // a.peer = b
  sq_pushstring(v, "payload", -1);
  pushTaggedUserdata(v, 3);
  sq_newslot(v, -4, SQFalse);  // a.payload = userdata

  // a reachable cycle survives
  sq_pushroottable(v);
  sq_pushstring(v, "self", -1);
  sq_newtable(v);
  sq_pushstring(v, "me", -1);
  sq_push(v, -2);
  sq_newslot(v, -3, SQFalse);
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);

  sq_pop(v, 2);
  EXPECT_TRUE(g_released.empty());  // counting alone cannot free a cycle
  EXPECT_GE(sq_collectgarbage(v), 2);
  EXPECT_EQ(g_released, std::vector<int>{3});
  EXPECT_EQ(sq_collectgarbage(v), 0);

  sq_pushroottable(v);
  sq_pushstring(v, "self", -1);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
  EXPECT_EQ(sq_gettype(v, -1), OT_TABLE);
}

// A `_get` that pushes far past the stack's capacity before answering.
SQInteger growingGet(HSQUIRRELVM v) {
  sq_reservestack(v, 5000);
  for (int i = 0; i < 5000; ++i) sq_pushinteger(v, i);
  sq_pushinteger(v, 42);
  return 1;
}

TEST_F(Lifetime, MetamethodMayGrowTheStackUnderTheCaller) {
  sq_newtable(v);  // the object
  sq_newtable(v);  // its delegate
  sq_pushstring(v, "_get", -1);
  sq_newclosure(v, growingGet, 0);
  sq_newslot(v, -3, SQFalse);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
  for (int round = 0; round < 3; ++round) {
    sq_pushstring(v, "missing", -1);
    ASSERT_TRUE(SQ_SUCCEEDED(sq_get(v, -2)));
    SQInteger n = 0;
    sq_getinteger(v, -1, &n);
    EXPECT_EQ(n, 42);
    sq_pop(v, 1);
  }
  EXPECT_EQ(sq_gettop(v), 1);
}

TEST_F(Lifetime, ScriptsKeepRunningWhenAMetamethodGrowsTheStack) {
  // root.obj: a table whose delegate answers every missing key with 42
  sq_pushroottable(v);
  sq_pushstring(v, "obj", -1);
  sq_newtable(v);
  sq_newtable(v);
  sq_pushstring(v, "_get", -1);
  sq_newclosure(v, growingGet, 0);
  sq_newslot(v, -3, SQFalse);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_setdelegate(v, -2)));
  sq_newslot(v, -3, SQFalse);
  sq_pop(v, 1);

  const char* src =
      "var sum = 0\n"
      "for (var i = 0; i < 20; i++) { var a = [i, obj.missing, i]; sum += a[1] + obj.other + a[0] - a[2] }\n"
      "return sum\n";
  ASSERT_TRUE(SQ_SUCCEEDED(sq_compilebuffer(v, src, (SQInteger)strlen(src), "grow", SQTrue)));
  sq_pushroottable(v);
  ASSERT_TRUE(SQ_SUCCEEDED(sq_call(v, 1, SQTrue, SQTrue)));
  SQInteger sum = 0;
  sq_getinteger(v, -1, &sum);
  EXPECT_EQ(sum, 20 * 84);
  sq_pop(v, 2);
  EXPECT_EQ(sq_gettop(v), 0);
}

}  // namespace
