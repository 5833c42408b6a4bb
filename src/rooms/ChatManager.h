#pragma once
// In-room chat on the character's own view: the owner types into the match
// screen's chat field; every copy shows the message in a bubble above the
// character for a while and adds a line in the player's nickname colour to the
// match screen's chat log. Both calls are buffered, so late joiners get them.
#include <string>
#include <string_view>

#include "platform/engine/Component.h"
#include "platform/engine/Fields.h"
#include "platform/engine/Routine.h"
#include "platform/engine/Ui.h"
#include "platform/net/Types.h"

namespace net {
class NetView;
}

namespace rooms {

class PlayerManager;

class ChatManager : public engine::Component {
 public:
  static constexpr int kMaxMessageUnits = 100;  // 16-bit text units
  static constexpr uint32_t kKeptMessages = 50;  // per player, for late joiners
  static constexpr size_t kLogLines = 100;       // lines a chat log keeps on each phone

  engine::PartRef<engine::Text> messageDisplay;
  engine::Ref<engine::InputField> chatInputField;  // the owner's copy only, given at spawn
  engine::TemplateRef chatItemPrefab;
  engine::Ref<engine::GameObject> content;  // the match screen's chat log
  bool isMessageDisplayed = false;
  engine::Ref<PlayerManager> playerManager;

  static void Fields(engine::FieldTable<ChatManager>& t);

  void Awake() override;
  void Start() override;
  void Update() override;
  // Going into a pool stops the bubble's timer: the timer's end comes now.
  void OnDisable() override;

  // Owner only: sends the text unless the bubble shows, it is empty or too long.
  void Submit(const std::string& text);
  void DisplayMessage(std::string message, const net::MessageInfo& info);
  // The nickname is the sender's claim; the line shows the name the room knows for the view's owner.
  void CreateChatItem(std::string message, std::string nickname, std::string colorNickname,
                      const net::MessageInfo& info);

  // How long a message's bubble shows.
  static float DisplaySeconds(std::string_view message);
  static bool Acceptable(std::string_view message);

 private:
  bool isOwner() const;
  void BindField();
  void UnbindField();
  void FindChatLog();
  engine::Routine HideBubble(float seconds);
  void AddLogLine(const std::string& text, const std::string& colorNickname);

  net::NetView* view_ = nullptr;
  engine::RoutineHandle hideRoutine_;
  engine::Ref<engine::InputField> boundField_;
  int endEditListener_ = 0;
  engine::Color lineColor_;  // the line template's own colour, for a line used again
  bool lineColorKnown_ = false;
};

}  // namespace rooms
