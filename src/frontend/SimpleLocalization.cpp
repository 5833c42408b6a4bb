/*
 * Keeps the menu's texts in the chosen language. Each component enters a per-client list in Start
 * and leaves it in OnDestroy; a language change saves the index in the preferences and then has
 * every listed text read it back and redraw itself.
 */
#include "frontend/SimpleLocalization.h"

#include <algorithm>

#include "frontend/LanguageIndex.h"
#include "platform/engine/Client.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Settings.h"

namespace frontend {

namespace {

// One list per phone: a phone's menu never updates another's texts.
struct LocalizedTextList {
  std::vector<engine::Ref<SimpleLocalization>> items;
  void Prune() {
    std::erase_if(items, [](const engine::Ref<SimpleLocalization>& r) { return !r; });
  }
};

// Null when no client is current; the callers then do nothing or return an empty list.
LocalizedTextList* List() {
  engine::Client* c = engine::Client::currentOrNull();
  return c ? &c->Service<LocalizedTextList>() : nullptr;
}

}  // namespace

void SimpleLocalization::Fields(engine::FieldTable<SimpleLocalization>& t) {
  t.field("localizedTexts", &SimpleLocalization::localizedTexts).method("SwitchLanguage", &SimpleLocalization::SwitchLanguage);
}

void SimpleLocalization::Start() {
  if (engine::Text* text = gameObject().GetComponent<engine::Text>()) _textComponent = text;
  LocalizationManager::Register(*this);
  UpdateText();
}

void SimpleLocalization::OnDestroy() { LocalizationManager::Unregister(*this); }

void SimpleLocalization::UpdateText() {
  int index = LanguageIndex();
  // A language this text has no entry for leaves the shown text as it is.
  if (index < 0 || size_t(index) >= localizedTexts.size()) return;
  // An empty first entry also keeps the present text, whereas an empty entry at a later index
  // blanks it.
  if (index == 0 && localizedTexts[0].empty()) return;
  if (_textComponent) _textComponent->SetText(localizedTexts[size_t(index)]);
}

void SimpleLocalization::SwitchLanguage() {
  if (localizedTexts.empty()) return;
  // With two texts, index 1 gives (1 + 1) % 2 = 0. C++ keeps the sign in %, so a stored -5 with
  // three texts gives -4 % 3 = -1, which the next line lifts to 2.
  int next = (LanguageIndex() + 1) % int(localizedTexts.size());
  if (next < 0) next += int(localizedTexts.size());
  LocalizationManager::SetLanguage(next);
  UpdateText();
}

void LocalizationManager::Register(SimpleLocalization& text) {
  LocalizedTextList* l = List();
  if (!l) return;
  l->Prune();
  // A second registration keeps the first place in the list.
  for (auto& r : l->items)
    if (r.get() == &text) return;
  l->items.push_back(&text);
}

void LocalizationManager::Unregister(SimpleLocalization& text) {
  LocalizedTextList* l = List();
  if (!l) return;
  std::erase_if(l->items, [&](const engine::Ref<SimpleLocalization>& r) { return !r || r.get() == &text; });
}

void LocalizationManager::SetLanguage(int index) {
  engine::Client* c = engine::Client::currentOrNull();
  if (!c) return;
  c->prefs().SetInt(kLanguageIndexKey, index);
  c->prefs().Save();
  UpdateAllTexts();
}

void LocalizationManager::UpdateAllTexts() {
  LocalizedTextList* l = List();
  if (!l) return;
  l->Prune();
  // Works on a copy, so a text that registers or leaves during the updates cannot upset the loop;
  // the check inside skips those destroyed meanwhile.
  auto items = l->items;
  for (auto& r : items)
    if (r) r->UpdateText();
}

std::vector<SimpleLocalization*> LocalizationManager::localizedTexts() {
  std::vector<SimpleLocalization*> out;
  if (LocalizedTextList* l = List()) {
    l->Prune();
    for (auto& r : l->items) out.push_back(r.get());
  }
  return out;
}

}  // namespace frontend
