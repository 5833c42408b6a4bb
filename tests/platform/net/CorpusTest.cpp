// A small corpus of real messages (and broken ones) that the fuzz target starts
// from; every file must keep decoding as its name says, and none may hurt the
// room logic. NET_WRITE_CORPUS=1 writes the files afresh.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "ServerHostFake.h"

using namespace net;
using namespace net::proto;
namespace fs = std::filesystem;

namespace {

// The names become file names. The test reads the saved files and not this list, so a change here
// has no effect on it until the corpus is written again.
std::vector<std::pair<std::string, Message>> RealMessages() {
  RoomOptionsW match;
  match.maxPlayers = 10;
  match.props = {{"scene", Value("City")}};
  match.lobbyKeys = {"scene"};
  PlayerInit self{"[PRO] Rider", {{"NicknameColor", Value("FF8800")}}};
  RoomW room{"Arena", 10, true, true, {{"scene", Value("City")}, {"StartTime", Value(12.5)}}, {"scene"}, 0,
             {PlayerW{1, "[PRO] Rider", {{"UserId", Value("Guest_1")}, {"Health", Value(100.0f)}}, false}}};
  return {
      {"hello", Hello{kProtocolVersion, "citygame", "1.0", "[PRO] Rider", ""}},
      {"create-room", CreateRoom{"Arena", match, self}},
      {"join-random", JoinRandom{self}},
      {"set-room-props-cas", SetRoomProps{7, {{"[PRO] Rider", Value(3)}}, true, {{"[PRO] Rider", Value(2)}}}},
      {"set-player-props", SetPlayerProps{8, {{"Health", Value(75.0f)}, {"CharacterViewID", Value(1000001)}}, false, {}}},
      {"instantiate", Instantiate{"Player", Vec3(10, 0, -4), Quat(0.7f, 0, 0.7f, 0), 0, {}, {1000001, 1000002}}},
      {"rpc-take-damage", Rpc{1000001, "RPC_TakeDamage", {Value(Vec3(1, 0, 2)), Value(25.0f), Value(2), Value(false), Value(1.0f), Value("1-2-0")}, Target::Player, 2, Buffering::Append}},
      {"rpc-colors", Rpc{1000001, "InitColorChar_RPC", {Value("FF0000"), Value("00FF00")}, Target::AllBuffered, -1, Buffering::Append}},
      {"rpc-chat-kept", Rpc{1000001, "CreateChatItem", {Value("привет"), Value("[PRO] Rider"), Value("FF0000")}, Target::AllBuffered, -1, Buffering::Append, 50}},
      {"rpc-stats", Rpc{1000001, "SyncStats", {Value(3), Value(1)}, Target::OthersBuffered, -1, Buffering::ReplaceLatest}},
      {"stream", Stream{1000001, 42, {Value(Array{Value(true), Value(false), Value(2), Value(Vec3(8, 0, 8)), Value(Vec3(1, 20, 3))}), Value(Array{Value(Vec3(1, 0, 2)), Value(Quat(1, 0, 0, 0))})}}},
      {"raise-event", RaiseEvent{1, {}, EventTo::All, true}},
      {"transfer", TransferOwnership{1000007, 2}},
      {"room-joined", RoomJoined{true, room, 1, 1, Bytes(16, 0xAB), 1}},
      {"room-list", RoomList{{RoomEntryW{"Arena", 3, 10, true, {{"scene", Value("City")}}}, RoomEntryW{"0007", 1, 0, false, {}}}}},
      {"rpc-call", RpcCall{2, 31.5, 1000001, "CreateChatItem", {Value("привет"), Value("[PRO] Rider"), Value("FF0000")}}},
      {"kick", Kick{DisconnectCause::AuthFailed, "the sign-in token was not accepted"}},
  };
}

std::vector<std::pair<std::string, Bytes>> CorpusFiles() {
  std::vector<std::pair<std::string, Bytes>> files;
  for (auto& [name, m] : RealMessages()) {
    Bytes b = Encode(m);
    files.push_back({"ok-" + name, b});
    // A message of three bytes or fewer gets no cut version, since stepping back three from its
    // end would leave nothing or pass its beginning.
    if (b.size() > 3) files.push_back({"bad-" + name + "-truncated", Bytes(b.begin(), b.end() - 3)});
  }
  files.push_back({"bad-unknown-type", Bytes{250, 0, 1}});
  files.push_back({"bad-nan-position", [] {
                     // The encoder refuses a NaN, so a valid message is encoded first and then
                     // patched. The x starts at offset 8: one type byte, one length byte and the
                     // six letters of the name. The four bytes are the little-endian float
                     // 0x7FC00000.
                     Bytes b = Encode(Instantiate{"Player", Vec3(1, 2, 3), Quat(1, 0, 0, 0), 0, {}, {1000001}});
                     // The x of the position: after type byte and the name.
                     b[1 + 1 + 6 + 0] = 0x00, b[1 + 1 + 6 + 1] = 0x00, b[1 + 1 + 6 + 2] = 0xC0, b[1 + 1 + 6 + 3] = 0x7F;
                     return b;
                   }()});
  return files;
}

}  // namespace

static void WriteCorpus() {
  // Existing files of the same name are overwritten; others stay in the folder and go on being
  // tested.
  fs::create_directories(NET_CORPUS_DIR);
  for (auto& [name, bytes] : CorpusFiles()) {
    std::ofstream f(fs::path(NET_CORPUS_DIR) / (name + ".bin"), std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
}

TEST(Corpus, EveryFileDecodesAsNamedAndNoneHurtsTheRoomLogic) {
  // Writing comes before listing, so the same run already tests the new files.
  if (std::getenv("NET_WRITE_CORPUS")) WriteCorpus();
  std::vector<fs::path> paths;
  for (auto& e : fs::directory_iterator(NET_CORPUS_DIR))
    if (e.path().extension() == ".bin") paths.push_back(e.path());
  // An empty folder would otherwise let the loop below pass without testing anything.
  ASSERT_GE(paths.size(), 20u) << "the corpus is missing; run with NET_WRITE_CORPUS=1";
  nettest::ServerRig rig;
  rig.Hello(1);
  // Client 1 has to be greeted and in a room first, so that the messages below meet room logic and
  // not just a stranger's connection.
  rig.Send(1, CreateRoom{"r", {}, {}});
  for (auto& p : paths) {
    std::ifstream f(p, std::ios::binary);
    // The extra parentheses stop this from being read as a function declaration.
    Bytes b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::string name = p.filename().string();
    Message m;
    std::string err;
    bool ok = Decode(b, m, &err);
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // name begins with ok-.
    EXPECT_EQ(ok, name.rfind("ok-", 0) == 0) << name << ": " << err;
    if (ok) {
      // Encoding again gives a message equal in every byte.
      EXPECT_EQ(Encode(m), b) << name;
    }
    // Broken files go to the server too. All come from the same client on the same rig, so their
    // effects add up from file to file.
    rig.server->OnMessage(1, b, rig.now);
  }
  // Counted after the corpus, so that replies to those messages do not matter: the ping alone must
  // add exactly one.
  size_t before = rig.Count(1);
  rig.Send(1, Ping{1.0});
  EXPECT_EQ(rig.Count(1), before + 1) << "still answering";
}
