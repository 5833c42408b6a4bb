#pragma once
// Private to src/platform/nav: built tiles kept for the inputs they came from,
// in this process and in the user's cache folder, so the same city is built once.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/nav/NavTypes.h"

namespace nav {

struct TileBlob {
  int x = 0, y = 0, polygons = 0;
  std::vector<unsigned char> data;  // Detour tile data
};

struct TileSet {
  std::vector<TileBlob> tiles;  // in tile order
  std::vector<std::string> warnings;
};

// The folder of kept tiles: $XDG_CACHE_HOME/citygame/navmesh, else
// ~/.cache/citygame/navmesh; empty when neither variable is set.
std::string TileCacheDirectory();

// The tiles for `key` (every byte the build depends on): from this process's
// last few builds, else from the cache folder (checked; a damaged file is
// rebuilt and written again), else from build(), then kept in both (the folder
// keeps the newest few inputs). `source`
// says which; `notes` gets what went wrong with the cache folder.
std::shared_ptr<const TileSet> FindOrBuildTiles(const std::vector<unsigned char>& key,
                                                const std::function<std::shared_ptr<const TileSet>()>& build,
                                                NavTileSource& source, std::vector<std::string>& notes);

void ClearProcessTileCache();

}  // namespace nav
