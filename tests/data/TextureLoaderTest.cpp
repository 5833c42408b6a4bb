/*
 * Runs the texture loader and the awaitable web request against the fixture's server. A test seeds
 * an object or leaves it out, starts a load, and lets Wait drive the task to its end. Loader
 * errors are expected as a null texture, in several cases with a log line, while the task itself
 * must not fail. The last test goes below the loader, where a null request does fail the task.
 */
#include "CloudFixture.h"
#include "data/TextureLoader.h"
#include "data/WebRequestExtensions.h"

namespace {

using datatest::CloudFixture;

std::vector<uint8_t> Png(int w, int h) { return engine::Texture2D(w, h, {9, 8, 7, 255}).EncodeToPNG(); }

class TextureLoaderTest : public CloudFixture {
 protected:
  void Tune(backend::Config& c) override { c.maxImageSide = 4096; }
  engine::TexturePtr Wait(const data::TextureLoader::TextureTask& t) {
    EXPECT_TRUE(Await(t));
    EXPECT_FALSE(t.failed());
    // ASSERT macros cannot be used in a function that returns a value, so this guard keeps
    // result() from being read on a task that timed out or failed.
    return t.done() && !t.failed() ? t.result() : nullptr;
  }
};

TEST_F(TextureLoaderTest, AStoredImageComesBackAsATexture) {
  ASSERT_TRUE(server->SeedObject("Default.png", Png(5, 7)).ok());
  auto tex = Wait(data::TextureLoader::LoadTextureFromCloud("Default.png"));
  ASSERT_TRUE(tex);
  EXPECT_EQ(tex->width(), 5);
  EXPECT_EQ(tex->height(), 7);
  EXPECT_EQ(tex->GetPixel32(0, 0).r, 9);
}

TEST_F(TextureLoaderTest, AMissingObjectGivesNullAfterOneErrorLine) {
  auto t = data::TextureLoader::LoadTextureFromCloud("graffities_nobody.png");
  EXPECT_FALSE(Wait(t));
  EXPECT_EQ(LogCount("Ошибка при загрузке текстуры: "), 1u);
}

TEST_F(TextureLoaderTest, HttpErrorsAndDataThatIsNotAnImageGiveNull) {
  auto base = server->EndpointBase();
  ASSERT_TRUE(base.ok());
  EXPECT_FALSE(Wait(data::TextureLoader::DownloadTexture(base.value + "/no-such-thing")));
  EXPECT_EQ(LogCount("HTTP/1.1 404"), 1u);

  ASSERT_TRUE(server->SeedObject("notes.txt", {'h', 'i'}).ok());
  EXPECT_FALSE(Wait(data::TextureLoader::LoadTextureFromCloud("notes.txt")));
  EXPECT_EQ(LogCount("not an image"), 1u);

  // The PNG is valid and only one pixel too wide, so its size is the one reason to refuse it.
  ASSERT_TRUE(server->SeedObject("Huge.png", Png(data::TextureLoader::kMaxSide + 1, 2)).ok());
  EXPECT_FALSE(Wait(data::TextureLoader::LoadTextureFromCloud("Huge.png")));
}

TEST_F(TextureLoaderTest, AnotherPlayersIdMustBeAnAccountId) {
  EXPECT_EQ(data::TextureLoader::GraffitiObjectName("abcDEF123_-"), "graffities_abcDEF123_-.png");
  // The 200 letters are all allowed characters, so only the length can rule that id out.
  for (std::string bad : {std::string("../../x"), std::string(""), std::string("a b"), std::string(200, 'a'),
                          std::string("x.png?sig=1")}) {
    EXPECT_FALSE(data::TextureLoader::GraffitiObjectName(bad)) << bad;
    auto t = data::TextureLoader::LoadGraffitiOf(bad);
    // There is no Await here: a refused id must give a task that is already finished.
    ASSERT_TRUE(t.done());
    EXPECT_FALSE(t.result());
  }
  auto u = SignUp();
  ASSERT_TRUE(server->PutObject(token(), "graffities_" + u.uid + ".png", Png(3, 3)).ok());
  auto mine = Wait(data::TextureLoader::LoadGraffitiOf(u.uid));
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->width(), 3);
}

TEST_F(TextureLoaderTest, TheAwaitableRequestRefusesNullAndCompletesWithTheSameRequest) {
  auto none = data::WebRequestExtensions::SendWebRequestAsync(nullptr);
  ASSERT_TRUE(none.done());
  ASSERT_TRUE(none.failed());
  EXPECT_NE(none.error().message.find("webRequest"), std::string::npos);

  auto base = server->EndpointBase();
  ASSERT_TRUE(base.ok());
  auto req = web::WebRequest::Get(base.value + "/missing");
  auto t = data::WebRequestExtensions::SendWebRequestAsync(req);
  EXPECT_FALSE(t.done());
  ASSERT_TRUE(Await(t));
  // A 404 still completes the task; the caller reads the outcome from the request it passed in.
  EXPECT_EQ(t.result(), req);
  EXPECT_EQ(req->responseCode(), 404);
}

}  // namespace
