/*
 * Finds built navigation tiles by the bytes of their input, first in a short list in memory, then
 * in a file of the cache folder, and builds them only when both miss. FindOrBuildTiles drives
 * this: the file is named by a hash of the key, while Decode compares the key itself. Encode and
 * Decode must mirror each other field by field: magic, key, tiles, warnings, then a sum over all
 * bytes before it. Trouble with the folder ends up in the notes and never fails the call.
 */
#include "platform/nav/NavTileCache.h"

#include <recastnavigation/DetourNavMesh.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>
#include <system_error>
#include <utility>


namespace nav {

namespace {

namespace fs = std::filesystem;

// Bump when the file layout or what the tiles mean changes.
constexpr char kMagic[8] = {'C', 'G', 'N', 'A', 'V', 'T', '0', '2'};
// Size in bytes of the sum that closes a file.
constexpr size_t kSum = 8;
constexpr size_t kKeptInputs = 16;

// ---- this process ---------------------------------------------------------------

std::mutex gMu;
// Oldest entry first; gMu guards it.
std::vector<std::pair<std::vector<unsigned char>, std::shared_ptr<const TileSet>>> gEntries;

std::shared_ptr<const TileSet> FindInProcess(const std::vector<unsigned char>& key) {
  std::lock_guard<std::mutex> lock(gMu);
  for (auto& e : gEntries)
    if (e.first == key) return e.second;
  return nullptr;
}

void KeepInProcess(const std::vector<unsigned char>& key, std::shared_ptr<const TileSet> tiles) {
  std::lock_guard<std::mutex> lock(gMu);
  gEntries.emplace_back(key, std::move(tiles));
  // A fifth entry pushes out the oldest. Callers that still hold those tiles share ownership and
  // are not affected.
  if (gEntries.size() > 4) gEntries.erase(gEntries.begin());
}

// ---- the cache folder -------------------------------------------------------------

std::string_view View(const std::vector<unsigned char>& b) {
  return {reinterpret_cast<const char*>(b.data()), b.size()};
}

// FNV-1a over 8-byte words, then the tail: it tells a damaged file and names
// one; the key itself is kept in the file and compared whole.
uint64_t Hash64(std::string_view b) {
  uint64_t h = 1469598103934665603ull;
  size_t i = 0;
  for (; i + 8 <= b.size(); i += 8) {
    uint64_t w;
    std::memcpy(&w, b.data() + i, 8);
    h = (h ^ w) * 1099511628211ull;
    // Multiplication carries changes only towards higher bits; this folds the high half back down
    // so that it also reaches the low bits.
    h ^= h >> 29;
  }
  for (; i < b.size(); ++i) h = (h ^ uint8_t(b[i])) * 1099511628211ull;
  return h;
}

// Integers are written byte by byte, lowest first, so the layout does not depend on the machine's
// byte order.
struct Writer {
  std::string out;
  void Raw(const void* p, size_t n) { out.append(static_cast<const char*>(p), n); }
  void U32(uint32_t v) {
    unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    Raw(b, 4);
  }
  void I32(int32_t v) { U32(uint32_t(v)); }
  void U64(uint64_t v) {
    U32(uint32_t(v));
    U32(uint32_t(v >> 32));
  }
  void Bytes(std::string_view s) {
    U32(uint32_t(s.size()));
    Raw(s.data(), s.size());
  }
};

// Counterpart of Writer. Once a read runs past the end, ok stays false and later reads give zero
// or empty, so a caller can make several reads and check ok once. The views it returns point into
// the input and live only as long as that does.
struct Reader {
  std::string_view in;
  size_t at = 0;
  bool ok = true;
  std::string_view Take(size_t n) {
    // Since at never passes the end, the subtraction cannot wrap, whereas at + n could overflow
    // for a huge n.
    if (!ok || in.size() - at < n) {
      ok = false;
      return {};
    }
    std::string_view s = in.substr(at, n);
    at += n;
    return s;
  }
  uint32_t U32() {
    std::string_view b = Take(4);
    if (!ok) return 0;
    auto u = [&](int i) { return uint32_t(uint8_t(b[size_t(i)])); };
    return u(0) | u(1) << 8 | u(2) << 16 | u(3) << 24;
  }
  int32_t I32() { return int32_t(U32()); }
  uint64_t U64() {
    // Read in a statement of its own, because the two operands of | have no fixed order of
    // evaluation and the low half comes first in the file.
    uint64_t lo = U32();
    return lo | uint64_t(U32()) << 32;
  }
  std::string_view Bytes() { return Take(U32()); }
};

std::string Encode(std::string_view key, const TileSet& set) {
  Writer w;
  w.Raw(kMagic, sizeof kMagic);
  w.Bytes(key);
  w.U32(uint32_t(set.tiles.size()));
  for (const TileBlob& t : set.tiles) {
    w.I32(t.x);
    w.I32(t.y);
    w.I32(t.polygons);
    w.Bytes(View(t.data));
  }
  w.U32(uint32_t(set.warnings.size()));
  for (const std::string& s : set.warnings) w.Bytes(s);
  w.U64(Hash64(w.out));
  // The move is spelled out because a member of a local is not moved implicitly on return.
  return std::move(w.out);
}

// A tile's data as Detour will take it: its own header, for the tile it claims to be.
bool TileLooksWhole(const TileBlob& t) {
  if (t.data.size() < sizeof(dtMeshHeader)) return false;
  dtMeshHeader h;
  std::memcpy(&h, t.data.data(), sizeof h);
  return h.magic == DT_NAVMESH_MAGIC && h.version == DT_NAVMESH_VERSION && h.x == t.x && h.y == t.y;
}

// Null when the bytes are not a whole file for this key.
std::shared_ptr<TileSet> Decode(std::string_view bytes, std::string_view key) {
  // Also keeps the subtraction on the next line from wrapping.
  if (bytes.size() < sizeof kMagic + kSum) return nullptr;
  std::string_view body = bytes.substr(0, bytes.size() - kSum);
  Reader sum{bytes.substr(body.size())};
  if (sum.U64() != Hash64(body)) return nullptr;
  Reader r{body};
  if (r.Take(sizeof kMagic) != std::string_view(kMagic, sizeof kMagic)) return nullptr;
  // Two inputs may share a hash and thus a file name; comparing the whole key keeps one from
  // getting the other's tiles.
  if (r.Bytes() != key || !r.ok) return nullptr;
  auto set = std::make_shared<TileSet>();
  uint32_t tiles = r.U32();
  for (uint32_t i = 0; r.ok && i < tiles; ++i) {
    TileBlob t;
    t.x = r.I32();
    t.y = r.I32();
    t.polygons = r.I32();
    std::string_view d = r.Bytes();
    t.data.assign(d.begin(), d.end());
    // Checked per tile, so a wrong count ends the loop at the first tile that does not fit instead
    // of running on.
    if (!r.ok || !TileLooksWhole(t)) return nullptr;
    set->tiles.push_back(std::move(t));
  }
  uint32_t warnings = r.U32();
  for (uint32_t i = 0; r.ok && i < warnings; ++i) set->warnings.emplace_back(r.Bytes());
  // Bytes left over after the last warning make the file invalid as well.
  if (!r.ok || r.at != body.size()) return nullptr;
  return set;
}

std::string Hex(uint64_t v) {
  static const char* digits = "0123456789abcdef";
  std::string s(16, '0');
  // Fills from the right, one hex digit per four bits: 0x1f becomes fourteen zeros followed by 1f.
  for (int i = 15; i >= 0; --i, v >>= 4) s[size_t(i)] = digits[v & 15];
  return s;
}

// Written beside the target and renamed over it, so a reader never sees half a file.
bool WriteWhole(const fs::path& path, const std::string& bytes, std::string& why) {
  static std::atomic<unsigned> serial{0};
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  fs::path tmp = path;
  // Process id and counter keep writers in different processes, or threads of one process, off
  // each other's temporary file.
  tmp += ".tmp." + std::to_string(::getpid()) + "." + std::to_string(serial++);
  {
    std::ofstream f(tmp, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    // Closed before the check, so that an error in writing out the last buffered bytes is seen
    // too.
    f.close();
    if (!f) {
      why = "cannot write " + tmp.string();
      fs::remove(tmp, ec);
      return false;
    }
  }
  fs::rename(tmp, path, ec);
  if (ec) {
    why = ec.message();
    fs::remove(tmp, ec);
    return false;
  }
  return true;
}

// The folder holds the last few inputs only: each change of the city leaves a file behind.
void KeepNewest(const fs::path& dir, size_t keep) {
  std::error_code ec;
  std::vector<std::pair<fs::file_time_type, fs::path>> files;
  for (auto& e : fs::directory_iterator(dir, ec)) {
    // Temporary files end in their serial number, so they are passed over here and neither counted
    // nor removed.
    if (e.path().extension() != ".tiles") continue;
    auto t = e.last_write_time(ec);
    if (!ec) files.emplace_back(t, e.path());
  }
  if (files.size() <= keep) return;
  std::sort(files.begin(), files.end());
  // Oldest first: with 18 files and keep at 16, indices 0 and 1 are removed.
  for (size_t i = 0; i + keep < files.size(); ++i) fs::remove(files[i].second, ec);
}

}  // namespace

std::string TileCacheDirectory() {
  const char* xdg = std::getenv("XDG_CACHE_HOME");
  // A variable set to an empty string counts as unset.
  if (xdg && *xdg) return (fs::path(xdg) / "citygame" / "navmesh").string();
  const char* home = std::getenv("HOME");
  if (home && *home) return (fs::path(home) / ".cache" / "citygame" / "navmesh").string();
  return {};
}

void ClearProcessTileCache() {
  std::lock_guard<std::mutex> lock(gMu);
  gEntries.clear();
}

std::shared_ptr<const TileSet> FindOrBuildTiles(const std::vector<unsigned char>& key,
                                                const std::function<std::shared_ptr<const TileSet>()>& build,
                                                NavTileSource& source, std::vector<std::string>& notes) {
  if (auto tiles = FindInProcess(key)) {
    source = NavTileSource::Process;
    return tiles;
  }
  std::string dir = TileCacheDirectory();
  fs::path file = dir.empty() ? fs::path() : fs::path(dir) / (Hex(Hash64(View(key))) + ".tiles");
  if (!file.empty()) {
    // A file that does not open is an ordinary miss and leaves no note; only one that opens but
    // does not decode is reported.
    std::ifstream f(file, std::ios::binary);
    if (f) {
      std::ostringstream bytes;
      bytes << f.rdbuf();
      if (auto tiles = Decode(bytes.str(), View(key))) {
        source = NavTileSource::CacheFolder;
        KeepInProcess(key, tiles);
        return tiles;
      }
      notes.push_back("navigation cache: '" + file.string() + "' is damaged; the mesh is built again");
    }
  }
  // Runs without gMu held, so a long build does not block lookups from other threads. It must
  // return a set, not null, because Encode dereferences it.
  std::shared_ptr<const TileSet> tiles = build();
  source = NavTileSource::Built;
  KeepInProcess(key, tiles);
  std::string why;
  if (file.empty()) return tiles;
  if (WriteWhole(file, Encode(View(key), *tiles), why))
    KeepNewest(file.parent_path(), kKeptInputs);
  else
    notes.push_back("navigation cache: cannot keep the mesh in '" + file.string() + "': " + why);
  return tiles;
}

}  // namespace nav
