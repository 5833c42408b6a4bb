// Calls named by their handler member: the compiler checks the arguments, the
// wire carries the registered name, and receivers take them as before.
#include "NetFixture.h"

using namespace nettest;
using net::Target;
using testsupport::MultiClient;

namespace {

struct Unregistered : engine::Component {
  void Never(int) {}
};

}  // namespace

TEST(TypedCalls, AMemberCallGoesUnderItsRegisteredNameWithTheHandlersTypes) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id) != nullptr; }));
  NetProbe* mine = Probe(mc, 0, id);
  NetProbe* theirs = Probe(mc, 1, id);
  net::NetView* v = mine->view();
  mc.With(0, [&] {
    EXPECT_TRUE(v->rpc(&NetProbe::Note, Target::All, "typed"));
    // A double literal and an int go as the float and vector the handler takes.
    EXPECT_TRUE(v->rpc(&NetProbe::Typed, Target::Others, 4, 2.5, "s", engine::Vec3(7, 0, 0)));
    EXPECT_TRUE(v->rpc(&NetProbe::Colors, Target::Others, net::Rest<std::string>{"FF0000", "00FF00"}));
    EXPECT_TRUE(v->rpc(&NetProbe::Maybe, Target::Others, std::nullopt));
    EXPECT_TRUE(v->rpc(&NetProbe::Maybe, Target::Others, 9));
    EXPECT_TRUE(v->rpcTo(&NetProbe::Stats, 2, 3, 1));
    EXPECT_TRUE(v->rpcReplacing(&NetProbe::Stats, Target::OthersBuffered, 5, 6));
  });
  EXPECT_EQ(mine->calls, std::vector<std::string>{"Note(typed) from 1"}) << "a call to all still runs at once";
  mc.Step(3);
  EXPECT_EQ(theirs->calls, (std::vector<std::string>{"Note(typed) from 1", "Typed(4,2.5,s,7)", "Colors(FF0000,00FF00)",
                                                     "Maybe(none)", "Maybe(9)", "Stats(3,1)", "Stats(5,6)"}));
  EXPECT_FALSE(LogHas(mc.client(1), "dropped"));
}

TEST(TypedCalls, AMemberNeverRegisteredIsRefusedWithALoggedError) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(id) != nullptr; }));
  net::NetView* v = mc.net(0).findView(id);
  EXPECT_FALSE(mc.With(0, [&] { return v->rpc(&Unregistered::Never, Target::All, 1); }));
  EXPECT_TRUE(LogHas(mc.client(0), "a handler that was never registered"));
}
