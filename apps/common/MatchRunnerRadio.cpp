// The match's radio: test stations on 127.0.0.1 and phone 1 in a parked car
// playing them on the car radio.
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "MatchRunner.h"
#include "gameplay/cars/CarController.h"
#include "gameplay/cars/RadioController.h"
#include "gameplay/player/PlayerController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/engine/Ui.h"
#include "platform/net/Client.h"
#include "rooms/PlayerManager.h"
#include "support/StreamServer.h"

namespace citygame {

namespace {

// The shipped stations' paths, each with its programme of titles.
const std::vector<std::pair<std::string, std::vector<std::string>>> kProgramme = {
    {"/city-fm", {"Morning Traffic", "Downtown Beat", "Red Light Blues"}},
    {"/night-drive", {"Neon Avenue", "Last Bus Home"}},
    {"/old-town", {"Cobblestones", "The Fountain Waltz"}},
};

std::string PathOf(const std::string& url) {
  size_t scheme = url.find("://");
  size_t slash = url.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return slash == std::string::npos ? "/" : url.substr(slash);
}

}  // namespace

bool MatchRunner::StartRadio() {
  const char* dir = std::getenv("CITYGAME_RADIO_MEDIA");
  const std::string mediaDir = dir && *dir ? dir : CITYGAME_TEST_MEDIA;
  const std::string mp3 = testsupport::ReadTestMp3(mediaDir);
  if (mp3.empty()) {
    error_ = "no radio MP3 (tone128.mp3) in " + mediaDir;
    return false;
  }
  stations_ = std::make_shared<testsupport::StreamServer>();
  for (const auto& [path, titles] : kProgramme) {
    testsupport::StreamServer::Station s;
    s.mp3 = mp3;
    s.titles = titles;
    s.blocksPerTitle = 40;  // about 20 s of audio each
    stations_->Add(path, s);
  }

  engine::Client& c = runtime_->client(0);
  engine::CurrentClientScope scope(c);
  auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
  gameplay::PlayerController* pc = hub ? hub->playerController.get() : nullptr;
  if (!pc) {
    error_ = "phone1 has no character to take a car for the radio";
    return false;
  }
  engine::Vec3 at = pc->transform().position() + engine::Vec3(0, 0.3f, -12.0f);
  engine::GameObject* go = net::Client::For(c).instantiate("Car_Sedan", at, engine::Euler(90.0f, 0.0f, 0.0f), 0);
  auto* car = go ? go->GetComponent<gameplay::CarController>() : nullptr;
  gameplay::RadioController* radio = car ? car->radioController.get() : nullptr;
  if (!radio) {
    error_ = "the radio's car could not be made";
    return false;
  }
  car->isFollowingWaypoints = false;  // parked
  car->_isPlayerOwner = true;         // the player's own: it stays when the camera moves off
  car->plManager = hub;
  // The station assets point at the shipped port; they play from the test server here.
  for (data::RadioStationSO* st : radio->radioStations)
    if (st) st->url = stations_->Url(PathOf(st->url));
  // Nobody boards this parked car: the phone takes its radio's controls as
  // boarding does, so it plays from the match's first seconds, shows the
  // radio panel and presses play.
  radio->InitButtons();
  if (engine::Button* play = hub->playRadio.get()) {
    if (engine::Transform* panel = play->transform().parent()) panel->gameObject().SetActive(true);
    play->Click();
  } else {
    radio->PlayRadio();
  }
  radio_ = radio;
  return true;
}

void MatchRunner::WaitForRadio() {
  using namespace std::chrono;
  // Generous: a loaded machine may take seconds to connect and buffer; only a dead station uses it all.
  constexpr auto kBudget = seconds(20);
  gameplay::RadioController* radio = radio_.get();
  if (!radio || !radio->radioPlayer || radioWaited_ >= kBudget) return;
  const auto state = radio->radioPlayer->state();
  if (state != services::StreamPlayer::State::Connecting && state != services::StreamPlayer::State::Buffering) return;
  std::this_thread::sleep_for(milliseconds(2));
  radioWaited_ += milliseconds(2);
}

std::string MatchRunner::RadioLine(int client) const {
  if (client != 0) return "";
  if (!radio_) return "none (its car is gone)";
  engine::Client& c = runtime_->client(0);
  auto* hub = c.scene().FindObjectOfType<rooms::PlayerManager>();
  std::string station = hub && hub->nameRadio ? hub->nameRadio->text : "";
  std::string title = hub && hub->nameSongRadio ? hub->nameSongRadio->text : "";
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.1f", double(radio_->time));
  return station + ", \"" + title + "\", " + seconds + " s played";
}

}  // namespace citygame
