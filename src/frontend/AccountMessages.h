#pragma once
// The account screens' messages in both languages, by operation and error code.
#include <string>

#include "platform/engine/Color.h"

namespace frontend {

struct AccountMessage {
  std::string ru, en;
  // The text in the language "LanguageIndex" chooses now.
  const std::string& text() const;
};

namespace AccountMessages {
const AccountMessage& SignIn(int code);
const AccountMessage& Register(int code);
const AccountMessage& Verification(int code);
extern const AccountMessage kEmailTaken, kNameTaken, kMissingUsername, kPasswordMismatch, kUsernameSetFailed;
extern const AccountMessage kRenameNoUser, kRenameEmpty, kRenameTaken;
}  // namespace AccountMessages

inline const engine::Color kMessageRed{1, 0, 0, 1};
inline const engine::Color kMessageGreen{0, 1, 0, 1};
inline const engine::Color kMessageYellow{1, 235.0f / 255.0f, 4.0f / 255.0f, 1};

}  // namespace frontend
