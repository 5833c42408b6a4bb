#pragma once
#include <optional>
#include <string>

#include "platform/engine/Task.h"

namespace backend {

// A failed request. The message is for logs: it never carries a password, a
// token, an e-mail address or a download address.
using Error = engine::Error;

// Account errors, numbered as the account screens expect them.
enum AuthCode {
  OtherAuth = 1,
  EmailInUse = 8,
  InvalidEmail = 11,
  WrongPassword = 12,
  TooManyRequests = 13,
  UserNotFound = 14,
  WeakPassword = 23,
  InvalidRecipient = 31,
  MissingEmail = 37,
  MissingPassword = 38,
  Cancelled = 58,
};
static_assert(Cancelled == engine::kTaskCancelled, "a cancelled task carries the account screens' code");

// Database, storage and service errors; apart from the account codes.
enum ServiceCode {
  PermissionDenied = 1001,
  InvalidPath = 1002,
  InvalidData = 1003,
  TooLarge = 1004,
  ObjectNotFound = 1005,
  TransactionRetries = 1006,
  Unavailable = 1007,
  InternalError = 1008,
  StoreBusy = 1009,  // another program held the store file longer than the wait allows
};

inline Error MakeError(int code, std::string message) { return Error{code, std::move(message)}; }

// What a backend call gives back inside the backend: a value or an error.
template <class T>
struct Outcome {
  std::optional<Error> error;
  T value{};
  bool ok() const { return !error; }
  static Outcome Fail(Error e) {
    Outcome o;
    o.error = std::move(e);
    return o;
  }
  static Outcome Ok(T v) {
    Outcome o;
    o.value = std::move(v);
    return o;
  }
};

struct Nothing {};

}  // namespace backend
