// citygame menu --script FILE [--db PATH] [--seconds S] [--content DIR] [--relay PORT]
// Runs the menu scene headless on the embedded backend, replays the script
// through the scripted input and prints what a player would see: screens
// (panels and buttons), message lines with their colour, toasts, the message
// of the day, the profile and each scene load. Input fields are never printed,
// so no password reaches the output.
//
// Besides the scripted input's lines, a script line "<seconds> outbox open"
// opens the newest link of the outbox, as the player would in a browser,
// "<seconds> ad show" asks the ads manager for a rewarded video, "<seconds>
// ads reward|close|fail|none" decides what the simulated videos do from then
// on, and "<seconds> award 10|1000" presses an award control of the level
// screen (the menu does not show them). The loot-case grids, the level tiles,
// the experience bar and each roulette print as they change, and after the
// run what the store holds for the account.
//
// With --relay PORT the community chat talks to `citygame relay` on that
// loopback port and the run keeps to the wall clock; new chat lines print
// as "chat: ...". The update gate's
// status and the ad service's events print too. The ad network and the
// store are the local simulated ones, steered by CITYGAME_ADS,
// CITYGAME_UPDATE and CITYGAME_UPDATE_FLOW (no update by default).
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "CasePrinter.h"
#include "Command.h"
#include "frontend/AdsManager.h"
#include "frontend/AuthManager.h"
#include "frontend/TelegramChat.h"
#include "platform/backend/Backend.h"
#include "platform/backend/EmbeddedServer.h"
#include "platform/engine/Client.h"
#include "platform/engine/Color.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"
#include "platform/engine/ScriptedInput.h"
#include "platform/engine/Transform.h"
#include "platform/engine/Ui.h"
#include "platform/services/ClientServices.h"
#include "platform/services/LocalAdService.h"
#include "platform/services/LocalUpdateService.h"
#include "progression/PlayerLevelManager.h"

namespace {

const char* const kUsage = "menu --script FILE [--db PATH] [--seconds S] [--content DIR] [--relay PORT]";

struct OutboxLine {
  double at = 0;
  std::string where;
  std::string verb = "outbox", what;
  bool ad = false;  // "ad show" rather than "outbox open"
};

bool AdScript(const std::string& word, services::LocalAdService::Script& out) {
  using S = services::LocalAdService::Script;
  static const std::map<std::string, S> kScripts = {
      {"reward", S::Reward}, {"close", S::EarlyClose}, {"fail", S::ShowFails}, {"none", S::NoVideo}};
  auto it = kScripts.find(word);
  if (it == kScripts.end()) return false;
  out = it->second;
  return true;
}

const char* LineForm(const std::string& verb) {
  if (verb == "ad") return "ad show";
  if (verb == "ads") return "ads reward|close|fail|none";
  if (verb == "award") return "award 10|1000";
  return "outbox open";
}

// Splits the outbox lines from the scripted input's; a malformed one is reported and skipped.
std::string SplitScript(const std::string& text, const std::string& file, std::vector<OutboxLine>& outbox) {
  std::istringstream in(text);
  std::string line, rest;
  int n = 0;
  while (std::getline(in, line)) {
    ++n;
    std::istringstream words(line);
    std::string t, verb, what, extra;
    words >> t >> verb >> what >> extra;
    if ((verb != "outbox" && verb != "ad" && verb != "ads" && verb != "award") || t.rfind("#", 0) == 0) {
      rest += line + "\n";
      continue;
    }
    rest += "\n";  // keeps the line numbers of the scripted input's messages
    const bool ad = verb == "ad";
    std::string where = file + ":" + std::to_string(n);
    char* end = nullptr;
    double at = std::strtod(t.c_str(), &end);
    services::LocalAdService::Script script = services::LocalAdService::Script::Manual;
    bool ok = !t.empty() && *end == '\0' && at >= 0 && extra.empty();
    if (verb == "outbox" || verb == "ad") ok = ok && what == (ad ? "show" : "open");
    if (verb == "ads") ok = ok && AdScript(what, script);
    if (verb == "award") ok = ok && (what == "10" || what == "1000");
    if (!ok) {
      std::cout << "menu: " << where << ": a malformed " << verb << " line is skipped (\"<seconds> " << LineForm(verb)
                << "\")\n";
      continue;
    }
    outbox.push_back({at, where, verb, what, ad});
  }
  return rest;
}

std::string SpriteName(const engine::Image* img) {
  if (!img || !img->sprite) return "-";
  if (!img->sprite->name.empty()) return img->sprite->name;
  return std::to_string(int(img->sprite->rect.width)) + "x" + std::to_string(int(img->sprite->rect.height));
}

// What the player sees, compared frame by frame; only changes are printed.
class MenuPrinter {
 public:
  explicit MenuPrinter(engine::Client& c) : client_(c) {}

  void Report() {
    engine::Scene& scene = client_.scene();
    auto* auth = scene.FindObjectOfType<frontend::AuthManager>(true);
    // By the scene's own load count: a new menu may sit where the old one was freed.
    if (scene.loadCount() != lastLoad_) {
      lastLoad_ = scene.loadCount();
      Print("scene: " + scene.name() + (loads_++ ? " reloaded" : " loaded"));
      shown_.clear();
      texts_.clear();
      profile_.clear();
      chat_.clear();
      gate_.clear();
    }
    std::vector<std::string> on, off;
    std::map<std::string, bool> shown;
    std::set<engine::GameObject*> toastsNow;
    for (auto& go : scene.objects()) {
      if (!go || go->destroyPending()) continue;
      const std::string& name = go->name();
      bool panelOrButton = go->GetComponent<engine::Button>() || go->GetComponent<engine::Toggle>() ||
                           (go->transform().childCount() > 0 && name != "Canvas" && !go->GetComponent<engine::Text>());
      if (panelOrButton && name != "Label") shown[name] = go->activeInHierarchy();
      // A toast is the toast template's copy; one seen in the frame before is not new.
      if (name == "Notification" && go->activeInHierarchy()) {
        if (engine::Text* t = go->GetComponentInChildren<engine::Text>()) {
          toastsNow.insert(go.get());
          if (!toasts_.count(go.get())) Print("toast: \"" + t->text + "\"");
        }
      }
      engine::Text* text = go->GetComponent<engine::Text>();
      if (text && name == "ChatText") ReportChat(text->text);
      if (text && name == "UpdateStatus" && text->text != gate_) {
        gate_ = text->text;
        Print("gate: \"" + gate_ + "\"");
      }
      bool message = name.size() > 7 && name.compare(name.size() - 7, 7, "Warning") == 0;
      if (text && (message || name == "VerificationMessage" || name == "MessageOfTheDay")) {
        // What the player can read: a hidden or blank line reads as nothing.
        bool visible = go->activeInHierarchy();
        std::string now = visible && !text->text.empty() ? text->text + "|" + engine::ToHtmlStringRGBA(text->color) : "";
        std::string& before = texts_[name];
        if (before != now) {
          bool cleared = now.empty() && visible;
          before = now;
          if (!now.empty() || cleared) {
            if (name == "MessageOfTheDay") Print("message of the day: \"" + Escaped(text->text) + "\"");
            else Print("message " + name + ": \"" + Escaped(text->text) + "\" (#" + engine::ToHtmlStringRGBA(text->color) + ")");
          }
        }
      }
    }
    for (auto& [name, active] : shown) {
      auto it = shown_.find(name);
      if (it == shown_.end() ? active : it->second != active) (active ? on : off).push_back(name);
    }
    shown_ = std::move(shown);
    toasts_ = std::move(toastsNow);
    if (!on.empty() || !off.empty()) {
      std::string line = "screen:";
      for (auto& n : on) line += " +" + n;
      for (auto& n : off) line += " -" + n;
      Print(line);
    }
    if (auth) ReportProfile(*auth);
  }

  void Print(const std::string& what) {
    char t[32];
    std::snprintf(t, sizeof t, "[%7.2f] ", client_.scene().time());
    std::cout << t << what << "\n";
  }

 private:
  static std::string Escaped(const std::string& s) {
    std::string out;
    for (char ch : s) out += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    return out;
  }
  // Only the lines that are new since the last frame (the chat keeps a bounded log).
  void ReportChat(const std::string& all) {
    if (all == chat_) return;
    size_t from = 0;
    if (all.size() >= chat_.size() && all.compare(0, chat_.size(), chat_) == 0) from = chat_.size();
    else if (size_t at = all.find(lastChatLine_); !lastChatLine_.empty() && at != std::string::npos) from = at + lastChatLine_.size();
    std::istringstream lines(all.substr(from));
    std::string line;
    while (std::getline(lines, line)) {
      Print("chat: " + line);
      lastChatLine_ = line + "\n";
    }
    chat_ = all;
  }
  void ReportProfile(frontend::AuthManager& a) {
    if (!a.uniqID || a.uniqID->text.empty()) return;
    std::string p = "name \"" + (a.nickName ? a.nickName->text : "") + "\", " + a.uniqID->text + ", car";
    for (auto& img : a.CentralCar) p += " " + SpriteName(img.get());
    p += ", weapons";
    for (auto& img : a.pickedWeaponsImage) p += " " + SpriteName(img.get());
    p += ", head " + SpriteName(a.headImage.get()) + ", graffiti " + SpriteName(a.graffitiMainTexture.get());
    if (p == profile_) return;
    profile_ = p;
    Print("profile: " + p);
  }

  engine::Client& client_;
  int lastLoad_ = -1;
  int loads_ = 0;
  std::map<std::string, bool> shown_;
  std::map<std::string, std::string> texts_;
  std::set<engine::GameObject*> toasts_;
  std::string profile_;
  std::string chat_, lastChatLine_, gate_;
};

// The simulated ad network's events as lines of the run.
std::vector<engine::Subscription> PrintAdEvents(services::AdService& ads, MenuPrinter& printer) {
  std::vector<engine::Subscription> subs;
  subs.push_back(ads.initializationCompleted.Subscribe([&] { printer.Print("ad: initialised"); }));
  subs.push_back(ads.rewardedVideoAvailable.Subscribe([&](const services::AdInfo&) { printer.Print("ad: a video is ready"); }));
  subs.push_back(ads.rewardedVideoUnavailable.Subscribe([&] { printer.Print("ad: no video"); }));
  subs.push_back(ads.opened.Subscribe([&] { printer.Print("ad: opened"); }));
  subs.push_back(ads.rewarded.Subscribe([&](const services::AdPlacement& p) {
    printer.Print("ad: rewarded " + std::to_string(p.rewardAmount) + " " + p.rewardName);
  }));
  subs.push_back(ads.showFailed.Subscribe([&](const services::AdError& e) { printer.Print("ad: failed: " + e.description); }));
  subs.push_back(ads.closed.Subscribe([&] { printer.Print("ad: closed"); }));
  return subs;
}

int Menu(const std::vector<std::string>& raw) {
  citygame::Args args(raw);
  std::string bad;
  if (!args.Check({"--script", "--db", "--seconds", "--content", "--relay"}, bad)) {
    std::cerr << "citygame: unknown option '" << bad << "'\nusage: citygame " << kUsage << "\n";
    return 2;
  }
  std::string script = args.Get("--script");
  if (script.empty()) {
    std::cerr << "citygame: menu needs --script FILE\nusage: citygame " << kUsage << "\n";
    return 2;
  }
  if (args.Has("--db") && (args.Get("--db").empty() || args.Get("--db") == ":memory:" || args.Get("--db").rfind("--", 0) == 0)) {
    std::cerr << "citygame: --db needs the path of the store file\n";
    return 2;
  }
  double seconds = 0;
  if (!args.GetDouble("--seconds", 30, seconds)) return 2;
  if (seconds < 0 || seconds > 3600) {
    std::cerr << "citygame: --seconds must be between 0 and 3600\n";
    return 2;
  }
  double relayPort = 0;
  if (args.Has("--relay") && (!args.GetDouble("--relay", 0, relayPort) || relayPort < 1 || relayPort > 65535 ||
                              relayPort != double(int(relayPort)))) {
    std::cerr << "citygame: --relay needs the relay's port (1 to 65535)\n";
    return 2;
  }
  if (args.Has("--relay")) {
    const std::string base = "127.0.0.1:" + std::to_string(int(relayPort));
    frontend::TelegramChat::ServerUrl = "ws://" + base + "/ws-chat";
    frontend::TelegramChat::ApiUrl = "http://" + base + "/send-message";
  }
  std::ifstream f(script);
  if (!f) {
    std::cerr << "citygame: cannot read the script '" << script << "'\n";
    return 1;
  }
  std::stringstream text;
  text << f.rdbuf();
  std::vector<OutboxLine> outbox;
  std::string input = SplitScript(text.str(), script, outbox);

  auto content = citygame::LoadContentOrReport(args.Get("--content", engine::Content::DefaultDirectory()));
  if (!content) return 1;
  if (!content->SceneJson("MainMenu")) {
    std::cerr << "citygame: no scene named 'MainMenu' in the content\n";
    return 1;
  }
  // Requests run at the phone's next frame, so the script's times mean the same every run.
  backend::Config config = backend::Config::Default();
  if (args.Has("--db")) config.databasePath = args.Get("--db");
  config.mode = backend::Config::Mode::NextFrame;
  auto server = backend::EmbeddedServer::Open(config);
  if (!server->ok()) {
    std::cerr << "citygame: the backend store does not open: " << server->failure() << "\n";
    return 1;
  }
  backend::EmbeddedServer::SetProcessDefault(server);
  // The phone's own folder beside the store: its kept sign-in and settings survive the run.
  std::filesystem::path phoneDir = std::filesystem::path(config.databasePath).parent_path() / "menu-phone";
  std::error_code ec;
  std::filesystem::create_directories(phoneDir, ec);
  ::chmod(phoneDir.c_str(), 0700);

  engine::LogSink::SetWriter([](const std::string& line) { std::cout << line << "\n"; });
  engine::Runtime runtime(content);
  engine::ClientOptions o;
  o.name = "phone1";
  o.content = content;
  o.dataDir = phoneDir.string();
  o.settingsPath = (phoneDir / "settings.json").string();
  engine::Client& client = runtime.AddClient(o);
  auto session = backend::Session::Attach(client, server);
  MenuPrinter printer(client);
  auto& ads = services::Provide<services::AdService>(
      client, std::make_shared<services::LocalAdService>(services::LocalAdService::ScriptFromSetting()));
  services::Provide<services::UpdateService>(
      client, std::make_shared<services::LocalUpdateService>(services::LocalUpdateService::ScriptFromSettings().value_or(
                  services::LocalUpdateService::Script{services::AppUpdateInfo{1, false}})));
  auto adLines = PrintAdEvents(ads, printer);
  auto* localAds = dynamic_cast<services::LocalAdService*>(&ads);
  citygame::CasePrinter cases(client, [&printer](const std::string& s) { printer.Print(s); });
  // An ad's answer may come while the phone shuts down, after the run's printer is gone.
  auto printing = std::make_shared<MenuPrinter*>(&printer);
  struct Silence {
    std::shared_ptr<MenuPrinter*> p;
    ~Silence() { *p = nullptr; }
  } silence{printing};
  {
    engine::CurrentClientScope scope(client);
    engine::ScriptedInput::For(client).LoadString(input, script);
    if (!client.scene().LoadSceneNow("MainMenu")) return 1;
    // The local network needs some key; a real one comes from CITYGAME_ADS_APP_KEY.
    if (auto* wrapper = frontend::AdsManager::_instance(); wrapper && wrapper->appKey.empty()) wrapper->appKey = "local-menu";
  }
  const float dt = 1.0f / 60.0f;
  size_t nextOutbox = 0;
  std::stable_sort(outbox.begin(), outbox.end(), [](auto& a, auto& b) { return a.at < b.at; });
  // Against a relay the run keeps to the wall clock, so other players' lines arrive while it runs.
  const bool paced = args.Has("--relay");
  const auto wallStart = std::chrono::steady_clock::now();
  while (client.scene().time() < seconds) {
    if (paced) std::this_thread::sleep_until(wallStart + std::chrono::duration<double>(client.scene().timeAsDouble()));
    // Work out on other threads (loopback downloads) is waited for, so a run reads the same every time.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (client.inbox().inFlight() > 0 && client.inbox().size() == 0 && std::chrono::steady_clock::now() < until)
      client.inbox().WaitForWork(until - std::chrono::steady_clock::now());
    while (nextOutbox < outbox.size() && outbox[nextOutbox].at <= client.scene().time()) {
      if (outbox[nextOutbox].verb == "ads") {
        const OutboxLine& l = outbox[nextOutbox++];
        services::LocalAdService::Script sc = services::LocalAdService::Script::Manual;
        AdScript(l.what, sc);
        engine::CurrentClientScope scope(client);
        if (localAds) localAds->SetScript(sc);
        printer.Print("ads: the next videos " + std::string(l.what == "reward"  ? "are watched to their reward"
                                                          : l.what == "close" ? "are closed early"
                                                          : l.what == "fail"  ? "fail to show"
                                                                              : "are never ready"));
        continue;
      }
      if (outbox[nextOutbox].verb == "award") {
        const OutboxLine& l = outbox[nextOutbox++];
        engine::CurrentClientScope scope(client);
        auto* levels = client.scene().FindObjectOfType<progression::PlayerLevelManager>();
        if (!levels) {
          printer.Print("award: " + l.where + ": no level screen");
          continue;
        }
        printer.Print("award: +" + l.what + " experience");
        if (l.what == "10") levels->AddXPButton();
        else levels->AddXPThauthendButton();
        continue;
      }
      if (outbox[nextOutbox].ad) {
        engine::CurrentClientScope scope(client);
        if (auto* manager = frontend::AdsManager::_instance()) {
          printer.Print("ad: show");
          manager->ShowAd([printing](bool granted) {
            if (*printing) (*printing)->Print(std::string("ad: answered ") + (granted ? "reward" : "no reward"));
          });
        } else {
          printer.Print("ad: " + outbox[nextOutbox].where + ": the menu has no ads manager");
        }
        ++nextOutbox;
        continue;
      }
      auto mails = server->Outbox(1);
      if (!mails.ok() || mails.value.empty()) {
        printer.Print("outbox: " + outbox[nextOutbox].where + ": the outbox is empty");
      } else {
        auto opened = server->OpenVerificationLink(mails.value[0].link);
        printer.Print("outbox: opened the newest link, to " + mails.value[0].recipient + ": " +
                      (opened.ok() ? std::string("verified") : opened.error->message));
      }
      ++nextOutbox;
    }
    runtime.Step(dt);
    engine::CurrentClientScope scope(client);
    printer.Report();
    cases.Report();
  }
  cases.PrintStored(*server, *session);
  std::cout << "menu: ran " << client.scene().time() << " s of scene time\n";
  return 0;
}

citygame::Command kMenu("menu", kUsage, Menu);

}  // namespace
