#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/engine/Content.h"

namespace citygame {

// A verb of the citygame command line ("map", "backend", ...). Each verb's file
// registers itself with a static Command object.
struct Command {
  using Fn = std::function<int(const std::vector<std::string>& args)>;
  Command(std::string name, std::string usage, Fn fn);
  static std::vector<Command*>& All();
  std::string name, usage;
  Fn fn;
};

// Registers all types, loads the content folder and validates it. On any
// problem prints one line per error to stderr and returns null.
std::shared_ptr<const engine::Content> LoadContentOrReport(const std::string& dir);

// "--name value" parsing shared by the verbs.
class Args {
 public:
  explicit Args(const std::vector<std::string>& a) : a_(a) {}
  bool Has(const std::string& flag) const;
  std::string Get(const std::string& flag, const std::string& def = "") const;
  // False (and a message) when the value is not a number.
  bool GetDouble(const std::string& flag, double def, double& out) const;
  // Flags not in the list are errors.
  bool Check(const std::vector<std::string>& known, std::string& bad) const;

 private:
  std::vector<std::string> a_;
};

}  // namespace citygame
