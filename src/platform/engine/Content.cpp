/*
 * Loads a folder of JSON files into catalogues keyed by name and builds game objects from them.
 * Templates, scenes, data and materials stay raw JSON until something is built, while sprites and
 * clips become objects during loading. A build creates objects marked as under construction, fills
 * in their components, records ids, runs the deferred work, removes the marks and then activates
 * the roots. Failed checks are added to an error list with file and field path, so one pass can
 * report several mistakes.
 */
#include "platform/engine/Content.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/engine/Client.h"
#include "platform/engine/DataAsset.h"
#include "platform/engine/Layers.h"
#include "platform/engine/Log.h"
#include "platform/engine/Scene.h"

namespace fs = std::filesystem;

namespace engine {

// ---- errors and context -----------------------------------------------------

std::string ContentError::ToString() const {
  std::string s = file.empty() ? std::string("<content>") : file;
  if (!field.empty()) s += ": field '" + field + "'";
  s += ": " + message;
  return s;
}

// Puts the object's path in front of the field: "Car" and "speed" give "Car.speed". When one of
// the two is empty the other stands alone, without a dot.
std::string LoadContext::Qualified(std::string_view field) const {
  if (where.empty()) return std::string(field);
  if (field.empty()) return where;
  return where + "." + std::string(field);
}

void LoadContext::Error(std::string_view field, std::string message) const {
  // With no list attached the message is dropped, and a codec's false result is then the only sign
  // of failure.
  if (errors) errors->push_back({file, Qualified(field), std::move(message)});
}

// The text before the first slash is an id of the current build, and the rest is a path searched
// below that object. "car/wheel" looks up the id "car" and then asks its transform for "wheel".
// Null means that there is no id table, the id is unknown or the path leads nowhere.
GameObject* LoadContext::ResolveId(std::string_view idPath) const {
  if (!ids) return nullptr;
  size_t slash = idPath.find('/');
  std::string id(idPath.substr(0, slash));
  auto it = ids->find(id);
  if (it == ids->end()) return nullptr;
  if (slash == std::string_view::npos) return it->second;
  Transform* t = it->second->transform().Find(idPath.substr(slash + 1));
  return t ? &t->gameObject() : nullptr;
}

// ---- codecs -----------------------------------------------------------------

static bool ReadFloats(const Json& j, float* out, size_t n, LoadContext& ctx, const std::string& f) {
  // The comma expression reports the error and then yields false. A failure part way leaves
  // earlier numbers in `out`, so the codecs pass a local array and assign their result only after
  // success.
  if (!j.is_array() || j.size() != n) return ctx.Error(f, "expected a list of " + std::to_string(n) + " numbers"), false;
  for (size_t i = 0; i < n; ++i) {
    if (!j[i].is_number()) return ctx.Error(f, "expected numbers"), false;
    double v = j[i].get<double>();
    if (!std::isfinite(v)) return ctx.Error(f, "expected finite numbers"), false;
    out[i] = float(v);
  }
  return true;
}

bool FieldCodec<Vec2>::Read(const Json& j, Vec2& out, LoadContext& ctx, const std::string& f) {
  float v[2];
  if (!ReadFloats(j, v, 2, ctx, f)) return false;
  out = Vec2(v[0], v[1]);
  return true;
}

bool FieldCodec<Vec3>::Read(const Json& j, Vec3& out, LoadContext& ctx, const std::string& f) {
  float v[3];
  if (!ReadFloats(j, v, 3, ctx, f)) return false;
  out = Vec3(v[0], v[1], v[2]);
  return true;
}

bool FieldCodec<Quat>::Read(const Json& j, Quat& out, LoadContext& ctx, const std::string& f) {
  // Four numbers are a quaternion in x, y, z, w order, while the constructor takes w first, hence
  // v[3] in front. Any other value has to be three Euler angles.
  if (j.is_array() && j.size() == 4) {
    float v[4];
    if (!ReadFloats(j, v, 4, ctx, f)) return false;
    Quat q(v[3], v[0], v[1], v[2]);
    // A length near zero holds no usable rotation and is refused. Other lengths are scaled to 1,
    // so [0, 0, 0, 2] reads as the identity.
    if (glm::length(q) < 1e-6f) return ctx.Error(f, "zero quaternion"), false;
    out = glm::normalize(q);
    return true;
  }
  float v[3];
  if (!ReadFloats(j, v, 3, ctx, f)) return false;
  out = Euler(v[0], v[1], v[2]);
  return true;
}

bool FieldCodec<Color>::Read(const Json& j, Color& out, LoadContext& ctx, const std::string& f) {
  if (j.is_string()) {
    std::string s = j.get<std::string>();
    // Hex digits may come without the '#', which is added here. None of the parser's colour names
    // consists of hex digits alone, so "red" still reaches the name lookup, while "fade" becomes
    // "#fade" and is read as four digits with alpha.
    if (!s.empty() && s[0] != '#') {
      bool hex = std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
      if (hex) s = "#" + s;
    }
    if (!TryParseHtmlString(s, out)) return ctx.Error(f, "not a colour: '" + j.get<std::string>() + "'"), false;
    return true;
  }
  if (j.is_array() && (j.size() == 3 || j.size() == 4)) {
    // Starting from ones gives a three-number colour full alpha.
    float v[4] = {1, 1, 1, 1};
    if (!ReadFloats(j, v, j.size(), ctx, f)) return false;
    out = Color(v[0], v[1], v[2], v[3]);
    return true;
  }
  return ctx.Error(f, "expected a colour text or [r, g, b, a]"), false;
}

bool FieldCodec<TemplateRef>::Read(const Json& j, TemplateRef& out, LoadContext& ctx, const std::string& f) {
  if (j.is_null()) {
    out.name.clear();
    return true;
  }
  if (!j.is_string()) return ctx.Error(f, "expected a template name"), false;
  std::string n = j.get<std::string>();
  // Only the name is stored, so without a catalogue it is accepted unchecked. The sprite and clip
  // codecs store the object itself and fail in that case.
  if (ctx.content && !ctx.content->Template(n)) return ctx.Error(f, "no template named '" + n + "'"), false;
  out.name = n;
  return true;
}

bool FieldCodec<SpritePtr>::Read(const Json& j, SpritePtr& out, LoadContext& ctx, const std::string& f) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return ctx.Error(f, "expected a sprite name"), false;
  std::string n = j.get<std::string>();
  SpritePtr s = ctx.content ? ctx.content->FindSprite(n) : nullptr;
  if (!s) return ctx.Error(f, "no sprite named '" + n + "'"), false;
  out = s;
  return true;
}

bool FieldCodec<TexturePtr>::Read(const Json& j, TexturePtr& out, LoadContext& ctx, const std::string& f) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return ctx.Error(f, "expected a sprite name for the texture"), false;
  std::string n = j.get<std::string>();
  SpritePtr s = ctx.content ? ctx.content->FindSprite(n) : nullptr;
  if (!s) return ctx.Error(f, "no sprite named '" + n + "'"), false;
  // A texture is named through a sprite: the sprite is looked up and its texture taken, so no
  // separate texture names exist.
  out = s->texture;
  return true;
}

bool FieldCodec<AudioClipPtr>::Read(const Json& j, AudioClipPtr& out, LoadContext& ctx, const std::string& f) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return ctx.Error(f, "expected a sound clip name"), false;
  std::string n = j.get<std::string>();
  AudioClipPtr c = ctx.content ? ctx.content->FindClip(n) : nullptr;
  if (!c) return ctx.Error(f, "no sound clip named '" + n + "'"), false;
  out = c;
  return true;
}

bool FieldCodec<MaterialPtr>::Read(const Json& j, MaterialPtr& out, LoadContext& ctx, const std::string& f) {
  if (j.is_null()) {
    out.reset();
    return true;
  }
  if (!j.is_string()) return ctx.Error(f, "expected a material name"), false;
  std::string n = j.get<std::string>();
  if (ctx.content && !ctx.content->MaterialJson(n)) return ctx.Error(f, "no material named '" + n + "'"), false;
  // MakeCtx sets this lookup when the scene has a client, and materials then come from that
  // client's asset store. Without it a new material is made with nothing but its name set.
  if (ctx.findMaterial) {
    out = ctx.findMaterial(n);
  } else {
    out = std::make_shared<Material>();
    out->name = n;
  }
  return true;
}

bool FieldCodec<LayerField>::Read(const Json& j, LayerField& out, LoadContext& ctx, const std::string& f) {
  if (j.is_number_integer()) {
    int v = j.get<int>();
    if (v < 0 || v > 31) return ctx.Error(f, "layer out of range 0..31"), false;
    out.value = v;
    return true;
  }
  if (j.is_string()) {
    int v = Layers::NameToLayer(j.get<std::string>());
    if (v < 0) return ctx.Error(f, "unknown layer '" + j.get<std::string>() + "'"), false;
    out.value = v;
    return true;
  }
  return ctx.Error(f, "expected a layer name or number"), false;
}

// ---- registries -------------------------------------------------------------

ComponentRegistry& ComponentRegistry::Global() {
  // A function-local static is built on first use, so a registration that runs during static
  // initialisation finds it ready, whatever the order of source files.
  static ComponentRegistry r;
  return r;
}

const ComponentRegistry::Entry* ComponentRegistry::Find(std::string_view typeName) const {
  auto it = entries_.find(typeName);
  return it == entries_.end() ? nullptr : &it->second;
}

DataAssetRegistry& DataAssetRegistry::Global() {
  static DataAssetRegistry r;
  return r;
}

const DataAssetRegistry::Entry* DataAssetRegistry::Find(std::string_view typeName) const {
  auto it = entries_.find(typeName);
  return it == entries_.end() ? nullptr : &it->second;
}

// ---- content catalogue ------------------------------------------------------

std::string Content::DefaultDirectory() {
  // The environment variable wins over the folder set at build time, but one that is set to an
  // empty text is ignored.
  if (const char* env = std::getenv("CITYGAME_CONTENT"); env && *env) return env;
#ifdef CITYGAME_CONTENT_DIR
  return CITYGAME_CONTENT_DIR;
#else
  return "content";
#endif
}

bool Content::AddEntry(std::map<std::string, Entry, std::less<>>& map, const std::string& kind, std::string name, Json j,
                       std::string file, std::vector<ContentError>* errors) {
  // The first definition stays. A repeat is reported with both file names and dropped.
  if (map.count(name)) {
    if (errors) errors->push_back({file, "name", kind + " '" + name + "' is defined twice (also in " + map[name].file + ")"});
    return false;
  }
  map[name] = Entry{std::move(j), std::move(file)};
  return true;
}

void Content::AddTemplate(std::string name, Json j, std::string file) {
  // Erasing first makes this call replace an entry of the same name, where loading a folder keeps
  // the first. It also means that AddEntry cannot meet a duplicate here, so it gets no error list.
  templates_.erase(name);
  AddEntry(templates_, "template", std::move(name), std::move(j), std::move(file), nullptr);
}
void Content::AddScene(std::string name, Json j, std::string file) {
  scenes_.erase(name);
  AddEntry(scenes_, "scene", std::move(name), std::move(j), std::move(file), nullptr);
}
void Content::AddData(std::string name, Json j, std::string file) {
  data_.erase(name);
  AddEntry(data_, "data asset", std::move(name), std::move(j), std::move(file), nullptr);
}
void Content::AddMaterial(std::string name, Json j, std::string file) {
  materials_.erase(name);
  AddEntry(materials_, "material", std::move(name), std::move(j), std::move(file), nullptr);
}
// Reading the name beside std::move works because the move is only a cast until the assignment,
// which happens after the key has been found. The pointer must not be null, and a sprite of the
// same name is replaced.
void Content::AddSprite(std::shared_ptr<Sprite> s) { sprites_[s->name] = std::move(s); }
void Content::AddClip(std::shared_ptr<AudioClip> c) { clips_[c->name] = std::move(c); }

template <class M>
static const Json* FindJson(const M& m, std::string_view name) {
  // The result points into the catalogue. Adding other names leaves it valid, since std::map does
  // not move its nodes, but erasing or replacing this entry ends it.
  auto it = m.find(name);
  return it == m.end() ? nullptr : &it->second.json;
}

const Json* Content::Template(std::string_view n) const { return FindJson(templates_, n); }
const Json* Content::SceneJson(std::string_view n) const { return FindJson(scenes_, n); }
const Json* Content::DataJson(std::string_view n) const { return FindJson(data_, n); }
const Json* Content::MaterialJson(std::string_view n) const { return FindJson(materials_, n); }

std::string Content::FileOf(std::string_view kindAndName) const {
  // The key has the form "kind:name" and is split at the first colon, so a name may contain colons
  // itself. "scene:town" looks up "town" among the scenes. A missing colon, an unknown kind and an
  // unknown name all give an empty text.
  size_t c = kindAndName.find(':');
  if (c == std::string_view::npos) return "";
  std::string_view kind = kindAndName.substr(0, c), name = kindAndName.substr(c + 1);
  const std::map<std::string, Entry, std::less<>>* m = nullptr;
  if (kind == "template") m = &templates_;
  if (kind == "scene") m = &scenes_;
  if (kind == "data") m = &data_;
  if (kind == "material") m = &materials_;
  if (!m) return "";
  auto it = m->find(name);
  return it == m->end() ? "" : it->second.file;
}

SpritePtr Content::FindSprite(std::string_view n) const {
  auto it = sprites_.find(n);
  return it == sprites_.end() ? nullptr : it->second;
}
AudioClipPtr Content::FindClip(std::string_view n) const {
  auto it = clips_.find(n);
  return it == clips_.end() ? nullptr : it->second;
}

template <class M>
static std::vector<std::string> Keys(const M& m) {
  std::vector<std::string> out;
  // The names come out sorted, because the catalogues are ordered maps.
  for (auto& [k, v] : m) out.push_back(k);
  return out;
}
std::vector<std::string> Content::TemplateNames() const { return Keys(templates_); }
std::vector<std::string> Content::SceneNames() const { return Keys(scenes_); }
std::vector<std::string> Content::DataNames() const { return Keys(data_); }

static bool ReadJsonFile(const fs::path& p, Json& out, std::vector<ContentError>& errors) {
  std::ifstream in(p, std::ios::binary);
  if (!in) {
    errors.push_back({p.string(), "", "cannot be read"});
    return false;
  }
  std::stringstream ss;
  ss << in.rdbuf();
  // The parser throws on malformed text. Turning that into a list entry lets the caller go on with
  // the next file.
  try {
    out = Json::parse(ss.str());
  } catch (const std::exception& e) {
    errors.push_back({p.string(), "", std::string("is not valid JSON: ") + e.what()});
    return false;
  }
  return true;
}

static std::vector<fs::path> JsonFiles(const fs::path& dir) {
  std::vector<fs::path> out;
  // Passing an error code makes a missing folder give an empty list instead of an exception, so
  // each subfolder of the content is optional.
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) return out;
  for (auto& e : fs::recursive_directory_iterator(dir, ec))
    if (e.is_regular_file() && e.path().extension() == ".json") out.push_back(e.path());
  // The file system gives no fixed order. Sorting makes the load order, and with it the winner
  // among duplicate names, the same on each run.
  std::sort(out.begin(), out.end());
  return out;
}

static std::shared_ptr<Sprite> MakeSprite(const Json& s, const fs::path& file, const fs::path& dir,
                                          std::vector<ContentError>& errors, size_t index) {
  // Errors name the sprite by position, and by name once that is known, as in
  // "sprites[2](coin).file".
  std::string where = "sprites[" + std::to_string(index) + "]";
  if (!s.is_object() || !s.contains("name") || !s["name"].is_string()) {
    errors.push_back({file.string(), where + ".name", "missing sprite name"});
    return nullptr;
  }
  std::string name = s["name"].get<std::string>();
  where += "(" + name + ")";
  auto tex = std::make_shared<Texture2D>();
  tex->name = name;
  if (s.contains("file")) {
    if (!s["file"].is_string()) {
      errors.push_back({file.string(), where + ".file", "expected a file name"});
      return nullptr;
    }
    fs::path png = dir / s["file"].get<std::string>();
    // A file that cannot be opened yields no bytes, so it ends in the same error as one that
    // LoadImage refuses.
    std::ifstream in(png, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) bytes.clear();
    if (bytes.empty() || !tex->LoadImage(bytes)) {
      errors.push_back({file.string(), where + ".file", "cannot read PNG " + png.string()});
      return nullptr;
    }
  } else {
    // Without a file the picture is drawn from the shape fields, 16 by 16 pixels by default. The
    // limit keeps one bad number from asking for a huge texture.
    int w = s.value("width", 16), h = s.value("height", 16);
    if (w <= 0 || h <= 0 || w > 2048 || h > 2048) {
      errors.push_back({file.string(), where + ".width", "size must be 1..2048"});
      return nullptr;
    }
    Color fill = Color::White(), border = Color::Black();
    // A missing key keeps the default colour and counts as success. A value that is not a text
    // becomes an empty one, which the parser refuses. Since '#' is put in front of other texts,
    // only hex works here: "red" turns into "#red" and fails.
    auto readColor = [&](const char* key, Color& c) {
      if (!s.contains(key)) return true;
      std::string t = s[key].is_string() ? s[key].get<std::string>() : "";
      if (!t.empty() && t[0] != '#') t = "#" + t;
      if (!TryParseHtmlString(t, c)) {
        errors.push_back({file.string(), where + "." + key, "not a colour"});
        return false;
      }
      return true;
    };
    if (!readColor("color", fill) || !readColor("borderColor", border)) return nullptr;
    std::string shape = s.value("shape", std::string("rect"));
    // Read once, not per pixel: every sprite of the content is drawn at start-up.
    enum class Shape { Rect, Circle, Ring, Triangle } kind = Shape::Rect;
    if (shape == "circle") kind = Shape::Circle;
    else if (shape == "ring") kind = Shape::Ring;
    else if (shape == "triangle") kind = Shape::Triangle;
    else if (shape != "rect") {
      errors.push_back({file.string(), where + ".shape", "unknown shape '" + shape + "'"});
      return nullptr;
    }
    int bw = s.value("border", 0);
    tex->Reinitialize(w, h);
    Color32 f32 = ToColor32(fill), b32 = ToColor32(border);
    // The centre is measured between pixel indices, which keeps shapes symmetric. For w = 4, cx is
    // 1.5 and rx is 2, so columns 0 and 3 lie at -0.75 and 0.75.
    float cx = (w - 1) / 2.0f, cy = (h - 1) / 2.0f, rx = w / 2.0f, ry = h / 2.0f;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        bool inside = true, onBorder = false;
        if (kind == Shape::Circle || kind == Shape::Ring) {
          float dx = (x - cx) / rx, dy = (y - cy) / ry;
          float d = dx * dx + dy * dy;
          inside = d <= 1.0f;
          // This is the border's inner edge as a share of the radius. At 16 by 16 with a border of
          // 2 it is 1 - 2/8 = 0.75. Since d is a squared distance, it is compared with 0.75
          // squared, so pixels from 0.5625 to 1 get the border colour.
          float inner = 1.0f - float(bw) / std::min(rx, ry);
          onBorder = inside && bw > 0 && d >= inner * inner;
          // A ring keeps only its border pixels, so a ring with border 0 draws nothing.
          if (kind == Shape::Ring && !onBorder) inside = false;
        } else if (kind == Shape::Triangle) {
          // Points up (+y): width shrinks towards the top.
          float half = rx * (1.0f - float(y) / float(h));
          // At 16 by 16 the half width is 8 in row 0 and 0.5 in row 15, which still covers the
          // middle columns 7 and 8. This branch leaves onBorder false, so a triangle is filled
          // with one colour.
          inside = std::fabs(x - cx) <= half;
        } else {
          onBorder = bw > 0 && (x < bw || y < bw || x >= w - bw || y >= h - bw);
        }
        // Pixels outside the shape are not written and keep what Reinitialize left there.
        if (inside) tex->SetPixel32(x, y, onBorder ? b32 : f32);
      }
  }
  Vec2 pivot(0.5f, 0.5f);
  if (s.contains("pivot") && s["pivot"].is_array() && s["pivot"].size() == 2)
    pivot = Vec2(s["pivot"][0].get<float>(), s["pivot"][1].get<float>());
  // By default the density equals the texture's width, which makes the sprite one unit wide: 64
  // pixels at 64 pixels per unit.
  float ppu = s.value("pixelsPerUnit", float(tex->width() > 0 ? tex->width() : 1));
  // Zero and negative densities fall back to 1.
  if (!(ppu > 0)) ppu = 1;
  return Sprite::Create(tex, Rect{0, 0, float(tex->width()), float(tex->height())}, pivot, ppu, name);
}

bool Content::LoadDirectory(const std::string& dirText, std::vector<ContentError>& errors) {
  // The list may already hold errors from earlier work, so success is judged by whether it grew.
  // Entries that loaded well stay in the catalogue even when the result is false.
  size_t before = errors.size();
  fs::path dir(dirText);
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    errors.push_back({dirText, "", "content folder not found"});
    return false;
  }
  auto loadNamed = [&](const char* sub, std::map<std::string, Entry, std::less<>>& map, const std::string& kind) {
    for (auto& p : JsonFiles(dir / sub)) {
      Json j;
      if (!ReadJsonFile(p, j, errors)) continue;
      if (!j.is_object()) {
        errors.push_back({p.string(), "", "expected a JSON object"});
        continue;
      }
      // The file name without its extension is the default, so "car.json" defines "car" unless a
      // "name" field says otherwise.
      std::string name = p.stem().string();
      if (j.contains("name")) {
        if (!j["name"].is_string()) {
          errors.push_back({p.string(), "name", "expected a text"});
          continue;
        }
        name = j["name"].get<std::string>();
      }
      AddEntry(map, kind, name, std::move(j), p.string(), &errors);
    }
  };
  loadNamed("templates", templates_, "template");
  loadNamed("scenes", scenes_, "scene");
  loadNamed("data", data_, "data asset");

  for (auto& p : JsonFiles(dir / "materials")) {
    Json j;
    if (!ReadJsonFile(p, j, errors)) continue;
    if (!j.is_object() || !j.contains("materials") || !j["materials"].is_array()) {
      errors.push_back({p.string(), "materials", "expected a list of materials"});
      continue;
    }
    for (size_t i = 0; i < j["materials"].size(); ++i) {
      const Json& m = j["materials"][i];
      if (!m.is_object() || !m.contains("name") || !m["name"].is_string()) {
        errors.push_back({p.string(), "materials[" + std::to_string(i) + "].name", "missing material name"});
        continue;
      }
      AddEntry(materials_, "material", m["name"].get<std::string>(), m, p.string(), &errors);
    }
  }
  for (auto& p : JsonFiles(dir / "sprites")) {
    Json j;
    if (!ReadJsonFile(p, j, errors)) continue;
    if (!j.is_object() || !j.contains("sprites") || !j["sprites"].is_array()) {
      errors.push_back({p.string(), "sprites", "expected a list of sprites"});
      continue;
    }
    for (size_t i = 0; i < j["sprites"].size(); ++i) {
      // Picture files are looked up relative to the folder of the JSON file that lists them, which
      // may lie below "sprites".
      auto s = MakeSprite(j["sprites"][i], p, p.parent_path(), errors, i);
      if (!s) continue;
      // The sprite is already drawn when the repeat is noticed; it is then dropped and the first
      // one stays.
      if (sprites_.count(s->name)) {
        errors.push_back({p.string(), "sprites[" + std::to_string(i) + "].name", "sprite '" + s->name + "' is defined twice"});
        continue;
      }
      sprites_[s->name] = s;
    }
  }
  for (auto& p : JsonFiles(dir / "audio")) {
    Json j;
    if (!ReadJsonFile(p, j, errors)) continue;
    if (!j.is_object() || !j.contains("clips") || !j["clips"].is_array()) {
      errors.push_back({p.string(), "clips", "expected a list of clips"});
      continue;
    }
    for (size_t i = 0; i < j["clips"].size(); ++i) {
      const Json& c = j["clips"][i];
      std::string where = "clips[" + std::to_string(i) + "]";
      if (!c.is_object() || !c.contains("name") || !c["name"].is_string()) {
        errors.push_back({p.string(), where + ".name", "missing clip name"});
        continue;
      }
      auto clip = std::make_shared<AudioClip>();
      clip->name = c["name"].get<std::string>();
      if (c.contains("length")) {
        if (!c["length"].is_number() || !(c["length"].get<double>() > 0)) {
          errors.push_back({p.string(), where + ".length", "expected a positive number of seconds"});
          continue;
        }
        clip->length = c["length"].get<float>();
      }
      clips_[clip->name] = clip;
    }
  }
  return errors.size() == before;
}

// ---- building ---------------------------------------------------------------

namespace {

// State shared by one whole build, including the templates nested in it. It holds references to
// the scene and the caller's error list, so it must not outlive the call that made it.
struct BuildSession {
  Scene& scene;
  // Objects created so far at all levels, kept so that Finish can take the building mark off each
  // of them.
  std::vector<GameObject*> built;
  std::vector<ContentError>& errors;
  int depth = 0;
  std::vector<std::string> building = {};  // templates being built, outermost first
  bool cycleReported = false;
};

// The context stores pointers to the caller's id table and deferred list, so both must live until
// the deferred work has run. For a scene without a client the asset and material lookups stay
// unset.
LoadContext MakeCtx(Scene& scene, BuildSession& s, const std::string& file,
                    std::unordered_map<std::string, GameObject*>& ids, std::vector<std::function<void()>>& deferred) {
  LoadContext ctx;
  ctx.content = scene.content();
  ctx.client = scene.client();
  ctx.scene = &scene;
  ctx.file = file;
  ctx.ids = &ids;
  ctx.deferred = &deferred;
  ctx.errors = &s.errors;
  if (Client* c = scene.client()) {
    // The lookups capture the bare client pointer and are usable only while that client lives.
    ctx.findAsset = [c](std::string_view n, std::type_index t) { return c->assets().Find(n, t); };
    ctx.findMaterial = [c](std::string_view n) { return c->assets().GetMaterial(n); };
  }
  return ctx;
}

}  // namespace

// Gathers the builder's access to object and scene internals in one named type. A class can
// befriend such a type from its header, which it cannot do with the static functions here.
struct BuildAccess {
  static GameObject* NewObject(Scene& s, std::string name, Transform* parent);
  static void SetBuilding(GameObject* go, bool on);
  static void SetTemplateName(GameObject* go, const std::string& n);
  static void Discard(Scene& s, GameObject* go);
  static void Activate(GameObject* go);
};

static GameObject* BuildObject(BuildSession& s, const Json& j, LoadContext& ctx, Transform* parent);

static GameObject* BuildTemplateInto(BuildSession& s, std::string_view templateName, Transform* parent,
                                     const LoadContext& outer, const std::string& field) {
  const Content* content = s.scene.content();
  const Json* tj = content ? content->Template(templateName) : nullptr;
  if (!tj) {
    outer.Error(field, "no template named '" + std::string(templateName) + "'");
    return nullptr;
  }
  // Refused at the first repeat: building the copies first grows as (children per level)^depth.
  if (std::find(s.building.begin(), s.building.end(), templateName) != s.building.end()) {
    // The flag limits this message to one per build, since a template may name itself in several
    // children.
    if (!s.cycleReported) outer.Error(field, "template '" + std::string(templateName) + "' contains itself");
    s.cycleReported = true;
    return nullptr;
  }
  // The outermost template enters at depth 0 and the check comes before the increment, so 17
  // templates may be open at once and the next one is refused. Names cannot repeat in that chain,
  // so this stops only long rows of different templates.
  if (s.depth > 16) {
    outer.Error(field, "templates nest too deep");
    return nullptr;
  }
  ++s.depth;
  s.building.emplace_back(templateName);
  // Each copy of a template gets its own id table and deferred list. Two copies in one scene can
  // therefore use the same ids without a clash, and the surrounding file cannot reach the ids
  // inside.
  std::unordered_map<std::string, GameObject*> ids;
  std::vector<std::function<void()>> deferred;
  LoadContext ctx = MakeCtx(s.scene, s, content->FileOf("template:" + std::string(templateName)), ids, deferred);
  GameObject* go = BuildObject(s, *tj, ctx, parent);
  // Runs once the template's whole tree exists, so deferred work can resolve ids of objects listed
  // later in the file. It has to happen before ids goes out of scope.
  for (auto& d : deferred) d();
  s.building.pop_back();
  --s.depth;
  // When a template's root is itself an instance of another template, the inner call sets its name
  // first and this one overwrites it. The object ends up with the outermost name.
  if (go) BuildAccess::SetTemplateName(go, std::string(templateName));
  return go;
}

// A key that is absent or fails to read leaves that part of the transform alone. On a template
// instance the template's own value then remains.
static void ApplyPose(const Json& j, GameObject* go, LoadContext& ctx) {
  Transform& t = go->transform();
  if (j.contains("position")) {
    Vec3 p;
    if (FieldCodec<Vec3>::Read(j["position"], p, ctx, "position")) t.SetLocalPosition(p);
  }
  if (j.contains("rotation")) {
    Quat q;
    if (FieldCodec<Quat>::Read(j["rotation"], q, ctx, "rotation")) t.SetLocalRotation(q);
  }
  if (j.contains("scale")) {
    Vec3 sc;
    if (FieldCodec<Vec3>::Read(j["scale"], sc, ctx, "scale")) t.SetLocalScale(sc);
  }
}

// Serves both new objects and template instances. For an instance it runs after the template has
// applied its own header, so the instance's values win.
static void ApplyHeader(const Json& j, GameObject* go, LoadContext& ctx) {
  if (j.contains("name")) {
    if (j["name"].is_string())
      go->SetName(j["name"].get<std::string>());
    else
      ctx.Error("name", "expected a text");
  }
  if (j.contains("tag")) {
    if (j["tag"].is_string())
      go->SetTag(j["tag"].get<std::string>());
    else
      ctx.Error("tag", "expected a text");
  }
  if (j.contains("layer")) {
    LayerField l;
    if (FieldCodec<LayerField>::Read(j["layer"], l, ctx, "layer")) go->SetLayer(l.value);
  }
  if (j.contains("active")) {
    if (j["active"].is_boolean())
      go->SetActive(j["active"].get<bool>());
    else
      ctx.Error("active", "expected true or false");
  }
  ApplyPose(j, go, ctx);
}

static bool ApplyComponentFields(Component& c, const ComponentRegistry::Entry& e, const Json& fields, LoadContext& ctx) {
  return e.apply(c, fields, ctx);
}

static void RegisterId(const Json& j, GameObject* go, LoadContext& ctx) {
  if (!j.contains("id")) return;
  if (!j["id"].is_string()) {
    ctx.Error("id", "expected a text");
    return;
  }
  std::string id = j["id"].get<std::string>();
  // The slash is refused because ResolveId uses it to split an id from a child path.
  if (id.empty() || id.find('/') != std::string::npos) {
    ctx.Error("id", "an id is a non-empty text without '/'");
    return;
  }
  if (ctx.ids->count(id)) {
    ctx.Error("id", "id '" + id + "' is used twice");
    return;
  }
  (*ctx.ids)[id] = go;
}

static GameObject* BuildObject(BuildSession& s, const Json& j, LoadContext& ctxIn, Transform* parent) {
  // The copy lets `where` grow for this object and its children without changing it for siblings.
  // The id table, deferred list and error list are pointers and stay shared.
  LoadContext ctx = ctxIn;
  if (!j.is_object()) {
    ctx.Error("", "expected an object");
    return nullptr;
  }
  static const char* kKeys[] = {"id",       "name",     "tag",      "layer",     "active", "position", "rotation",
                                "scale",    "template", "overrides", "components", "children", "static"};
  // An unknown key is reported but does not stop the object from being built. Finish decides later
  // whether an error discards the result.
  for (auto it = j.begin(); it != j.end(); ++it) {
    bool known = false;
    for (auto* k : kKeys)
      if (it.key() == k) known = true;
    // A scene file's object may carry sections that systems read.
    if (!known && it.key().rfind("_", 0) != 0) ctx.Error(it.key(), "unknown object key");
  }

  GameObject* go = nullptr;
  if (j.contains("template")) {
    if (!j["template"].is_string()) {
      ctx.Error("template", "expected a template name");
      return nullptr;
    }
    std::string tname = j["template"].get<std::string>();
    // The template gives the parts; an instance changes them through overrides only.
    for (const char* k : {"components", "children"})
      if (j.contains(k)) ctx.Error(k, "not allowed on a template instance (use overrides)");
    go = BuildTemplateInto(s, tname, parent, ctx, "template");
    if (!go) return nullptr;
    // The path takes the name the template gave, since the header that may rename the instance is
    // applied on the next line.
    ctx.where = ctx.Qualified(go->name());
    ApplyHeader(j, go, ctx);
    if (j.contains("overrides")) {
      const Json& ov = j["overrides"];
      if (!ov.is_object()) {
        ctx.Error("overrides", "expected an object keyed by component type");
      } else {
        for (auto it = ov.begin(); it != ov.end(); ++it) {
          // The key is split at its last colon into a child path and a component type.
          // "Body/Wheel:Light" means the Light component on the child Body/Wheel, and plain
          // "Light" means the one on the instance's root.
          std::string key = it.key();
          std::string path, type = key;
          if (size_t c = key.rfind(':'); c != std::string::npos) {
            path = key.substr(0, c);
            type = key.substr(c + 1);
          }
          GameObject* target = go;
          if (!path.empty()) {
            Transform* t = go->transform().Find(path);
            if (!t) {
              ctx.Error("overrides." + key, "no child '" + path + "'");
              continue;
            }
            target = &t->gameObject();
          }
          const auto* e = ComponentRegistry::Global().Find(type);
          if (!e) {
            ctx.Error("overrides." + key, "unknown component type '" + type + "'");
            continue;
          }
          // The first component of that registered type is taken, so with two of the same type on
          // one object the second cannot be overridden.
          Component* comp = nullptr;
          for (auto& c : target->components())
            if (c->registeredType() == type) {
              comp = c.get();
              break;
            }
          if (!comp) {
            ctx.Error("overrides." + key, "the object has no '" + type + "' component");
            continue;
          }
          LoadContext sub = ctx;
          sub.where = ctx.Qualified(key);
          ApplyComponentFields(*comp, *e, it.value(), sub);
        }
      }
    }
  } else {
    std::string name = j.contains("name") && j["name"].is_string() ? j["name"].get<std::string>() : "GameObject";
    go = BuildAccess::NewObject(s.scene, name, parent);
    // Only this branch adds to the list. The objects of a template instance were added by the
    // nested call that created them.
    s.built.push_back(go);
    // The mark is set before header, components and children are applied and stays until Finish
    // removes it, when the whole tree is in place.
    BuildAccess::SetBuilding(go, true);
    ctx.where = ctx.Qualified(name);
    ApplyHeader(j, go, ctx);
    if (j.contains("components")) {
      const Json& comps = j["components"];
      if (!comps.is_array()) {
        ctx.Error("components", "expected a list");
      } else {
        for (size_t i = 0; i < comps.size(); ++i) {
          const Json& cj = comps[i];
          std::string field = "components[" + std::to_string(i) + "]";
          if (!cj.is_object() || !cj.contains("type") || !cj["type"].is_string()) {
            ctx.Error(field + ".type", "missing component type");
            continue;
          }
          std::string type = cj["type"].get<std::string>();
          const auto* e = ComponentRegistry::Global().Find(type);
          if (!e) {
            ctx.Error(field + ".type", "unknown component type '" + type + "'");
            continue;
          }
          // The component is attached before its fields are read, so the apply step fills a part
          // that already belongs to its object.
          Component& c = e->add(*go);
          LoadContext sub = ctx;
          sub.where = ctx.Qualified(type);
          ApplyComponentFields(c, *e, cj, sub);
        }
      }
    }
    if (j.contains("children")) {
      const Json& kids = j["children"];
      if (!kids.is_array()) {
        ctx.Error("children", "expected a list");
      } else {
        // A child that fails returns null, which is ignored here: its error is already listed and
        // its siblings are still built.
        for (size_t i = 0; i < kids.size(); ++i) BuildObject(s, kids[i], ctx, &go->transform());
      }
    }
  }
  // The id is recorded after the children have recorded theirs. If a parent and its child use the
  // same id, the child keeps it and the parent gets the error.
  RegisterId(j, go, ctx);
  return go;
}

GameObject* BuildAccess::NewObject(Scene& s, std::string name, Transform* parent) { return s.NewObject(std::move(name), parent); }
void BuildAccess::SetBuilding(GameObject* go, bool on) { go->building_ = on; }
void BuildAccess::SetTemplateName(GameObject* go, const std::string& n) { go->templateName_ = n; }
void BuildAccess::Discard(Scene& s, GameObject* go) { s.DestroyNow(go); }
// An object that is switched off, or sits below one that is, is left alone here.
void BuildAccess::Activate(GameObject* go) {
  if (go->activeInHierarchy()) go->Activate(true);
}

static GameObject* Finish(BuildSession& s, GameObject* root, size_t errorsBefore, bool keepOnError) {
  // The marks come off whether the tree is kept or discarded. Errors are counted from
  // errorsBefore, so entries already in the caller's list do not condemn this build. For a single
  // template a null root leaves nothing to clean up, because BuildObject gives up only before it
  // has created an object.
  for (GameObject* g : s.built) BuildAccess::SetBuilding(g, false);
  if (!root) return nullptr;
  if (!keepOnError && s.errors.size() > errorsBefore) {
    BuildAccess::Discard(s.scene, root);
    return nullptr;
  }
  return root;
}

GameObject* TemplateBuilder::Build(Scene& scene, std::string_view templateName, const Vec3* pos, const Quat* rot,
                                   Transform* parent, std::vector<ContentError>& errors) {
  size_t before = errors.size();
  BuildSession s{scene, {}, errors};
  LoadContext outer;
  outer.errors = &errors;
  outer.file = scene.content() ? scene.content()->FileOf("template:" + std::string(templateName)) : "";
  GameObject* go = BuildTemplateInto(s, templateName, parent, outer, "");
  // The caller's pose is set last and replaces the one from the template. A null pointer keeps the
  // template's value.
  if (go) {
    if (pos) go->transform().SetPosition(*pos);
    if (rot) go->transform().SetRotation(*rot);
  }
  // The tree is returned without being activated; that is left to the caller, as Instantiate does.
  // A single error makes the result null.
  go = Finish(s, go, before, false);
  return go;
}

GameObject* TemplateBuilder::Instantiate(Scene& scene, std::string_view templateName, const Vec3* pos, const Quat* rot,
                                         Transform* parent) {
  std::vector<ContentError> errors;
  GameObject* go = Build(scene, templateName, pos, rot, parent, errors);
  // Build returns null when it recorded an error, so a template with a mistake is logged and its
  // objects are not activated.
  for (auto& e : errors) LogError("Instantiate '{0}': {1}", std::string(templateName), e.ToString());
  if (go) BuildAccess::Activate(go);
  return go;
}

void TemplateBuilder::BuildScene(Scene& scene, const std::string& name, const Json& file, std::vector<ContentError>& errors,
                                 bool activate) {
  BuildSession s{scene, {}, errors};
  // One id table serves the whole scene file, so a reference can cross from one root object to
  // another.
  std::unordered_map<std::string, GameObject*> ids;
  std::vector<std::function<void()>> deferred;
  std::string path = scene.content() ? scene.content()->FileOf("scene:" + name) : name;
  LoadContext ctx = MakeCtx(scene, s, path, ids, deferred);
  std::vector<GameObject*> roots;
  if (file.contains("objects")) {
    const Json& objs = file["objects"];
    if (!objs.is_array()) {
      ctx.Error("objects", "expected a list");
    } else {
      for (size_t i = 0; i < objs.size(); ++i) {
        LoadContext sub = ctx;
        // BuildObject adds the object's name to this, which gives paths such as
        // "objects[2].Player.position".
        sub.where = "objects[" + std::to_string(i) + "]";
        if (GameObject* go = BuildObject(s, objs[i], sub, nullptr)) roots.push_back(go);
      }
    }
  }
  // This waits for the last root, so deferred work can refer to objects anywhere in the file.
  for (auto& d : deferred) d();
  // With a null root this call only removes the building marks. Unlike a template, a scene with
  // errors keeps the objects that could be built.
  Finish(s, nullptr, 0, true);
  // Without activation the build serves to collect errors: the roots are made, filled and then
  // thrown away.
  if (!activate) {
    for (GameObject* r : roots) BuildAccess::Discard(scene, r);
    return;
  }
  // Activation starts after all roots are complete, so code run by the first one can already find
  // the last.
  for (GameObject* r : roots) BuildAccess::Activate(r);
}

}  // namespace engine
