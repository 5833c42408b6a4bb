// citygame: the game's main job. Without a verb it runs a scene on its clock.
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "Command.h"
#include "RegisterAll.h"
#include "platform/backend/Session.h"
#include "platform/engine/Log.h"

namespace citygame {

// Each command is a global object that enters itself in the list before main runs. The list keeps
// the bare pointer, so a Command must last as long as the program.
Command::Command(std::string n, std::string u, Fn f) : name(std::move(n)), usage(std::move(u)), fn(std::move(f)) {
  All().push_back(this);
}

std::vector<Command*>& Command::All() {
  // A local static is built on first use, so it exists whichever file's global commands are
  // constructed first.
  static std::vector<Command*> all;
  return all;
}

bool Args::Has(const std::string& flag) const {
  for (auto& s : a_)
    if (s == flag) return true;
  return false;
}

// A flag standing last has no value after it and yields def; when a flag is repeated, the first
// one counts.
std::string Args::Get(const std::string& flag, const std::string& def) const {
  for (size_t i = 0; i + 1 < a_.size(); ++i)
    if (a_[i] == flag) return a_[i + 1];
  return def;
}

// An absent flag gives def and succeeds. A present one must be followed by a whole finite number:
// "12x" stops strtod at the x, "1e999" overflows to infinity, and a flag standing last gives an
// empty value; all three are reported and return false.
bool Args::GetDouble(const std::string& flag, double def, double& out) const {
  out = def;
  if (!Has(flag)) return true;
  std::string v = Get(flag, "");
  char* end = nullptr;
  out = std::strtod(v.c_str(), &end);
  if (v.empty() || *end != '\0' || !std::isfinite(out)) {
    std::cerr << "citygame: " << flag << " needs a number, got '" << v << "'\n";
    return false;
  }
  return true;
}

bool Args::Check(const std::vector<std::string>& known, std::string& bad) const {
  for (size_t i = 0; i < a_.size(); ++i) {
    // Only words starting with "--" are checked, so values such as "-5" pass.
    if (a_[i].rfind("--", 0) != 0) continue;
    bool ok = false;
    for (auto& k : known)
      if (a_[i] == k) ok = true;
    if (!ok) {
      bad = a_[i];
      return false;
    }
  }
  return true;
}

std::shared_ptr<const engine::Content> LoadContentOrReport(const std::string& dir) {
  RegisterAllTypes();
  auto content = std::make_shared<engine::Content>();
  std::vector<engine::ContentError> errors;
  content->LoadDirectory(dir, errors);
  // Validation runs only on content that loaded without errors, so its messages are not mixed with
  // the results of a failed load.
  if (errors.empty()) content->Validate(errors);
  if (!errors.empty()) {
    for (auto& e : errors) std::cerr << "citygame: content error: " << e.ToString() << "\n";
    return nullptr;
  }
  return content;
}

}  // namespace citygame

static void Usage(std::ostream& out) {
  out << "usage: citygame [verb] [options]\n";
  for (auto* c : citygame::Command::All()) out << "  citygame " << c->usage << "\n";
  out << "  citygame [verb] --help | -h   prints this\n";
}

static bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

int main(int argc, char** argv) {
  // Phones of this process sign in to the installation's store.
  backend::Session::UseInstallationStore();
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string verb = "run";
  if (!args.empty() && (args[0] == "help" || IsHelp(args[0]))) {
    Usage(std::cout);
    return 0;
  }
  // A first word starting with "--" is an option of the default verb: "--scene X" runs "run" with
  // both words kept, while "viewers --port 0" strips the verb first.
  if (!args.empty() && args[0].rfind("--", 0) != 0) {
    verb = args[0];
    args.erase(args.begin());
  }
  for (auto* c : citygame::Command::All()) {
    if (c->name != verb) continue;
    // Asked for help, a verb prints its usage and does nothing else.
    for (auto& a : args)
      if (IsHelp(a)) {
        std::cout << "usage: citygame " << c->usage << "\n";
        return 0;
      }
    return c->fn(args);
  }
  std::cerr << "citygame: unknown verb '" << verb << "'\n";
  Usage(std::cerr);
  return 2;
}
