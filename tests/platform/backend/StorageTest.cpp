/*
 * Tests object storage from upload to download: a phone stores bytes under a name, any phone asks
 * for an address, and a plain HTTP request fetches the object from it. The remaining tests cover
 * the refusals, by owner, name, content and size on upload, and by signature and age on download.
 */
#include "BackendFixture.h"
#include "platform/engine/Texture2D.h"
#include "platform/web/WebRequest.h"

namespace {

using backendtest::BackendTest;

// Encodes a one-colour image, opaque red by default, so each test can have a valid PNG of the size
// it needs.
std::vector<uint8_t> Png(int w, int h, engine::Color32 c = {255, 0, 0, 255}) {
  engine::Texture2D t(w, h, c);
  return t.EncodeToPNG();
}

class StorageTest : public BackendTest {};

TEST_F(StorageTest, OwnGraffitiUploadsAndDownloadsOverHttp) {
  auto& phone = AddPhone();
  auto u = Register(phone, "painter@example.com");
  auto png = Png(8, 8);
  // The uid inside the name is what ties the object to its owner.
  std::string name = "graffities_" + u.uid + ".png";
  ExpectOk(S(phone).storage().putBytes(name, png));

  // Anyone may read: a signed-out phone asks for the address.
  auto& guest = AddPhone();
  auto url = S(guest).storage().downloadUrl(name);
  ExpectOk(url);
  // The port is not fixed, so only the start of the address is compared.
  ASSERT_EQ(url.result().rfind("http://127.0.0.1:", 0), 0u);
  auto got = web::FetchBlocking("GET", url.result(), "", "", 5);
  ASSERT_EQ(got.result, web::Result::Success) << got.error;
  EXPECT_EQ(got.body, png);
  // Stays false if the header is absent, so a missing type fails the test too.
  bool pngType = false;
  for (auto& [k, v] : got.headers)
    if (k == "Content-Type") pngType = v == "image/png";
  EXPECT_TRUE(pngType);
}

TEST_F(StorageTest, AUserWritesOnlyItsOwnGraffitiAsAValidPngWithinTheCap) {
  auto& phone = AddPhone();
  auto u = Register(phone, "painter@example.com");
  auto& st = S(phone).storage();
  std::string own = "graffities_" + u.uid + ".png";
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    int code;
  };
  std::vector<uint8_t> notPng = {'h', 'e', 'l', 'l', 'o'};
  auto truncated = Png(8, 8);
  // Half the file still begins with a valid PNG signature, so a check of the first bytes alone
  // would accept it.
  truncated.resize(truncated.size() / 2);
  // One byte over the cap and not a PNG either; the expected TooLarge means that size is judged
  // before content.
  std::vector<uint8_t> huge(server->config().maxObjectBytes + 1, 0);
  // The last row is a small, valid PNG that is refused only because its width is one pixel over
  // the limit.
  std::vector<Case> cases = {
      {"graffities_someoneElse.png", Png(4, 4), backend::PermissionDenied},
      {"Default.png", Png(4, 4), backend::PermissionDenied},
      {"../" + own, Png(4, 4), backend::InvalidPath},
      {own, notPng, backend::InvalidData},
      {own, truncated, backend::InvalidData},
      {own, huge, backend::TooLarge},
      {own, Png(server->config().maxImageSide + 1, 1), backend::InvalidData},
  };
  for (auto& c : cases) EXPECT_EQ(ErrorCode(st.putBytes(c.name, c.bytes)), c.code) << c.name;
  // Signed out: nothing at all.
  S(phone).auth().signOut();
  EXPECT_EQ(ErrorCode(st.putBytes(own, Png(4, 4))), backend::PermissionDenied);
}

TEST_F(StorageTest, SeededObjectsAreReadOnlyAndMissingOnesFail) {
  ASSERT_TRUE(server->SeedObject("Default.png", Png(2, 2)).ok());
  // Seeding needs no signed-in user, but the rules for names and PNG content still apply to it.
  EXPECT_FALSE(server->SeedObject("../etc/passwd", Png(2, 2)).ok());
  EXPECT_FALSE(server->SeedObject("Broken.png", {1, 2, 3}).ok());
  auto& phone = AddPhone();
  auto url = S(phone).storage().downloadUrl("Default.png");
  ExpectOk(url);
  EXPECT_EQ(web::FetchBlocking("GET", url.result(), "", "", 5).result, web::Result::Success);
  // A well-formed name with nothing stored under it is ObjectNotFound, unlike the malformed name
  // below, which is InvalidPath.
  auto missing = S(phone).storage().downloadUrl("graffities_nobody.png");
  EXPECT_EQ(ErrorCode(missing), backend::ObjectNotFound);
  EXPECT_EQ(ErrorCode(S(phone).storage().downloadUrl("a/b.png")), backend::InvalidPath);
}

TEST_F(StorageTest, DownloadAddressesAreSignedAndShortLived) {
  ASSERT_TRUE(server->SeedObject("Default.png", Png(2, 2)).ok());
  auto& phone = AddPhone();
  auto url = S(phone).storage().downloadUrl("Default.png");
  ExpectOk(url);
  std::string good = url.result();
  std::string forged = good;
  // Picks a character that differs from the present one: 'a' becomes 'b', and anything else
  // becomes 'a'.
  forged.back() = forged.back() == 'a' ? 'b' : 'a';
  EXPECT_EQ(web::FetchBlocking("GET", forged, "", "", 5).responseCode, 403);
  std::string otherObject = good;
  // 11 is the length of "Default.png". Only the name changes, so the old signature must not hold
  // for another object.
  otherObject.replace(otherObject.find("Default.png"), 11, "Defaulx.png");
  EXPECT_EQ(web::FetchBlocking("GET", otherObject, "", "", 5).responseCode, 403);
  // Moves the fixture's clock one second past the lifetime, so the untouched address expires
  // without any waiting.
  clockSeconds += server->config().downloadUrlSeconds + 1;
  EXPECT_EQ(web::FetchBlocking("GET", good, "", "", 5).responseCode, 403);
}

}  // namespace
