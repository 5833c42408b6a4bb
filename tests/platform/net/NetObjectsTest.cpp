// Networked objects, remote calls, streams and ownership on the in-process hub.
#include "NetFixture.h"
#include "platform/net/NetTransformView.h"
#include "platform/net/ScenePool.h"

using namespace nettest;
using testsupport::MultiClient;
using net::Args;
using net::Target;

namespace {

// Asks for the probe and not just the view, so a test may use Probe(...)-> on each client once
// this is true.
bool Everyone(MultiClient& mc, int viewId) {
  for (int i = 0; i < mc.size(); ++i)
    if (!Probe(mc, i, viewId)) return false;
  return true;
}

}  // namespace

TEST(NetObjects, CreationGivesIdentityBeforeEnableOnEveryClient) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  engine::GameObject* go = Spawn(mc, 1, "Twin");
  ASSERT_NE(go, nullptr);
  int id = IdOf(go);
  // Clients are numbered from 0 and actors from 1, so client 1 is actor 2 and takes ids from the
  // second actor's range. If a range held 1000 ids, its first id would be 2001 and the child's
  // 2002.
  EXPECT_EQ(id, 2 * net::kIdsPerActor + 1);
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  for (int i = 0; i < 3; ++i) {
    NetProbe* p = Probe(mc, i, id);
    // The probe notes the id it sees when it is enabled; a copy enabled before it got its identity
    // would have noted something else.
    EXPECT_EQ(p->enabledWithId, id) << "client " << i;
    EXPECT_EQ(p->view()->owner(), 2);
    EXPECT_EQ(p->view()->creator(), 2);
    EXPECT_EQ(p->view()->isMine(), i == 1);
    // The child view got the next id on every client.
    EXPECT_NE(mc.net(i).findView(id + 1), nullptr);
  }
  // A template without a view is refused.
  EXPECT_EQ(Spawn(mc, 0, "NoView"), nullptr);
  EXPECT_TRUE(LogHas(mc.client(0), "needs a NetView"));
}

// Clients 0, 1 and 2 are actors 1, 2 and 3. The calls differ only in target, and each note names
// its target, so the lists below show who got what.
TEST(NetObjects, CallToAllRunsLocallyFirstEverythingElseInDispatch) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  NetProbe* p0 = Probe(mc, 0, id);
  NetProbe* p1 = Probe(mc, 1, id);
  NetProbe* p2 = Probe(mc, 2, id);

  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpc("Note", Target::All, Args("all")); }));
  EXPECT_EQ(p0->calls, std::vector<std::string>{"Note(all) from 1"}) << "ran before rpc() returned";
  EXPECT_TRUE(p1->calls.empty());
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpc("Note", Target::AllBuffered, Args("buf")); }));
  EXPECT_EQ(p0->calls.size(), 2u);
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpc("Note", Target::Others, Args("others")); }));
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpcTo("Note", 1, Args("self")); }));
  ASSERT_TRUE(mc.With(0, [&] { return p0->view()->rpcTo("Note", 3, Args("three")); }));
  // The three are "all", "buf" and "self". The call to Others must not run on its sender, and the
  // one to actor 3 is not for it.
  EXPECT_EQ(p0->calls.size(), 3u) << "a call to oneself runs at once too";
  mc.Step(2);
  // Still three after the steps: the service does not send a call to all back to the client that
  // has already run it.
  EXPECT_EQ(p0->calls, (std::vector<std::string>{"Note(all) from 1", "Note(buf) from 1", "Note(self) from 1"}));
  EXPECT_EQ(p1->calls, (std::vector<std::string>{"Note(all) from 1", "Note(buf) from 1", "Note(others) from 1"}));
  // Client 2 is actor 3, so it alone has the fourth note.
  EXPECT_EQ(p2->calls,
            (std::vector<std::string>{"Note(all) from 1", "Note(buf) from 1", "Note(others) from 1", "Note(three) from 1"}));
  // Not to someone who is not in the room.
  EXPECT_FALSE(mc.With(0, [&] { return p0->view()->rpcTo("Note", 9, Args("nobody")); }));
}

TEST(NetObjects, EveryClientSeesTheRoomsOrderAndACreationBeforeItsCalls) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  std::vector<std::vector<std::string>> seen(3);
  std::vector<net::EventHook> hooks;
  // The clients keep the address of each hook. Without the reserve a later push_back could move
  // the earlier hooks and leave those addresses dangling.
  hooks.reserve(3);
  for (int i = 0; i < 3; ++i) {
    hooks.push_back([&seen, i](uint8_t code, const net::Value& v, int sender) {
      // Written as sender, code and value: actor 1 raising code 7 with value 3 gives "1:7:3".
      seen[i].push_back(std::to_string(sender) + ":" + std::to_string(code) + ":" + std::to_string(v.asInt()));
    });
    mc.net(i).addEventHook(&hooks.back());
  }
  // Two senders interleave within frames; each sender's own order must hold too.
  for (int k = 0; k < 5; ++k) {
    // An event reaches its sender through the service too, unlike a call to all, which runs
    // locally first. That is why even the senders' lists can be compared in order.
    mc.With(0, [&] { return mc.net(0).raiseEvent(7, net::Value(k)); });
    mc.With(1, [&] { return mc.net(1).raiseEvent(8, net::Value(k)); });
    // Steps after k = 1 and k = 3 only, so two rounds share a frame and the last round goes out
    // with the steps of the wait below.
    if (k % 2) mc.Step();
  }
  // Two senders with five events each make ten.
  ASSERT_TRUE(mc.RunUntil([&] { return seen[2].size() == 10; }));
  // Client 2 may be the first to have all ten; the others get two more steps before the lists are
  // compared.
  mc.Step(2);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(seen[1], seen[2]);
  int last0 = -1, last1 = -1;
  for (auto& e : seen[0]) {
    // The last character is the whole value, as the values run from 0 to 4; a value of 10 or more
    // would break this. The first character is the sender in the same way, for actors below 10.
    int v = e.back() - '0';
    if (e[0] == '1') {
      EXPECT_GT(v, last0);
      last0 = v;
    }
    if (e[0] == '2') {
      EXPECT_GT(v, last1);
      last1 = v;
    }
  }
  for (auto& h : hooks) (void)h;
  // The hooks vector is destroyed before the MultiClient, and the clients go on stepping below, so
  // no client may keep an address into it.
  for (int i = 0; i < 3; ++i) mc.net(i).removeEventHook(&hooks[size_t(i)]);

  // Created and called in one frame: the creation arrives first everywhere.
  int id = 0;
  mc.With(2, [&] {
    engine::GameObject* go = mc.net(2).instantiate("Probe", engine::Vec3(0.0f), engine::QuatIdentity());
    id = IdOf(go);
    // Called before any step, so the creation and the call leave in the same frame and only their
    // order keeps the call from reaching a client without the view.
    go->GetComponent<net::NetView>()->rpc("Note", Target::Others, Args("hello"));
    return 0;
  });
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id) && Probe(mc, 0, id)->calls.size() == 1 && Probe(mc, 1, id)->calls.size() == 1; }));
  EXPECT_EQ(Probe(mc, 0, id)->calls[0], "Note(hello) from 3");
}

TEST(NetObjects, LateJoinerGetsTheBufferOnlyOnceItsSceneHasStarted) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // a belongs to actor 1 and b to actor 2, so the buffer holds creations and calls from two
  // senders.
  int a = IdOf(Spawn(mc, 0));
  int b = IdOf(Spawn(mc, 1));
  mc.With(0, [&] {
    auto* v = mc.net(0).findView(a);
    v->rpc("Note", Target::AllBuffered, Args("one"));
    // Someone who joins later counts as one of the others, so this is replayed just like the
    // AllBuffered calls.
    v->rpc("Note", Target::OthersBuffered, Args("two"));
    v->rpc("Note", Target::All, Args("live only"));
    v->rpc("Colors", Target::AllBuffered, Args("FF0000", "00FF00", "0000FF"));
    // An empty value is an argument as well and has to come through the buffer; the probe records
    // it as "none".
    v->rpc("Maybe", Target::AllBuffered, Args(net::Value()));
    // Each Stats call takes the place of the one before, so (1,1) and (2,2) go and only (3,3) is
    // replayed.
    for (int k = 1; k <= 3; ++k) v->rpc("Stats", Target::AllBuffered, Args(k, k), -1, net::Buffering::ReplaceLatest);
    v->rpc("Note", Target::AllBuffered, Args("three"));
    return 0;
  });
  mc.With(1, [&] { return mc.net(1).findView(b)->rpc("Note", Target::AllBuffered, Args("from b")); });
  // The service has to have taken all the calls before the third client joins, or some would reach
  // it live and not from the buffer.
  mc.Step(3);

  int c = mc.AddClient();
  Hooks hooks(mc.net(c));
  // Set before the client connects, so the level load starts in the join callback itself and the
  // client is already loading when the buffer would be played.
  hooks.joined = [&] { mc.net(c).loadLevel("Arena"); };
  ASSERT_TRUE(mc.Connect(c));
  // Waiting on inRoom() alone stops the run right after the join, while the level is still
  // loading; that moment is what the next checks look at.
  ASSERT_TRUE(mc.net(c).joinRoom("r"));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(c).inRoom(); }));
  // Joined, but the level has not started: nothing of the buffer is here yet.
  EXPECT_TRUE(mc.net(c).levelLoading());
  EXPECT_EQ(Probe(mc, c, a), nullptr);
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, a) && Probe(mc, c, b); }));
  EXPECT_EQ(mc.scene(c).name(), "Arena");
  EXPECT_FALSE(mc.net(c).levelLoading());
  // The replay keeps the order of sending within a view. "live only" is missing because it was not
  // buffered.
  EXPECT_EQ(Probe(mc, c, a)->calls, (std::vector<std::string>{"Note(one) from 1", "Note(two) from 1",
                                                               "Colors(FF0000,00FF00,0000FF)", "Maybe(none)",
                                                               "Stats(3,3)", "Note(three) from 1"}));
  EXPECT_EQ(Probe(mc, c, b)->calls, std::vector<std::string>{"Note(from b) from 2"});
  // 2 creations and 7 calls are kept: the two replaced stats calls are gone.
  EXPECT_EQ(mc.hub().server().bufferedCount(kAppKey, "r"), 9);
}

TEST(NetObjects, ReplaceLatestKeepsOnlyTheNewestPerViewAndMethod) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int a = IdOf(Spawn(mc, 0)), b = IdOf(Spawn(mc, 0));
  mc.With(0, [&] {
    // Calls on the two views alternate, so a replacement that went by method alone would let the
    // calls on one view push out those on the other.
    for (int k = 0; k < 50; ++k) {
      mc.net(0).findView(a)->rpc("Stats", Target::OthersBuffered, Args(k, 0), -1, net::Buffering::ReplaceLatest);
      mc.net(0).findView(b)->rpc("Stats", Target::OthersBuffered, Args(0, k), -1, net::Buffering::ReplaceLatest);
    }
    return 0;
  });
  mc.Step(3);
  // A hundred calls shrink to one per view; with the two creations that makes four entries.
  EXPECT_EQ(mc.hub().server().bufferedCount(kAppKey, "r"), 4);
  int c = mc.AddClient();
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, a) && Probe(mc, c, b); }));
  EXPECT_EQ(Probe(mc, c, a)->calls, std::vector<std::string>{"Stats(49,0)"});
  // The last round had k = 49, and each view keeps its own arguments from it.
  EXPECT_EQ(Probe(mc, c, b)->calls, std::vector<std::string>{"Stats(0,49)"});
}

TEST(NetObjects, DestroyRemovesTheObjectEverywhereAndFromTheBuffer) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  engine::GameObject* go = Spawn(mc, 0);
  int id = IdOf(go);
  mc.With(0, [&] { return mc.net(0).findView(id)->rpc("Note", Target::AllBuffered, Args("x")); });
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  // Only the owner may destroy it.
  EXPECT_FALSE(mc.With(1, [&] { return mc.net(1).destroy(&mc.net(1).findView(id)->gameObject()); }));
  EXPECT_TRUE(LogHas(mc.client(1), "only the owner may destroy"));
  EXPECT_TRUE(mc.With(0, [&] { return mc.net(0).destroy(go); }));
  // No step has run since destroy(): the owner's own copy is gone from the lookup at once, the
  // others' when the message arrives.
  EXPECT_EQ(mc.net(0).findView(id), nullptr);
  ASSERT_TRUE(mc.RunUntil([&] { return !Probe(mc, 1, id); }));
  // Zero means that the buffered call went with its object. Left behind, it would be replayed to a
  // late joiner that has no such view.
  EXPECT_EQ(mc.hub().server().bufferedCount(kAppKey, "r"), 0);
  // Ids are never given twice in a room.
  int next = IdOf(Spawn(mc, 0));
  EXPECT_GT(next, id);
  int c = mc.AddClient();
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, next) != nullptr; }));
  // next was created after id, so once next has come out of the buffer, anything kept for id would
  // have come as well.
  EXPECT_EQ(Probe(mc, c, id), nullptr);
}

TEST(NetObjects, OwnershipMovesOnlyAtTheOwnersWordAndOnlyToAPlayerInTheRoom) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 0));
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  // Registered only after the creation, so the logs hold just what the attempts below cause.
  Hooks h0(mc.net(0)), h1(mc.net(1)), h2(mc.net(2));

  // A player who does not own it cannot give it away.
  EXPECT_FALSE(mc.With(2, [&] { return mc.net(2).transferOwnership(*mc.net(2).findView(id), 3); }));
  // The callback is looked for only after these steps, so the test does not ask that it run inside
  // the call.
  mc.Step(2);
  EXPECT_TRUE(h2.has("transfer failed " + std::to_string(id)));
  // Nor can the owner give it to someone outside the room.
  EXPECT_FALSE(mc.With(0, [&] { return mc.net(0).transferOwnership(*mc.net(0).findView(id), 17); }));

  // Actor 2 is client 1. The result says that the request was sent, not that the view has changed
  // hands.
  ASSERT_TRUE(mc.With(0, [&] { return mc.net(0).transferOwnership(*mc.net(0).findView(id), 2); }));
  // The old owner keeps it until the service's word arrives.
  EXPECT_TRUE(mc.net(0).findView(id)->isMine());
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(2).findView(id)->owner() == 2 && mc.net(0).findView(id)->owner() == 2; }));
  // All three clients have to hear of the move with the same previous owner, the old and the new
  // owner included.
  for (auto* h : {&h0, &h1, &h2}) EXPECT_TRUE(h->has("owner " + std::to_string(id) + " 1->2"));
  EXPECT_TRUE(mc.net(1).findView(id)->isMine());
  EXPECT_FALSE(mc.net(0).findView(id)->isMine());

  // Now the new owner's stream counts and the old owner's is refused.
  Probe(mc, 1, id)->writeValue = 42;
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 2, id)->streamValue == 42; }));
  // Client 0 created the object but now reads its stream like any other receiver.
  EXPECT_EQ(Probe(mc, 0, id)->streamValue, 42);
  // Destroy is the new owner's now.
  EXPECT_FALSE(mc.With(0, [&] { return mc.net(0).destroy(&mc.net(0).findView(id)->gameObject()); }));

  // A late joiner learns the current owner.
  int c = mc.AddClient();
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, id) != nullptr; }));
  EXPECT_EQ(mc.net(c).findView(id)->owner(), 2);
  // The creator stays actor 1 after the hand-over, so a late joiner gets both facts: who made the
  // object and who owns it now.
  EXPECT_EQ(mc.net(c).findView(id)->creator(), 1);
}

TEST(NetObjects, ReceiversDropCallsThatBreakTheirSenderRuleOrShape) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  int id = IdOf(Spawn(mc, 1));  // owned by actor 2; actor 1 is master
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  auto call = [&](int who, const std::string& m, std::vector<net::Value> args) {
    // Target::All makes the sender run its own handler check too, so a forbidden call has to be
    // dropped on the client that made it as well as on the receivers.
    return mc.With(who, [&] { return mc.net(who).findView(id)->rpc(m, Target::All, std::move(args)); });
  };
  call(2, "OwnerOnly", Args(1));  // not the owner: dropped everywhere, also on the sender
  call(1, "OwnerOnly", Args(2));  // the owner
  call(1, "NotOwner", {});        // the owner may not
  call(2, "NotOwner", {});        // anyone else may
  call(2, "MasterOnly", {});      // not the master
  call(0, "MasterOnly", {});      // the master
  call(0, "Typed", Args(1, 2.5f, "s", engine::Vec3(3, 0, 0)));
  // Argument types have to match exactly: 2.5 is a double and is not narrowed to the float the
  // handler takes.
  call(0, "Typed", Args(1, 2.5, "s", engine::Vec3(3, 0, 0)));  // a double where a float belongs
  call(0, "Typed", Args(1, 2.5f, "s"));                        // one short
  call(0, "Unknown", {});
  call(0, "Maybe", Args(7));
  mc.Step(3);
  // Five of the eleven calls survive. Three break their sender rule, two have the wrong type or
  // number of arguments, and one names no handler.
  std::vector<std::string> expected = {"OwnerOnly(2) from 2", "NotOwner from 3", "MasterOnly from 1", "Typed(1,2.5,s,3)",
                                       "Maybe(7)"};
  // Calls to all run first on their senders, so only the set is the same everywhere.
  std::sort(expected.begin(), expected.end());
  for (int i = 0; i < 3; ++i) {
    // A copy is sorted, so the probe's own record keeps its order.
    auto got = Probe(mc, i, id)->calls;
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, expected) << "client " << i;
  }
  // Each line is looked for on a client that did not make the call, so the receivers are shown to
  // check for themselves and not to rely on the sender.
  EXPECT_TRUE(LogHas(mc.client(0), "call 'OwnerOnly' on view " + std::to_string(id) + " from actor 3 dropped: only the view's owner may send it"));
  EXPECT_TRUE(LogHas(mc.client(1), "only the master client may send it"));
  EXPECT_TRUE(LogHas(mc.client(2), "argument 1 is double, expected float"));
  EXPECT_TRUE(LogHas(mc.client(2), "3 arguments, expected 4"));
  EXPECT_TRUE(LogHas(mc.client(1), "call 'Unknown' on view " + std::to_string(id) + " from actor 1 dropped: no such handler"));
}

TEST(NetObjects, StreamsGoFromTheOwnerAtTheSerialisationRateAndTheLatestWins) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // Set on the owner's client, as the owner is the one that sends.
  mc.net(0).setSerializationRate(5);
  engine::GameObject* go = Spawn(mc, 0, "Probe", engine::Vec3(1, 0, 0));
  int id = IdOf(go);
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  NetProbe* owner = Probe(mc, 0, id);
  NetProbe* remote = Probe(mc, 1, id);
  owner->writeValue = 3;
  ASSERT_TRUE(mc.RunUntil([&] { return remote->streamValue == 3; }));
  // Counted from here, so reads made while waiting for the first value are left out.
  int reads = remote->streamReads;
  mc.RunFor(2.0f);
  // Five a second.
  EXPECT_NEAR(remote->streamReads - reads, 10, 1);
  // The probe's vector follows writeValue and not the object's position, which is still (1, 0, 0).
  EXPECT_EQ(remote->streamVec, engine::Vec3(3, 0, 0));
  EXPECT_EQ(owner->streamReads, 0) << "the owner never reads its own stream";

  // The transform follows the owner on the remote copy.
  go->transform().SetPosition(engine::Vec3(3, 0, 4));
  engine::GameObject& copy = mc.net(1).findView(id)->gameObject();
  // Polled with a small tolerance, since the copy may take several frames to reach the new
  // position.
  ASSERT_TRUE(mc.RunUntil([&] { return engine::Distance(copy.transform().position(), engine::Vec3(3, 0, 4)) < 1e-3f; }));
  // Switched off, it neither sends nor applies.
  copy.GetComponent<net::NetTransformView>()->SetEnabled(false);
  go->transform().SetPosition(engine::Vec3(-2, 0, 0));
  mc.RunFor(1.0f);
  EXPECT_LT(engine::Distance(copy.transform().position(), engine::Vec3(3, 0, 4)), 1e-3f);
}

TEST(NetObjects, ShortOrWrongStreamItemsLeaveTheLastValues) {
  std::vector<net::Value> items = {net::Value(int32_t(4)), net::Value(true)};
  net::StreamReader r(items);
  int32_t i = 0;
  engine::Vec3 v(9.0f);
  float f = 1.5f;
  EXPECT_TRUE(r.Read(i));
  EXPECT_FALSE(r.Read(v));  // a bool where a vector belongs
  // The bool is the last item and the read before it has failed; f must keep its 1.5 all the same.
  EXPECT_FALSE(r.Read(f));  // and everything after fails too
  EXPECT_EQ(i, 4);
  EXPECT_EQ(v, engine::Vec3(9.0f));
  EXPECT_EQ(f, 1.5f);
  net::StreamWriter w;
  w.Write(std::nanf(""));
  w.Write(engine::Vec3(INFINITY, 0, 0));
  // A non-finite value is written as an empty item and not left out, so the items behind it keep
  // their places for a reader that goes by order.
  EXPECT_TRUE(w.items()[0].isNull());
  EXPECT_TRUE(w.items()[1].isNull());
}

TEST(NetObjects, SceneViewsBelongToTheMasterUntilHandedOver) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // Both clients load the scene themselves; the view's fixed id, not a creation message, ties the
  // two copies together.
  for (int i = 0; i < 2; ++i) mc.With(i, [&] { return mc.net(i).loadLevel("Arena"); });
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, 0, 5) && Probe(mc, 1, 5); }));
  EXPECT_TRUE(mc.net(0).findView(5)->isMine());
  EXPECT_FALSE(mc.net(1).findView(5)->isMine());
  // The view has no player as owner yet, so the master, actor 1, controls it and isMine() is true
  // on client 0 alone.
  EXPECT_EQ(mc.net(1).findView(5)->controller(), 1);
  // Actor 2 does not control the view yet, so this call is dropped even on its own client; the
  // same method from the master, in the next line, is accepted.
  mc.With(1, [&] { return mc.net(1).findView(5)->rpc("OwnerOnly", Target::AllBuffered, Args(1)); });
  mc.With(0, [&] { return mc.net(0).findView(5)->rpc("OwnerOnly", Target::AllBuffered, Args(2)); });
  ASSERT_TRUE(mc.With(0, [&] { return mc.net(0).transferOwnership(*mc.net(0).findView(5), 2); }));
  ASSERT_TRUE(mc.RunUntil([&] { return mc.net(1).findView(5)->isMine(); }));
  // The call of the first controller stays in the record after the hand-over, and the one refused
  // earlier is not made good by it.
  EXPECT_EQ(Probe(mc, 1, 5)->calls, std::vector<std::string>{"OwnerOnly(2) from 1"});
  // A late joiner loads the level, then learns the handover.
  int c = mc.AddClient();
  Hooks hooks(mc.net(c));
  // The joiner needs the scene before the hand-over can mean anything to it, as view 5 comes from
  // the level and not from the buffer.
  hooks.joined = [&] { mc.net(c).loadLevel("Arena"); };
  ASSERT_TRUE(mc.Connect(c));
  ASSERT_TRUE(mc.JoinRoom(c, "r"));
  ASSERT_TRUE(mc.RunUntil([&] { return Probe(mc, c, 5) && mc.net(c).findView(5)->owner() == 2; }));
}

TEST(NetObjects, PlayerAndRoomWideDestroysAreForTheRightPlayers) {
  MultiClient mc(3, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // One object for each actor, so it can be seen whose are removed and whose stay.
  int a = IdOf(Spawn(mc, 0)), b = IdOf(Spawn(mc, 1)), c = IdOf(Spawn(mc, 2));
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, a) && Everyone(mc, b) && Everyone(mc, c); }));
  // Client 1 is actor 2, neither the master nor the player whose objects are to go, so both of its
  // requests are refused.
  EXPECT_FALSE(mc.With(1, [&] { return mc.net(1).destroyPlayerObjects(3); }));
  EXPECT_FALSE(mc.With(1, [&] { return mc.net(1).destroyAllInRoom(); }));
  EXPECT_TRUE(mc.With(0, [&] { return mc.net(0).destroyPlayerObjects(3); }));
  ASSERT_TRUE(mc.RunUntil([&] { return !Probe(mc, 1, c) && !Probe(mc, 2, c); }));
  // Removing actor 3's objects must leave those of the others on all clients.
  EXPECT_TRUE(Everyone(mc, b));
  EXPECT_TRUE(mc.With(0, [&] { return mc.net(0).destroyAllInRoom(); }));
  // Each object is looked for on a client that does not own it, so the removal must have
  // travelled.
  ASSERT_TRUE(mc.RunUntil([&] { return !Probe(mc, 1, a) && !Probe(mc, 2, b); }));
  // The room-wide destroy clears the buffer too; otherwise a late joiner would bring the objects
  // back.
  EXPECT_EQ(mc.hub().server().bufferedCount(kAppKey, "r"), 0);
}

namespace {

// Builds and destroys in the given scene as asked and counts the requests, so a creation or
// destroy that went round the pool would be missing from the counts.
struct CountingPool : net::IObjectPool {
  engine::Scene* scene;
  int created = 0, destroyed = 0;
  explicit CountingPool(engine::Scene& s) : scene(&s) {}
  engine::GameObject* create(const std::string& name, const engine::Vec3& p, const engine::Quat& r) override {
    ++created;
    // The object is handed back inactive, which lets the client set its view ids before the
    // components are enabled.
    return net::BuildInactive(*scene, name, p, r);
  }
  void destroy(engine::GameObject* go) override {
    ++destroyed;
    scene->Destroy(go);
  }
};

}  // namespace

TEST(NetObjects, CreationsAndDestroysGoThroughTheInstalledPool) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  auto pool = std::make_shared<CountingPool>(mc.scene(1));
  // Only the receiving client gets the pool, so the counts stand for the creation and the destroy
  // that came over the network, not for those of the sender.
  mc.net(1).setPool(pool);
  engine::GameObject* go = Spawn(mc, 0);
  int id = IdOf(go);
  ASSERT_TRUE(mc.RunUntil([&] { return Everyone(mc, id); }));
  EXPECT_EQ(pool->created, 1);
  mc.With(0, [&] { return mc.net(0).destroy(go); });
  ASSERT_TRUE(mc.RunUntil([&] { return pool->destroyed == 1; }));
  // Taken out while the scene it points to still exists, so that clearing up the client does not
  // go through it.
  mc.net(1).setPool(nullptr);
}

TEST(NetObjects, ATemplateNameFromAnotherClientIsOnlyEverATemplate) {
  MultiClient mc(2, Options());
  ASSERT_TRUE(mc.StartRoom("r"));
  // A hostile peer speaks the protocol directly.
  std::string err;
  // Goes to the hub without a net::Client, so none of the checks a client makes before sending
  // apply and the receivers have to refuse by themselves.
  auto raw = net::Hub::Connect(mc.hub().name(), err);
  ASSERT_TRUE(raw);
  auto send = [&](const net::proto::Message& m) { raw->Send(net::proto::Encode(m), true); };
  mc.Step();
  // Name and version match kAppKey; otherwise the room "r" joined next would not be the one the
  // two clients are in.
  send(net::proto::Hello{net::proto::kProtocolVersion, "citygame", "1.0", "raw", ""});
  send(net::proto::JoinRoom{"r", {}});
  mc.Step(2);
  // The third to enter the room, after actors 1 and 2. The service numbers the raw connection
  // itself, so this has to agree with the order of joining.
  const int actor = 3;
  for (const char* name : {"../templates/Probe", "/etc/passwd", "Probe/../Probe", "Nope"}) {
    static int serial = 0;
    // The serial gives each attempt a new id from the sender's own range, so the service has no
    // reason to refuse the id and the name is what the receivers judge.
    send(net::proto::Instantiate{name, engine::Vec3(0.0f), engine::QuatIdentity(), 0, {}, {actor * net::kIdsPerActor + ++serial}});
  }
  // Ids from someone else's range are refused by the service itself.
  send(net::proto::Instantiate{"Probe", engine::Vec3(0.0f), engine::QuatIdentity(), 0, {}, {1 * net::kIdsPerActor + 500}});
  mc.Step(3);
  for (int i = 0; i < 2; ++i) {
    EXPECT_TRUE(LogHas(mc.client(i), "cannot create '../templates/Probe' for actor 3"));
    EXPECT_TRUE(LogHas(mc.client(i), "cannot create '/etc/passwd' for actor 3"));
    // The template name is a good one this time, so it is the id from actor 1's range that keeps
    // the object from being created.
    EXPECT_EQ(mc.net(i).findView(1 * net::kIdsPerActor + 500), nullptr);
  }
  EXPECT_TRUE(mc.hub().log().Contains("is not the sender's"));
  // Garbage does not hurt anyone.
  raw->Send(net::Bytes{0xFF, 0x00, 0x13}, true);
  // A message without any bytes has to be borne as well as one that cannot be read.
  raw->Send(net::Bytes{}, true);
  mc.Step(3);
  EXPECT_TRUE(mc.hub().log().Contains("malformed"));
  // The raw connection's messages must not cost the other players their room.
  EXPECT_TRUE(mc.net(0).inRoom());
  raw->Close();
}
