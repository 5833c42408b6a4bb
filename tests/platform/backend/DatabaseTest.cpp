/*
 * Exercises the database client of one phone against the fixture's server. A request hands back a
 * task at once, ExpectOk or ErrorCode brings it to its end, and the test then reads the snapshot
 * or the error code. SetUp registers one account and P() roots paths at that account's node, so
 * writes are permitted unless a test steps outside it on purpose. The transaction tests also write
 * straight to the server from inside the callback, which is how they create a conflict. The last
 * fixture attaches its session by hand, because the order of frame hooks is what it checks.
 */
#include "BackendFixture.h"

namespace {

using backendtest::BackendTest;
using engine::Json;

class DatabaseTest : public BackendTest {
 protected:
  void SetUp() override {
    BackendTest::SetUp();
    phone = &AddPhone();
    uid = Register(*phone, "rider@example.com").uid;
    // A fatal failure here keeps the test body from running; with an empty uid, P() would build
    // paths with an empty segment.
    ASSERT_FALSE(uid.empty());
  }
  backend::Database& db() { return S(*phone).database(); }
  // Valid only after SetUp has filled uid: P({"a", "b"}) gives users/<uid>/a/b, and P({}) the
  // account's whole node.
  backend::Path P(std::initializer_list<std::string> rest) {
    backend::Path p{"users", uid};
    p.insert(p.end(), rest);
    return p;
  }
  // Null until SetUp runs; db() dereferences it without a check.
  engine::Client* phone = nullptr;
  std::string uid;
};

TEST_F(DatabaseTest, CompletesOnALaterFrame) {
  auto t = db().set(P({"Test"}), "test");
  EXPECT_FALSE(t.done());
  // The answer is delivered inside Step, not by set() itself, and one frame is enough for it.
  phone->Step(1.0f / 60);
  EXPECT_TRUE(t.done());
  EXPECT_FALSE(t.failed());
  auto g = db().get(P({"Test"}));
  EXPECT_FALSE(g.done());
  // The read is still pending at this point, so it has to be completed before result() is used.
  ExpectOk(g);
  EXPECT_TRUE(g.result().exists());
  EXPECT_EQ(g.result().text(), "test");
  EXPECT_EQ(g.result().key(), "Test");
}

TEST_F(DatabaseTest, SnapshotsFollowTheTreeRules) {
  ExpectOk(db().setRawJson(P({"PlayerData"}),
                           R"({"kills":5,"ok":true,"claimedRewards":["a","b"],"graffiti":[{"isPurchased":true},{"isPurchased":false}],"empty":[],"gone":null})"));
  auto g = db().get(P({"PlayerData"}));
  ExpectOk(g);
  auto& s = g.result();
  EXPECT_EQ(s.child("kills").text(), "5");
  EXPECT_EQ(s.child("ok").text(), "true");
  // An empty list and a null are not stored, so both members look as if they had never been
  // written.
  EXPECT_FALSE(s.hasChild("empty"));
  EXPECT_FALSE(s.hasChild("gone"));
  EXPECT_EQ(s.child("claimedRewards").value(), Json::parse(R"(["a","b"])"));
  // List elements are children whose keys are their positions as text.
  auto rows = s.child("graffiti").children();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key(), "0");
  EXPECT_EQ(rows[1].child("isPurchased").text(), "false");
  // Asking for an absent child still yields a usable snapshot: it does not exist and its text is
  // empty.
  EXPECT_FALSE(s.child("nothing").exists());
  EXPECT_EQ(s.child("nothing").text(), "");
}

TEST_F(DatabaseTest, ElevenEntriesComeBackInIndexOrder) {
  Json list = Json::array();
  // Eleven is the shortest list where text order and number order differ: as text, "10" would come
  // between "1" and "2".
  for (int i = 0; i < 11; ++i) list.push_back(i * 10);
  ExpectOk(db().set(P({"list"}), list));
  auto g = db().get(P({"list"}));
  ExpectOk(g);
  std::vector<std::string> keys;
  for (auto& c : g.result().children()) keys.push_back(c.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  EXPECT_EQ(g.result().value(), list);
}

TEST_F(DatabaseTest, SetRawJsonReplacesTheWholeNode) {
  ExpectOk(db().setRawJson(P({"WeaponData"}), R"({"a":1,"b":{"c":2}})"));
  // The node is now {"a":1,"b":{"c":2,"d":3}}; if the next write merged instead of replacing, "b"
  // would survive it.
  ExpectOk(db().set(P({"WeaponData", "b", "d"}), 3));
  ExpectOk(db().setRawJson(P({"WeaponData"}), R"({"a":9})"));
  auto g = db().get(P({"WeaponData"}));
  ExpectOk(g);
  EXPECT_EQ(g.result().value(), Json::parse(R"({"a":9})"));
  EXPECT_EQ(ErrorCode(db().setRawJson(P({"WeaponData"}), "{not json")), backend::InvalidData);
}

TEST_F(DatabaseTest, SettingNullOrRemovingLeavesNoChild) {
  ExpectOk(db().set(P({"a", "b"}), 1));
  // Writing null deletes "b". It was the only child of "a", so "a" disappears with it.
  ExpectOk(db().set(P({"a", "b"}), Json(nullptr)));
  auto g = db().get(P({"a"}));
  ExpectOk(g);
  EXPECT_FALSE(g.result().exists());
  ExpectOk(db().set(P({"x"}), 1));
  ExpectOk(db().remove(P({"x"})));
  auto g2 = db().get(P({"x"}));
  ExpectOk(g2);
  EXPECT_FALSE(g2.result().exists());
}

TEST_F(DatabaseTest, UpdateAppliesAllChildrenOrNone) {
  ExpectOk(db().setRawJson(P({"PlayerData"}), R"({"kills":1,"deaths":2,"currentXP":3})"));
  // Child paths are relative to the first argument, and currentXP, which is not named, keeps its
  // 3.
  ExpectOk(db().update(P({"PlayerData"}), {{{"kills"}, 10}, {{"deaths"}, 20}}));
  auto g = db().get(P({"PlayerData"}));
  ExpectOk(g);
  EXPECT_EQ(g.result().value(), Json::parse(R"({"currentXP":3,"deaths":20,"kills":10})"));

  // One child another user's: nothing of the update is written.
  auto refused = db().update({}, {{{"users", uid, "PlayerData", "kills"}, 99}, {{"users", "someoneElse", "x"}, 1}});
  EXPECT_EQ(ErrorCode(refused), backend::PermissionDenied);
  // One child with a bad path: nothing is written either.
  EXPECT_EQ(ErrorCode(db().update(P({"PlayerData"}), {{{"kills"}, 99}, {{"a/b"}, 1}})), backend::InvalidPath);
  // Both refused updates carried a permitted write of 99 to kills, so the 10 from the first update
  // shows that neither was applied in part.
  auto after = db().get(P({"PlayerData", "kills"}));
  ExpectOk(after);
  EXPECT_EQ(after.result().text(), "10");
}

// Two paths overlap when they are equal or one is a leading part of the other, compared by whole
// segments: {"a"} covers {"a", "c"} but not {"ab"}.
TEST_F(DatabaseTest, UpdatePathsMayNotOverlapInAnyOrder) {
  using Children = std::vector<std::pair<backend::Path, Json>>;
  struct Case {
    const char* what;
    Children children;
    bool overlaps;
  };
  // In several rows an unrelated entry stands between the two overlapping ones, so comparing only
  // neighbours in the given order would miss them.
  const Case cases[] = {
      {"parent first", {{{"a"}, 1}, {{"a", "b"}, 2}}, true},
      {"child first", {{{"a", "b"}, 2}, {{"z"}, 0}, {{"a"}, 1}}, true},
      {"the same path twice", {{{"x", "y"}, 1}, {{"q"}, 0}, {{"x", "y"}, 2}}, true},
      {"deep under another", {{{"m", "n", "o", "p"}, 1}, {{"m", "c"}, 1}, {{"m", "n"}, 2}}, true},
      {"a name that starts like another", {{{"ab"}, 1}, {{"a"}, 2}, {{"a", "c"}, 3}}, true},
      {"siblings", {{{"ab"}, 1}, {{"a"}, 2}, {{"b", "a"}, 3}}, false},
  };
  for (const auto& c : cases) {
    int code = ErrorCode(db().update(P({"Tree"}), c.children));
    // ErrorCode gives 0 for a request that succeeded.
    EXPECT_EQ(code, c.overlaps ? backend::InvalidData : 0) << c.what;
  }
}

TEST_F(DatabaseTest, AnUpdateCarriesABoundedNumberOfChildren) {
  // Builds the distinct names c0, c1 and so on, which never overlap, so the count alone can get
  // the update refused.
  auto children = [](size_t n) {
    std::vector<std::pair<backend::Path, Json>> c;
    for (size_t i = 0; i < n; ++i) c.push_back({{"c" + std::to_string(i)}, 1});
    return c;
  };
  const size_t cap = server->config().maxUpdateChildren;
  // The cap is inclusive: exactly that many children pass, and one more is TooLarge.
  ExpectOk(db().update(P({"Many"}), children(cap)));
  EXPECT_EQ(ErrorCode(db().update(P({"Many"}), children(cap + 1))), backend::TooLarge);
  EXPECT_EQ(ErrorCode(db().update(P({"Many"}), children(30000))), backend::TooLarge);
}

TEST_F(DatabaseTest, UpdateAcrossDocumentsIsAtomicToo) {
  // A verified user writes its own node and its name index in one update.
  auto& other = AddPhone();
  auto u = RegisterVerified(other, "named@example.com", "Named");
  auto t = S(other).database().update(
      {}, {{{"users", u.uid, "username"}, "Named"}, {{"usernames", "Named"}, true}, {{"emails", "x@y,z"}, true}});
  // The emails entry is not this user's address. The other two entries are accepted on their own
  // further down, so it alone sinks the whole update.
  EXPECT_EQ(ErrorCode(t), backend::PermissionDenied);
  auto g = S(other).database().get({"usernames", "Named"});
  ExpectOk(g);
  EXPECT_FALSE(g.result().exists());
  ExpectOk(S(other).database().update({}, {{{"users", u.uid, "username"}, "Named"}, {{"usernames", "Named"}, true}}));
  auto g2 = S(other).database().get({"usernames", "Named"});
  ExpectOk(g2);
  EXPECT_EQ(g2.result().text(), "true");
}

TEST_F(DatabaseTest, PathsFromOutsideTextAreRefusedClearly) {
  // The last candidate has 800 characters; PathTest in TreeTest.cpp puts the limit for a segment
  // at 768.
  for (std::string bad : {std::string("a/b"), std::string(""), std::string("line\nbreak"), std::string(800, 'n')}) {
    auto t = db().get({"usernames", bad});
    ASSERT_TRUE(Await(t));
    ASSERT_TRUE(t.failed());
    EXPECT_EQ(t.error().code, backend::InvalidPath);
    EXPECT_NE(t.error().message.find("Invalid path"), std::string::npos);
    EXPECT_EQ(ErrorCode(db().set({"users", uid, bad}, 1)), backend::InvalidPath);
  }
}

TEST_F(DatabaseTest, TransactionCommitsAndAnAbortIsAResult) {
  // Makes a callback that appends id once. The id is captured by value because the callback
  // outlives this call, and a missing or non-list node counts as an empty list.
  auto add = [](const std::string& id) {
    return [id](const Json& current) {
      Json list = current.is_array() ? current : Json::array();
      for (auto& e : list)
        if (e == id) return backend::TxStep::Abort();
      list.push_back(id);
      return backend::TxStep::Commit(list);
    };
  };
  auto first = db().transaction(P({"PlayerData", "claimedRewards"}), add("level_2"));
  ExpectOk(first);
  EXPECT_TRUE(first.result().committed);
  EXPECT_EQ(first.result().snapshot.value(), Json::parse(R"(["level_2"])"));
  auto again = db().transaction(P({"PlayerData", "claimedRewards"}), add("level_2"));
  ExpectOk(again);
  // An abort is no error: the task succeeds with committed false, and its snapshot shows the list
  // as it stands.
  EXPECT_FALSE(again.result().committed);
  EXPECT_EQ(again.result().snapshot.value(), Json::parse(R"(["level_2"])"));
}

TEST_F(DatabaseTest, TransactionRunsAgainOnNewerData) {
  ExpectOk(db().set(P({"counter"}), 1));
  std::vector<Json> seen;
  // The first run is overtaken by a write that lands before its commit.
  auto t = db().transaction(P({"counter"}), [&](const Json& current) {
    seen.push_back(current);
    if (seen.size() == 1) {
      // Going to the server directly skips the phone's frame queue, so this write lands between
      // the callback's read and its commit.
      auto sneaky = S(*phone).serverPtr()->Set(S(*phone).auth().sessionToken(), P({"counter"}), 5);
      EXPECT_TRUE(sneaky.ok());
    }
    return backend::TxStep::Commit(current.get<int>() + 1);
  });
  ExpectOk(t);
  // The first run saw 1 and offered 2, but the node already held 5; the second run saw 5 and
  // committed 6.
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0], 1);
  EXPECT_EQ(seen[1], 5);
  EXPECT_TRUE(t.result().committed);
  auto g = db().get(P({"counter"}));
  ExpectOk(g);
  EXPECT_EQ(g.result().text(), "6");
}

TEST_F(DatabaseTest, TransactionGivesUpWhenTheNodeKeepsChanging) {
  ExpectOk(db().set(P({"counter"}), 0));
  int runs = 0;
  auto t = db().transaction(P({"counter"}), [&](const Json& current) {
    ++runs;
    // Each run stores a new value (101, 102, ...), so the data a commit was based on is out of
    // date every time.
    auto w = S(*phone).serverPtr()->Set(S(*phone).auth().sessionToken(), P({"counter"}), 100 + runs);
    EXPECT_TRUE(w.ok());
    return backend::TxStep::Commit(-1);
  });
  EXPECT_EQ(ErrorCode(t), backend::TransactionRetries);
  // The limit counts the first run as well as the repeats.
  EXPECT_EQ(runs, backend::Database::kMaxTransactionRuns);
}

TEST_F(DatabaseTest, ReferencesBuildCheckedPaths) {
  auto root = db().root();
  auto ref = root.child("users").child(uid).child("PlayerData").child("kills");
  EXPECT_EQ(ref.key(), "kills");
  ExpectOk(ref.set(7));
  auto g = root.child({"users", uid, "PlayerData"}).get();
  ExpectOk(g);
  EXPECT_EQ(g.result().child("kills").text(), "7");
  // A default-constructed reference belongs to no database, and its request has failed as soon as
  // it is returned, with no Step needed.
  backend::DatabaseReference none;
  auto t = none.get();
  EXPECT_TRUE(t.failed());
  EXPECT_EQ(t.error().code, backend::Unavailable);
}

TEST_F(DatabaseTest, WritesAreCappedInSize) {
  // Two MiB of text in a single value, under a path the user may write, so only the size can be
  // refused.
  std::string big(2 * 1024 * 1024, 'x');
  EXPECT_EQ(ErrorCode(db().set(P({"big"}), big)), backend::TooLarge);
}

}  // namespace

namespace {

// Does without DatabaseTest's SetUp, since the test needs a client that has no backend attached
// yet.
class FrameOrderTest : public backendtest::BackendTest {};

TEST_F(FrameOrderTest, ARequestAskedByAnEarlierFrameHookStillWaitsForTheNextFrame) {
  engine::Client phone(engine::ClientOptions{});
  backend::Task<backend::Snapshot> t;
  bool asked = false;
  // This hook runs before the backend's own in every frame.
  auto hook = phone.AddFrameHook([&] {
    // Without this guard the second frame would replace t with a fresh, pending request.
    if (asked) return;
    asked = true;
    t = S(phone).database().get({"usernames", "someone"});
  });
  // Attaching after AddFrameHook puts the backend's hook later in the same frame, where it could
  // answer the new request too early.
  backend::Session::Attach(phone, server);
  phone.Step(1.0f / 60);
  ASSERT_TRUE(asked);
  EXPECT_FALSE(t.done()) << "answered in the frame that asked";
  phone.Step(1.0f / 60);
  EXPECT_TRUE(t.done());
}

}  // namespace
