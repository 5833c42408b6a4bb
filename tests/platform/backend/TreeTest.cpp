/*
 * Tests the tree and path functions directly, with no server or phone. Normalize turns JSON into
 * the stored form, where lists become objects with index keys and empty values vanish; Put edits
 * that form in place, and ToPublic turns it back into JSON with arrays. An empty optional stands
 * for no value at all, both as a result and as a document.
 */
#include <gtest/gtest.h>

#include "platform/backend/Path.h"
#include "platform/backend/Tree.h"

namespace {

using backend::tree::Node;
using engine::Json;

// An empty result is not a failure: it means the input was accepted but left nothing to store.
std::optional<Node> Norm(const Json& j) {
  auto r = backend::tree::Normalize(j, 2);
  EXPECT_TRUE(r.ok());
  return r.value;
}

TEST(TreeTest, ListsBecomeIndexChildrenAndComeBackAsArrays) {
  auto n = Norm(Json::parse(R"({"a":[10,20,30],"b":{"x":1}})"));
  ASSERT_TRUE(n);
  EXPECT_EQ((*n)["a"]["0"], 10);
  EXPECT_EQ((*n)["a"]["2"], 30);
  EXPECT_TRUE((*n)["a"].is_object());
  // The keys of "a" are exactly 0, 1 and 2, so it becomes a list again, while "b" stays an object.
  EXPECT_EQ(backend::tree::ToPublic(*n).dump(), R"({"a":[10,20,30],"b":{"x":1}})");
}

TEST(TreeTest, NullAndEmptyValuesLeaveNoChild) {
  auto n = Norm(Json::parse(R"({"a":null,"b":[],"c":{},"d":{"e":[]},"f":"","g":[1,null,3]})"));
  ASSERT_TRUE(n);
  EXPECT_FALSE(n->contains("a"));
  EXPECT_FALSE(n->contains("b"));
  EXPECT_FALSE(n->contains("c"));
  EXPECT_FALSE(n->contains("d"));
  EXPECT_TRUE(n->contains("f"));  // an empty text is a value
  // A hole in a list leaves keys that are no longer 0..n-1: it reads back as an object.
  EXPECT_EQ(backend::tree::ToPublic((*n)["g"]).dump(), R"({"0":1,"2":3})");
  // The same rule at the top: a value that is wholly empty leaves no node.
  EXPECT_FALSE(Norm(Json::parse("[]")));
  EXPECT_FALSE(Norm(Json(nullptr)));
}

TEST(TreeTest, ChildrenComeIndexFirstByNumberThenByName) {
  auto n = Norm(Json::parse(R"({"b":1,"10":1,"2":1,"a":1,"01":1,"1":1})"));
  ASSERT_TRUE(n);
  // "01" is no index because of its leading zero, so it sorts with the names, while 10 follows 2
  // by number.
  EXPECT_EQ(backend::tree::SortedKeys(*n), (std::vector<std::string>{"1", "2", "10", "01", "a", "b"}));
}

TEST(TreeTest, TextOfScalars) {
  EXPECT_EQ(backend::tree::Text(Node(5)), "5");
  EXPECT_EQ(backend::tree::Text(Node(-7)), "-7");
  EXPECT_EQ(backend::tree::Text(Node(true)), "true");
  EXPECT_EQ(backend::tree::Text(Node("abc")), "abc");
  EXPECT_EQ(backend::tree::Text(Node(0.5)), "0.5");
}

TEST(TreeTest, PutAndRemovePruneEmptyParents) {
  std::optional<Node> doc;
  backend::tree::Put(doc, {"a", "b", "c"}, Node(1));
  backend::tree::Put(doc, {"a", "x"}, Node(2));
  EXPECT_EQ(doc->dump(), R"({"a":{"b":{"c":1},"x":2}})");
  // Putting nullopt removes the leaf. "b" is then empty and goes too, but "a" stays because it
  // still holds "x".
  backend::tree::Put(doc, {"a", "b", "c"}, std::nullopt);
  EXPECT_EQ(doc->dump(), R"({"a":{"x":2}})");
  backend::tree::Put(doc, {"a", "x"}, std::nullopt);
  // With the last leaf gone, the pruning reaches the top and the document itself becomes empty.
  EXPECT_FALSE(doc);
  // Writing under a scalar replaces it with an object.
  backend::tree::Put(doc, {"k"}, Node(3));
  backend::tree::Put(doc, {"k", "deeper"}, Node(4));
  EXPECT_EQ(doc->dump(), R"({"k":{"deeper":4}})");
}

TEST(TreeTest, BadMemberNamesAndNumbersAreRefused) {
  // In the third text the JSON parser decodes the escape, so the member name really contains a
  // control character.
  for (const char* text : {R"({"a/b":1})", R"({"":1})", "{\"a\\u0001\":1}"}) {
    auto r = backend::tree::Normalize(Json::parse(text), 2);
    EXPECT_FALSE(r.ok()) << text;
    // EXPECT does not stop the test, so this guard avoids reading an error that is not there.
    if (!r.ok()) {
      EXPECT_EQ(r.error->code, backend::InvalidData);
    }
  }
  // JSON text cannot express infinity, so the value is built directly.
  EXPECT_FALSE(backend::tree::Normalize(Json(std::numeric_limits<double>::infinity()), 2).ok());
  Json deep = 1;
  // Each pass wraps the value once more, ending with 40 nested objects, which is too deep.
  for (int i = 0; i < 40; ++i) deep = Json{{"d", deep}};
  EXPECT_FALSE(backend::tree::Normalize(deep, 2).ok());
}

TEST(PathTest, SegmentRules) {
  struct Case {
    backend::Path path;
    bool ok;
  };
  // The length limit lies between the last two rows: 768 characters pass and 769 do not. The
  // explicit length 5 keeps the text after the embedded nul.
  std::vector<Case> cases = {
      {{"users", "abc", "PlayerData"}, true},
      {{"usernames", "Имя игрока"}, true},
      {{"emails", "a@b,com"}, true},
      {{"users", ""}, false},
      {{"usernames", "a/b"}, false},
      {{"usernames", "tab\there"}, false},
      {{"usernames", std::string("nul\0x", 5)}, false},
      {{"usernames", std::string(769, 'x')}, false},
      {{"usernames", std::string(768, 'x')}, true},
  };
  for (auto& c : cases) {
    auto e = backend::CheckPath(c.path);
    EXPECT_EQ(!e, c.ok) << backend::PathText(c.path);
    if (e) {
      EXPECT_EQ(e->code, backend::InvalidPath);
      // Segments are counted from 1 in the message, and every bad row has its fault in the second.
      EXPECT_NE(e->message.find("segment 2"), std::string::npos) << e->message;
    }
  }
  // Each of the 33 segments is valid alone, so the refusal is for the depth.
  backend::Path deep(33, "x");
  EXPECT_TRUE(backend::CheckPath(deep));
  // Dots become commas and the rest, including the @, is kept.
  EXPECT_EQ(backend::EmailKey("first.last@mail.example.com"), "first,last@mail,example,com");
}

}  // namespace
