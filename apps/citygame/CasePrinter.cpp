/*
 * Turns one client's case and level screens into lines for a print callback, and writes the
 * account's stored data to stdout. Report compares the scene's objects with the text kept from its
 * previous call and prints the differences, so it is meant to be called again and again while the
 * client runs. Between those calls the log subscription made in the constructor prints case
 * completions as they are logged. PrintStored uses none of that kept text: it reads the account's
 * nodes from the server and takes list lengths and names from the client's data assets.
 */
#include "CasePrinter.h"

#include "data/CarDataSO.h"
#include "data/PlayerData.h"
#include "data/WeaponDataSO.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Scene.h"
#include "platform/engine/Transform.h"
#include "platform/engine/Ui.h"
#include "progression/CaseItem.h"
#include "progression/CaseManager.h"
#include "progression/LevelItemUI.h"
#include "progression/PlayerLevelManager.h"

namespace citygame {

namespace {

// A missing sprite gives "-", a sprite with an empty name "(unnamed)", so the two can be told
// apart in the output.
std::string SpriteName(const engine::SpritePtr& s) { return s ? (s->name.empty() ? std::string("(unnamed)") : s->name) : "-"; }

// A missing grid gives an empty string, which equals the cleared text in Report and so prints
// nothing after a load; a grid without tiles gives "none", which does print. Two tiles, the second
// with a disabled button, give "A", "B" (busy).
std::string Grid(engine::GameObject* grid) {
  if (!grid) return "";
  std::string out;
  for (engine::Transform* c : grid->transform().children()) {
    // A child awaiting destruction can still be in the list, and would otherwise be shown beside
    // the tiles that replace it.
    if (!c || c->gameObject().destroyPending()) continue;
    auto* tile = c->gameObject().GetComponent<progression::CaseItem>();
    if (!tile) continue;
    out += out.empty() ? "" : ", ";
    out += "\"" + (tile->caseDescription ? tile->caseDescription->text : std::string()) + "\"";
    if (tile->openButton && !tile->openButton->interactable) out += " (busy)";
  }
  return out.empty() ? "none" : out;
}

// Claimed is tested first, so a claimed tile reads "claimed" whatever available() says.
std::string State(const progression::LevelItemUI& t) {
  if (t.claimed()) return "claimed";
  return t.available() ? "claimable" : "below level";
}

}  // namespace

// The tiles' completions, as their callbacks log them.
CasePrinter::CasePrinter(engine::Client& client, Print print) : client_(client), print_(std::move(print)) {
  // The callback captures this, so the printer must stay at the same address for as long as it is
  // subscribed.
  log_ = client_.log().OnMessage([this](const std::string& m, const std::string&, engine::LogLevel) {
    // These texts must match the logged messages letter for letter; if the wording of the log
    // changes, completions stop being printed without any error.
    bool opened = m.rfind("Кейс для ", 0) == 0 && m.find(" успешно открыт.") != std::string::npos;
    bool failed = m.rfind("Ошибка при открытии кейса для ", 0) == 0;
    if (opened || failed) print_("completion: " + m);
  });
}

void CasePrinter::Report() {
  engine::Scene& scene = client_.scene();
  // A new load forgets all kept text, so the new scene's state is printed in full even where it
  // equals the old one.
  if (scene.loadCount() != lastLoad_) {
    lastLoad_ = scene.loadCount();
    weaponGrid_.clear();
    carGrid_.clear();
    bar_.clear();
    tiles_.clear();
    rouletteShown_ = false;
  }
  auto* cases = scene.FindObjectOfType<progression::CaseManager>(true);
  auto* levels = scene.FindObjectOfType<progression::PlayerLevelManager>(true);
  if (cases) {
    std::string w = Grid(cases->weaponGridLayoutGroup.get()), c = Grid(cases->carGridLayoutGroup.get());
    if (w != weaponGrid_) print_("skin cases: " + (weaponGrid_ = w));
    if (c != carGrid_) print_("tuning cases: " + (carGrid_ = c));
    // The roulette counts as ended once both the close button and the case panel are visible.
    bool ended = cases->closeCaseBtn && cases->closeCaseBtn->activeInHierarchy() && cases->openCasePanel &&
                 cases->openCasePanel->activeInHierarchy();
    if (ended && !rouletteShown_) {
      std::string label = cases->ammoText && cases->ammoText->gameObject().activeInHierarchy()
                              ? "\"" + cases->ammoText->text + "\"" : std::string("none");
      bool back = cases->backCarImage && cases->backCarImage->gameObject().activeInHierarchy();
      char scale[16] = "-";
      if (cases->caseImageAnim) std::snprintf(scale, sizeof scale, "%.3f", cases->caseImageAnim->transform().localScale().x);
      print_("roulette: " + std::to_string(cases->rouletteTicks()) + " ticks, prize " +
             SpriteName(cases->caseItem ? cases->caseItem->sprite : nullptr) + ", label " + label +
             (back ? ", grey car behind" : "") + ", case " +
             SpriteName(cases->caseImageAnim ? cases->caseImageAnim->sprite : nullptr) + " at scale " + scale);
    }
    // Following the visible state makes the line print once per roulette and arms it again when
    // the panel closes. A close and a new end that both fall between two calls to Report would
    // pass unseen.
    rouletteShown_ = ended;
  }
  if (levels) {
    std::map<std::string, std::string> now;
    for (auto* t : levels->tiles()) {
      std::string line = State(*t);
      // A tile that could be claimed but whose button is disabled is shown as "claiming".
      if (t->button && !t->button->interactable && line == "claimable") line = "claiming";
      now[t->id()] = line;
    }
    // New and changed tiles are printed; a tile that has gone is dropped without a line, and
    // prints again if it returns.
    for (auto& [id, state] : now) {
      auto it = tiles_.find(id);
      if (it == tiles_.end() || it->second != state) print_("level tile \"" + id + "\": " + state);
    }
    tiles_ = std::move(now);
    std::string bar;
    // The text stays empty until all three widgets exist, so no half-filled bar line appears.
    if (levels->xpText && levels->levelText && levels->xpBarFill) {
      char fill[16];
      std::snprintf(fill, sizeof fill, "%.3f", levels->xpBarFill->fillAmount);
      bar = "level " + levels->levelText->text + ", experience " + levels->xpText->text + ", bar " + fill;
    }
    if (bar != bar_) print_("bar: " + (bar_ = bar));
  }
}

void CasePrinter::PrintStored(backend::EmbeddedServer& server, backend::Session& session) {
  auto user = session.auth().currentUser();
  if (!user) {
    std::printf("stored: no signed-in account\n");
    return;
  }
  // A failed read becomes an empty snapshot, so it prints like data that was never stored.
  auto read = [&](const char* node) {
    auto r = server.Get(session.auth().sessionToken(), {"users", user->uid, node});
    return r.ok() ? r.value : backend::Snapshot();
  };
  auto owned = [](const backend::Snapshot& s) { return s.child("isPurchased").text() == "true"; };
  engine::CurrentClientScope scope(client_);
  auto* weapons = data::WeaponDataSO::instance();
  auto* cars = data::CarDataSO::instance();
  auto* profile = data::PlayerData::instance();

  backend::Snapshot w = read("WeaponData");
  std::string line = "stored weapons:";
  // Stored entries are found by their position in the asset's lists and named from the asset, so
  // both must keep the same order. Without the asset only the heading is printed.
  for (size_t c = 0; weapons && c < weapons->WeaponsCategory.size(); ++c) {
    auto cat = w.child("WeaponsCategory").child(std::to_string(c));
    auto& list = weapons->WeaponsCategory[c].weapon;
    line += " [" + weapons->WeaponsCategory[c].weaponCategory + " ammo " +
            (cat.hasChild("storedAmmo") ? cat.child("storedAmmo").text() : std::string("-"));
    for (size_t i = 0; i < list.size(); ++i) {
      auto e = cat.child("weapon").child(std::to_string(i));
      if (!owned(e) || !list[i]) continue;
      std::string skins;
      auto all = e.child("skins");
      // One digit per stored skin, in order: "101" means the first and third are owned.
      for (size_t k = 0; k < all.childrenCount(); ++k) skins += owned(all.child(std::to_string(k))) ? "1" : "0";
      line += ", " + list[i]->weaponName + " skins " + skins;
    }
    line += "]";
  }
  std::printf("%s\n", line.c_str());

  backend::Snapshot cd = read("carData");
  line = "stored cars:";
  bool any = false;
  for (size_t i = 0; cars && i < cars->Cars.size(); ++i) {
    auto e = cd.child("Cars").child(std::to_string(i));
    if (!owned(e) || !cars->Cars[i]) continue;
    any = true;
    std::string parts;
    auto slots = e.child("tunings");
    for (size_t j = 0; j < slots.childrenCount(); ++j) {
      auto skins = slots.child(std::to_string(j)).child("skins");
      // A slash parts the tuning slots: three skins with the first owned, then two with the second
      // owned, give "100/01".
      parts += j ? "/" : "";
      for (size_t m = 0; m < skins.childrenCount(); ++m) parts += owned(skins.child(std::to_string(m))) ? "1" : "0";
    }
    line += " " + cars->Cars[i]->carName + " (tuning " + parts + ")";
  }
  std::printf("%s\n", (any ? line : line + " none").c_str());

  backend::Snapshot p = read("PlayerData");
  std::string graffiti;
  auto g = p.child("graffiti");
  for (size_t k = 0; profile && k < profile->graffiti.size(); ++k)
    if (owned(g.child(std::to_string(k)))) graffiti += (graffiti.empty() ? "" : ", ") + profile->graffiti[k].nameGraffiti;
  std::string claimed;
  for (auto& c : p.child("claimedRewards").children()) claimed += (claimed.empty() ? "\"" : ", \"") + c.text() + "\"";
  // A "-" marks a field that is not stored, as distinct from a stored 0. The c_str() pointers are
  // used within this one statement because a temporary string lives only until its end; kept in
  // variables, they could dangle.
  std::printf("stored profile: level %s, experience %s, pixels %s, graffiti %s, claimed %s\n",
              p.child("currentLevel").exists() ? p.child("currentLevel").text().c_str() : "-",
              p.child("currentXP").exists() ? p.child("currentXP").text().c_str() : "-",
              p.child("availablePixels").exists() ? p.child("availablePixels").text().c_str() : "-",
              graffiti.empty() ? "none" : graffiti.c_str(), claimed.empty() ? "none" : claimed.c_str());
}

}  // namespace citygame
