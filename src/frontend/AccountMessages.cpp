/*
 * Turns account error codes into Russian and English message pairs, with one table and one
 * fallback per operation. SignIn, Register and Verification pass theirs to ByCode, and the caller
 * then asks the result for text() to get one language.
 */
#include "frontend/AccountMessages.h"

#include <map>

#include "frontend/LanguageIndex.h"
#include "platform/backend/Error.h"

namespace frontend {

const std::string& AccountMessage::text() const { return Localized(ru, en); }

namespace AccountMessages {

namespace {
// Returns a reference to an entry of the table or to the fallback, so both must outlive the call.
// The callers pass function statics; a temporary would leave the reference dangling.
const AccountMessage& ByCode(const std::map<int, AccountMessage>& table, const AccountMessage& other, int code) {
  auto it = table.find(code);
  return it == table.end() ? other : it->second;
}
}  // namespace

// These are for outcomes that callers name directly rather than by an error code.
const AccountMessage kEmailTaken{"Этот email уже используется.", "This email is already in use."};
const AccountMessage kNameTaken{"Это имя уже используется.", "This username is already taken."};
const AccountMessage kMissingUsername{"Введите имя", "Missing Username"};
const AccountMessage kPasswordMismatch{"Пароль не совпадает!", "Password Does Not Match!"};
const AccountMessage kUsernameSetFailed{"Username Set Failed!", "Username Set Failed!"};
const AccountMessage kRenameNoUser{"Пользователь не вошел в систему", "User is not logged in"};
const AccountMessage kRenameEmpty{"Псевдоним пуст", "Nickname is empty"};
const AccountMessage kRenameTaken{"Новое имя пользователя уже занято", "New username is already taken."};

const AccountMessage& SignIn(int code) {
  // Built at the first call and unchanged afterwards. A code that belongs to another operation,
  // such as EmailInUse, is not in this table and gives "Login Failed!".
  static const std::map<int, AccountMessage> table = {
      {backend::InvalidEmail, {"Неверный Email", "Invalid Email"}},
      {backend::WrongPassword, {"Неверный Пароль", "Wrong Password"}},
      {backend::UserNotFound, {"Аккаунт не найден", "Account does not exist"}},
      {backend::MissingEmail, {"Введите Email", "Missing Email"}},
      {backend::MissingPassword, {"Введите Пароль", "Missing Password"}}};
  static const AccountMessage other{"Login Failed!", "Login Failed!"};
  return ByCode(table, other, code);
}

const AccountMessage& Register(int code) {
  static const std::map<int, AccountMessage> table = {
      {backend::EmailInUse, {"Email уже используется", "Email Already In Use"}},
      {backend::WeakPassword, {"Слабый пароль", "Weak Password"}},
      {backend::MissingEmail, {"Введите email", "Missing Email"}},
      {backend::MissingPassword, {"Введите пароль", "Missing Password"}}};
  static const AccountMessage other{"Ошибка Регистрации!", "Register Failed!"};
  return ByCode(table, other, code);
}

const AccountMessage& Verification(int code) {
  // Codes are worded for sending the mail; WrongPassword, for example, falls through to the
  // unknown-error text.
  static const std::map<int, AccountMessage> table = {
      {backend::TooManyRequests, {"Слишком много запросов", "Too many Request"}},
      {backend::InvalidRecipient, {"Введенный вами Email недействителен", "The Email you entered is invalid"}},
      {backend::Cancelled, {"Подтверждение электронной почты было отменено", "Email verification was cancelled"}}};
  static const AccountMessage other{"Неизвестная ошибка: Повторите попытку позже", "Unknown Error : Please try again later"};
  return ByCode(table, other, code);
}

}  // namespace AccountMessages
}  // namespace frontend
