/*
 * Checks which database paths a phone may read or write, depending on who is signed in. Each test
 * registers accounts through the fixture, sends requests from one phone's session, and compares
 * the error code with PermissionDenied or expects success. Private data sits under users and the
 * account's uid, while usernames and emails are shared indexes whose entries have rules of their
 * own. Where a refusal must also leave data unchanged, the test reads the value back afterwards.
 * Requests are asynchronous, and ExpectOk and ErrorCode step the phones until the answer arrives,
 * so the statements take effect in the order written.
 */
#include "BackendFixture.h"

namespace {

using backendtest::BackendTest;
using engine::Json;

class AccessRulesTest : public BackendTest {};

// Tries each kind of access on Alice's data from Bob's session: get, set, raw JSON, remove, update
// and transaction. Each entry point needs its own check, since one that skipped the rules would
// open the data by itself.
TEST_F(AccessRulesTest, OneUserCannotReadOrWriteAnothersData) {
  auto& alice = AddPhone("alice");
  auto& bob = AddPhone("bob");
  auto a = Register(alice, "alice@example.com");
  auto b = Register(bob, "bob@example.com");
  ExpectOk(S(alice).database().set({"users", a.uid, "PlayerData", "kills"}, 3));

  auto& bdb = S(bob).database();
  EXPECT_EQ(ErrorCode(bdb.get({"users", a.uid, "PlayerData"})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(bdb.get({"users", a.uid})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(bdb.set({"users", a.uid, "PlayerData", "kills"}, 0)), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(bdb.setRawJson({"users", a.uid, "PlayerData"}, "{}")), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(bdb.remove({"users", a.uid})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(bdb.update({"users", a.uid}, {{{"PlayerData", "kills"}, 0}})), backend::PermissionDenied);
  // The callback would commit 0 over Alice's 3, so a transaction that got through would show up in
  // the read below.
  auto tx = bdb.transaction({"users", a.uid, "PlayerData", "kills"},
                            [](const Json&) { return backend::TxStep::Commit(0); });
  EXPECT_EQ(ErrorCode(tx), backend::PermissionDenied);

  // Read through Alice's session, because Bob's own reads here are refused and could not show
  // whether the value survived.
  auto still = S(alice).database().get({"users", a.uid, "PlayerData", "kills"});
  ExpectOk(still);
  EXPECT_EQ(still.result().text(), "3");
  // Bob can still write under his own uid, so the refusals above come from the path and not from a
  // broken session.
  ExpectOk(bdb.set({"users", b.uid, "Test"}, "test"));
}

// Even a signed-in account is held to exact depths: the root, the parents of the indexes, a node
// below an index entry and an unknown top-level key are all refused. Reading a parent would list
// every name or address at once.
TEST_F(AccessRulesTest, NoListingAndNothingOutsideTheRules) {
  auto& alice = AddPhone();
  Register(alice, "alice@example.com");
  auto& db = S(alice).database();
  for (backend::Path p : {backend::Path{}, backend::Path{"users"}, backend::Path{"usernames"},
                          backend::Path{"emails"}, backend::Path{"other", "x"}, backend::Path{"usernames", "a", "b"}})
    EXPECT_EQ(ErrorCode(db.get(p)), backend::PermissionDenied) << backend::PathText(p);
  EXPECT_EQ(ErrorCode(db.set({"usernames"}, Json{{"x", true}})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(db.set({"other", "x"}, 1)), backend::PermissionDenied);
  // Writing the root would replace users along with everything else, so it is refused like the
  // narrower paths.
  EXPECT_EQ(ErrorCode(db.set({}, Json{{"users", 1}})), backend::PermissionDenied);
}

// The guest phone never registers, so its requests carry no account. It can ask about one exact
// name or address, as a sign-up form needs to, but can neither read user data nor claim a name.
TEST_F(AccessRulesTest, SignedOutRequestsReadOnlyTheIndexChildren) {
  auto& alice = AddPhone();
  auto a = RegisterVerified(alice, "alice@example.com", "Alice");
  ExpectOk(S(alice).database().set({"usernames", "Alice"}, true));
  auto& guest = AddPhone();
  auto& gdb = S(guest).database();
  auto taken = gdb.get({"usernames", "Alice"});
  ExpectOk(taken);
  EXPECT_TRUE(taken.result().exists());
  auto freeName = gdb.get({"usernames", "Nobody"});
  ExpectOk(freeName);
  EXPECT_FALSE(freeName.result().exists());
  // The key is the address with its dot written as a comma. Only permission is checked here, not
  // whether the entry exists.
  ExpectOk(gdb.get({"emails", "alice@example,com"}));
  EXPECT_EQ(ErrorCode(gdb.get({"users", a.uid})), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(gdb.set({"usernames", "Guest"}, true)), backend::PermissionDenied);
}

// Two verified players, Alice and Mallory.
class NameIndexTest : public AccessRulesTest {
 protected:
  // The base SetUp opens the server and must run first, since AddPhone attaches each new phone to
  // it.
  void SetUp() override {
    AccessRulesTest::SetUp();
    alice = &AddPhone("alice");
    mallory = &AddPhone("mallory");
    RegisterVerified(*alice, "alice@example.com", "Alice");
    RegisterVerified(*mallory, "mallory@example.com", "Mallory");
  }
  // Not owned: the fixture's phones vector holds the clients, and they stay at the same address
  // when it grows.
  engine::Client* alice = nullptr;
  engine::Client* mallory = nullptr;
};

TEST_F(NameIndexTest, AllowsRegistrationAndRenaming) {
  auto& adb = S(*alice).database();
  auto& mdb = S(*mallory).database();

  // Creating a free name as true.
  ExpectOk(adb.set({"usernames", "Alice"}, true));
  // Only true may be written.
  EXPECT_EQ(ErrorCode(mdb.set({"usernames", "Free"}, "yes")), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(mdb.set({"usernames", "Free"}, Json{{"a", true}})), backend::PermissionDenied);
  // Someone else's name may be neither overwritten nor removed.
  EXPECT_EQ(ErrorCode(mdb.set({"usernames", "Alice"}, true)), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(mdb.remove({"usernames", "Alice"})), backend::PermissionDenied);
  // Its owner may do both (a verified sign-in writes it again; a rename removes it).
  ExpectOk(adb.set({"usernames", "Alice"}, true));
  // The rename order: take the new name while still holding the old one, then free the old one,
  // then change the display name. The account's display name is still Alice when Alicia is taken.
  ExpectOk(adb.set({"usernames", "Alicia"}, true));
  ExpectOk(adb.remove({"usernames", "Alice"}));
  ExpectOk(S(*alice).auth().setDisplayName("Alicia"));
  auto g = mdb.get({"usernames", "Alice"});
  ExpectOk(g);
  EXPECT_FALSE(g.result().exists());
}

// An entry may be written only under a key matching the account's own verified address, and once
// written it cannot be removed, even by its owner.
TEST_F(AccessRulesTest, AddressIndexOnlyForTheVerifiedOwner) {
  auto& alice = AddPhone("alice");
  auto& newbie = AddPhone("newbie");
  RegisterVerified(alice, "Alice.Smith@example.com", "Alice");
  Register(newbie, "newbie@example.com");
  auto& adb = S(alice).database();
  // The key of the address as typed, in any letter case.
  ExpectOk(adb.set({"emails", "Alice,Smith@example,com"}, true));
  ExpectOk(adb.set({"emails", "alice,smith@example,com"}, true));
  EXPECT_EQ(ErrorCode(adb.set({"emails", "other@example,com"}, true)), backend::PermissionDenied);
  EXPECT_EQ(ErrorCode(adb.remove({"emails", "Alice,Smith@example,com"})), backend::PermissionDenied);
  // Not verified yet: no index entry.
  EXPECT_EQ(ErrorCode(S(newbie).database().set({"emails", "newbie@example,com"}, true)), backend::PermissionDenied);
}

TEST_F(NameIndexTest, AnEntryBelongsToTheAccountThatTookItWhateverDisplayNamesSay) {
  auto& adb = S(*alice).database();
  auto& mdb = S(*mallory).database();
  ExpectOk(adb.set({"usernames", "Alice"}, true));
  // Mallory takes the display name, verified and reloaded.
  ExpectOk(S(*mallory).auth().setDisplayName("Alice"));
  ExpectOk(S(*mallory).auth().reload());
  // Each attempt is a lambda so that its request starts inside the loop, one at a time. The two
  // updates reach the same entry from different base paths, usernames and the root, so the rule
  // has to be applied to the full path of each change and not to the base alone.
  std::vector<std::pair<const char*, std::function<int()>>> cases = {
      {"overwrite", [&] { return ErrorCode(mdb.set({"usernames", "Alice"}, true)); }},
      {"remove", [&] { return ErrorCode(mdb.remove({"usernames", "Alice"})); }},
      {"update", [&] { return ErrorCode(mdb.update({"usernames"}, {{{"Alice"}, Json()}})); }},
      {"root update", [&] { return ErrorCode(mdb.update({}, {{{"usernames", "Alice"}, Json()}})); }},
      {"transaction", [&] {
         return ErrorCode(
             mdb.transaction({"usernames", "Alice"}, [](const Json&) { return backend::TxStep::Commit(Json()); }));
       }},
  };
  for (auto& [what, attempt] : cases) EXPECT_EQ(attempt(), backend::PermissionDenied) << what;
  auto g = mdb.get({"usernames", "Alice"});
  ExpectOk(g);
  EXPECT_TRUE(g.result().exists());
  // The account that took it still renames away from it, freeing it for anyone.
  ExpectOk(adb.remove({"usernames", "Alice"}));
  ExpectOk(mdb.set({"usernames", "Alice"}, true));
  // Alice's display name is still Alice, yet she is refused: the entry now belongs to Mallory's
  // account.
  EXPECT_EQ(ErrorCode(adb.set({"usernames", "Alice"}, true)), backend::PermissionDenied);
}

}  // namespace
