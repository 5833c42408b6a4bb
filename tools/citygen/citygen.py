#!/usr/bin/env python3
"""Writes the match city, content/scenes/DefaultScene.json, the same every time.

    python3 tools/citygen/citygen.py            # writes the scene
    python3 tools/citygen/citygen.py --check    # exits 1 when the committed file differs

The city is a 5 x 5 grid of 30 m blocks between 10 m streets (centre lines at
x, z = -100, -60, ..., 100), with the sea south of the last street. Four
districts: 0 the gang-free centre (the 3 x 3 middle blocks), 1 the west, 2 the
north-east and 3 the south-east. Three blocks are parks: a pond (district 1),
low walls to climb (district 2) and stepped terraces (district 3); the centre
block has a raised plaza. Everything one can stand on is on the layer "Build".

Top-level objects of the scene that this script does not make (the match's own
objects, added by hand) are kept, after the city's, in the order they stand.
"""
import argparse
import json
import os
import random
import sys

SEED = 20240611
STREETS = [-100.0, -60.0, -20.0, 20.0, 60.0, 100.0]
HALF_STREET = 5.0
BLOCK_CENTRES = [-80.0, -40.0, 0.0, 40.0, 80.0]
HALF_BLOCK = 15.0
RING_INSET = 1.5        # the pedestrians' walk, from the block's edge
BUILDING_INSET = 3.0    # buildings stand this far in from the block's edge
LANE = 2.5              # lane centre from the street's centre line
APPROACH = 7.0          # road waypoints before and after a crossing
EDGE = 105.0            # outer edge of the outer streets
WORLD = 110.0           # the city's land ends here (west, north, east)
SEA_SOUTH = -130.0

# District rectangles: (upperLeft x, z), (downerRight x, z); earlier ones win where they overlap.
DISTRICTS = [
    ("District0", (-60.0, 60.0), (60.0, -60.0), [0.8, 0.8, 0.8, 1.0]),
    ("District1", (-WORLD, WORLD), (-20.0, -WORLD), [0.9, 0.2, 0.2, 1.0]),
    ("District2", (-20.0, WORLD), (WORLD, 20.0), [0.2, 0.8, 0.2, 1.0]),
    ("District3", (-20.0, 20.0), (WORLD, -WORLD), [0.2, 0.4, 0.95, 1.0]),
]

POND_BLOCK = (-80.0, 40.0)
WALLS_BLOCK = (40.0, 80.0)
TERRACE_BLOCK = (80.0, -80.0)
PLAZA_BLOCK = (0.0, 0.0)


def r3(v):
    v = round(float(v), 3)
    return 0.0 if v == 0 else v


def vec(*v):
    return [r3(x) for x in v]


def district_of(x, z):
    for i, (_, ul, dr, _) in enumerate(DISTRICTS):
        if ul[0] <= x <= dr[0] and dr[1] <= z <= ul[1]:
            return i
    return -1


def box(name, x0, x1, y0, y1, z0, z1, layer="Build", tag=None, trigger=False, oid=None, friction=None):
    """A static box from its bounds."""
    obj = {}
    if oid:
        obj["id"] = oid
    obj["name"] = name
    if tag:
        obj["tag"] = tag
    obj["layer"] = layer
    obj["position"] = vec((x0 + x1) / 2, (y0 + y1) / 2, (z0 + z1) / 2)
    comp = {"type": "BoxCollider", "size": vec(x1 - x0, y1 - y0, z1 - z0)}
    if trigger:
        comp["isTrigger"] = True
    if friction is not None:
        comp["friction"] = friction
    obj["components"] = [comp]
    return obj


def group(name, children):
    return {"name": name, "children": children}


class City:
    def __init__(self):
        self.rng = random.Random(SEED)
        self.buildings = []
        self.ground = []
        self.water = []
        self.ledges = []
        self.links = []
        self.walls = []
        self.ped_points = {}     # id -> (x, y, z)
        self.ped_next = {}       # id -> [ids]
        self.ped_prev = {}
        self.ped_groups = []     # (name, district, [ids])
        self.road_points = {}
        self.road_next = {}
        self.road_groups = []
        self.weapon_sets = [[] for _ in DISTRICTS]
        self.car_sets = [[] for _ in DISTRICTS]

    # ---- ground, water, buildings ------------------------------------------------

    def build_ground(self):
        for i, c in enumerate(STREETS):
            self.ground.append(box("Street_EW_%d" % i, -EDGE, EDGE, -1, 0, c - HALF_STREET, c + HALF_STREET, tag="Road"))
            self.ground.append(box("Street_NS_%d" % i, c - HALF_STREET, c + HALF_STREET, -1, 0, -EDGE, EDGE, tag="Road"))
        # The land beyond the outer streets, west, north and east, with a wall at its edge.
        self.ground.append(box("Verge_W", -WORLD, -EDGE, -1, 0, -EDGE, WORLD))
        self.ground.append(box("Verge_E", EDGE, WORLD, -1, 0, -EDGE, WORLD))
        self.ground.append(box("Verge_N", -EDGE, EDGE, -1, 0, EDGE, WORLD))
        self.walls.append(box("CityWall_W", -WORLD - 1, -WORLD, 0, 3, -EDGE, WORLD + 1))
        self.walls.append(box("CityWall_E", WORLD, WORLD + 1, 0, 3, -EDGE, WORLD + 1))
        self.walls.append(box("CityWall_N", -WORLD - 1, WORLD + 1, 0, 3, WORLD, WORLD + 1))
        # The sea along the south quay: a trigger to drown in, over a bed that nothing walks on.
        self.water.append(box("Sea", -WORLD - 20, WORLD + 20, -3, -0.3, SEA_SOUTH, -EDGE, layer="Water", tag="Water",
                              trigger=True))
        self.water.append(box("SeaBed", -WORLD - 20, WORLD + 20, -4, -3, SEA_SOUTH, -EDGE, layer="Water"))
        for bx in BLOCK_CENTRES:
            for bz in BLOCK_CENTRES:
                x0, x1, z0, z1 = bx - HALF_BLOCK, bx + HALF_BLOCK, bz - HALF_BLOCK, bz + HALF_BLOCK
                name = "Block_%d_%d" % (int(bx), int(bz))
                if (bx, bz) == POND_BLOCK:
                    self.pond(name, x0, x1, z0, z1)
                    continue
                self.ground.append(box(name, x0, x1, -1, 0, z0, z1))
                if (bx, bz) == WALLS_BLOCK:
                    self.climbing_walls(bx, bz)
                elif (bx, bz) == TERRACE_BLOCK:
                    self.terraces(bx, bz)
                elif (bx, bz) == PLAZA_BLOCK:
                    self.plaza(bx, bz)
                else:
                    self.block_buildings(bx, bz)

    def ledge(self, name, x0, x1, y1, z0, z1):
        # Made to be climbed: a character that walks into one while it jumps must
        # slide up its face, not be held there by friction.
        self.ledges.append(box(name, x0, x1, 0, y1, z0, z1, friction=0.0))

    def pond(self, name, x0, x1, z0, z1):
        px0, px1, pz0, pz1 = x0 + 7, x1 - 7, z0 + 7, z1 - 7
        # The park's ground has a hole where the pond is.
        self.ground.append(box(name + "_S", x0, x1, -1, 0, z0, pz0))
        self.ground.append(box(name + "_N", x0, x1, -1, 0, pz1, z1))
        self.ground.append(box(name + "_W", x0, px0, -1, 0, pz0, pz1))
        self.ground.append(box(name + "_E", px1, x1, -1, 0, pz0, pz1))
        self.water.append(box("Pond", px0, px1, -2.5, -0.3, pz0, pz1, layer="Water", tag="Water", trigger=True))
        self.water.append(box("PondBed", px0, px1, -3.5, -2.5, pz0, pz1, layer="Water"))

    def climbing_walls(self, bx, bz):
        # Low walls a player can grab and climb; pedestrians jump over the middle one.
        for i, dz in enumerate((-6.0, 0.0, 6.0)):
            self.ledge("Ledge_%d_%d_%d" % (int(bx), int(bz), i), bx - 7, bx + 7, 1.4, bz + dz - 0.4, bz + dz + 0.4)
        self.link("WallVault_%d_%d" % (int(bx), int(bz)), (bx, 0, bz + 3), (bx, 0, bz - 3), 2.0, True)

    def terraces(self, bx, bz):
        # Two steps: 1.2 high, then 2.4; a jump leads down from the top to the street side.
        self.ledge("Terrace_Low", bx - 10, bx + 10, 1.2, bz - 10, bz + 10)
        self.ledge("Terrace_High", bx - 4, bx + 4, 2.4, bz - 4, bz + 4)
        self.link("TerraceUp_W", (bx - 12, 0, bz), (bx - 8.5, 1.2, bz), 2.0, True)
        self.link("TerraceUp_N", (bx, 0, bz + 12), (bx, 1.2, bz + 8.5), 2.0, True)
        self.link("TerraceTop_S", (bx, 1.2, bz - 6.5), (bx, 2.4, bz - 2.5), 2.0, True)
        self.link("TerraceJumpDown_E", (bx + 2.5, 2.4, bz), (bx + 12, 0, bz), 2.0, False)

    def plaza(self, bx, bz):
        self.ledge("Plaza", bx - 8, bx + 8, 1.2, bz - 8, bz + 8)
        self.buildings.append(box("Fountain", bx - 2, bx + 2, 1.2, 2.0, bz - 2, bz + 2))
        for side, (sx, sz) in (("W", (-1, 0)), ("E", (1, 0)), ("S", (0, -1)), ("N", (0, 1))):
            self.link("PlazaSteps_" + side, (bx + sx * 10.5, 0, bz + sz * 10.5), (bx + sx * 6.5, 1.2, bz + sz * 6.5),
                      2.0, True)

    def block_buildings(self, bx, bz):
        x0, x1 = bx - HALF_BLOCK + BUILDING_INSET, bx + HALF_BLOCK - BUILDING_INSET
        z0, z1 = bz - HALF_BLOCK + BUILDING_INSET, bz + HALF_BLOCK - BUILDING_INSET
        layout = self.rng.choice(["one", "two_x", "two_z", "three", "four", "four"])
        gap = 2.0
        mx, mz = (x0 + x1) / 2, (z0 + z1) / 2
        if layout == "one":
            lots = [(x0 + 1, x1 - 1, z0 + 1, z1 - 1)]
        elif layout == "two_x":
            lots = [(x0, mx - gap / 2, z0, z1), (mx + gap / 2, x1, z0, z1)]
        elif layout == "two_z":
            lots = [(x0, x1, z0, mz - gap / 2), (x0, x1, mz + gap / 2, z1)]
        elif layout == "three":
            lots = [(x0, mx - gap / 2, z0, z1), (mx + gap / 2, x1, z0, mz - gap / 2), (mx + gap / 2, x1, mz + gap / 2, z1)]
        else:
            lots = [(x0, mx - gap / 2, z0, mz - gap / 2), (mx + gap / 2, x1, z0, mz - gap / 2),
                    (x0, mx - gap / 2, mz + gap / 2, z1), (mx + gap / 2, x1, mz + gap / 2, z1)]
        for (a0, a1, c0, c1) in lots:
            height = self.rng.choice([4, 5, 6, 8, 10, 12, 14])
            n = len(self.buildings)
            self.buildings.append(box("Building_%02d" % n, a0, a1, 0, height, c0, c1))

    def link(self, name, start, end, width, two_way):
        self.links.append({"name": name, "position": vec(0, 0, 0),
                           "components": [{"type": "NavMeshLink", "startPoint": vec(*start), "endPoint": vec(*end),
                                           "width": width, "bidirectional": two_way, "area": 2}]})

    # ---- pedestrian graph --------------------------------------------------------------

    def ped_point(self, pid, p):
        self.ped_points[pid] = p
        self.ped_next.setdefault(pid, [])
        self.ped_prev.setdefault(pid, [])

    def ped_link(self, a, b):
        if b not in self.ped_next[a]:
            self.ped_next[a].append(b)
        if a not in self.ped_prev[b]:
            self.ped_prev[b].append(a)

    def both_ways(self, a, b):
        self.ped_link(a, b)
        self.ped_link(b, a)

    def ring_id(self, bx, bz, k):
        return "pw_%d_%d_%02d" % (int(bx), int(bz), k)

    def build_pedestrians(self):
        # Each block's walk: 12 points counter-clockwise, corners at k = 0, 3, 6, 9.
        inner = HALF_BLOCK - RING_INSET
        steps = [-inner, -inner / 3, inner / 3, inner]
        for bx in BLOCK_CENTRES:
            for bz in BLOCK_CENTRES:
                ring = []
                for s in steps[:-1]:
                    ring.append((bx + s, bz - inner))    # south side, going east
                for s in steps[:-1]:
                    ring.append((bx + inner, bz + s))    # east side, going north
                for s in steps[:-1]:
                    ring.append((bx - s, bz + inner))    # north side, going west
                for s in steps[:-1]:
                    ring.append((bx - inner, bz - s))    # west side, going south
                ids = []
                for k, (x, z) in enumerate(ring):
                    pid = self.ring_id(bx, bz, k)
                    self.ped_point(pid, (x, 0.0, z))
                    ids.append(pid)
                for k in range(len(ids)):
                    self.ped_link(ids[k], ids[(k + 1) % len(ids)])
                if (bx, bz) == PLAZA_BLOCK:
                    top = []
                    for k, (x, z) in enumerate(((0, -4.5), (4.5, 0), (0, 4.5), (-4.5, 0))):
                        pid = "pw_plaza_%d" % k
                        self.ped_point(pid, (bx + x, 1.2, bz + z))
                        top.append(pid)
                    for k in range(4):
                        self.ped_link(top[k], top[(k + 1) % 4])
                    # Up and down the steps: south, east, north and west sides of the walk.
                    for k, ring_k in enumerate((1, 4, 7, 10)):
                        self.both_ways(top[k], ids[ring_k])
                    ids += top
                d = district_of(bx, bz)
                self.ped_groups.append(("Block_%d_%d" % (int(bx), int(bz)), d, ids))
        # Crossings at the corners, to the neighbouring blocks east and north.
        for i, bx in enumerate(BLOCK_CENTRES):
            for j, bz in enumerate(BLOCK_CENTRES):
                if i + 1 < len(BLOCK_CENTRES):
                    east = BLOCK_CENTRES[i + 1]
                    self.both_ways(self.ring_id(bx, bz, 3), self.ring_id(east, bz, 0))   # south-east to south-west
                    self.both_ways(self.ring_id(bx, bz, 6), self.ring_id(east, bz, 9))   # north-east to north-west
                if j + 1 < len(BLOCK_CENTRES):
                    north = BLOCK_CENTRES[j + 1]
                    self.both_ways(self.ring_id(bx, bz, 9), self.ring_id(bx, north, 0))  # north-west to south-west
                    self.both_ways(self.ring_id(bx, bz, 6), self.ring_id(bx, north, 3))  # north-east to south-east

    # ---- road graph --------------------------------------------------------------------------

    def build_roads(self):
        n = len(STREETS)
        heading = {"E": (1, 0), "W": (-1, 0), "N": (0, 1), "S": (0, -1)}
        right = {"E": "S", "S": "W", "W": "N", "N": "E"}
        left = {v: k for k, v in right.items()}

        def lane_offset(h):
            dx, dz = heading[h]
            return (dz * LANE, -dx * LANE)  # the right-hand side of the heading

        def rid(kind, h, i, j):
            return "rw_%s%s_%d_%d" % (kind, h, i, j)

        def exists(kind, h, i, j):
            # A road leads into the crossing from behind (entry) or away from it ahead (exit).
            dx, dz = heading[h]
            si, sj = (-dx, -dz) if kind == "in" else (dx, dz)
            return 0 <= i + si < n and 0 <= j + sj < n

        def point(kind, h, i, j):
            dx, dz = heading[h]
            ox, oz = lane_offset(h)
            back = -APPROACH if kind == "in" else APPROACH
            return (STREETS[i] + dx * back + ox, 0.0, STREETS[j] + dz * back + oz)

        for i in range(n):
            for j in range(n):
                for h in "ENWS":
                    for kind in ("in", "out"):
                        if exists(kind, h, i, j):
                            p = point(kind, h, i, j)
                            self.road_points[rid(kind, h, i, j)] = p
                            self.road_next[rid(kind, h, i, j)] = []
        # Through each crossing: straight on, right, left.
        for i in range(n):
            for j in range(n):
                for h in "ENWS":
                    if not exists("in", h, i, j):
                        continue
                    a = rid("in", h, i, j)
                    for t in (h, right[h], left[h]):
                        if exists("out", t, i, j):
                            self.road_next[a].append(rid("out", t, i, j))
        # Along each street from one crossing to the next, through a mid-block point.
        for i in range(n):
            for j in range(n):
                for h in "ENWS":
                    if not exists("out", h, i, j):
                        continue
                    dx, dz = heading[h]
                    ni, nj = i + dx, j + dz
                    a, b = rid("out", h, i, j), rid("in", h, ni, nj)
                    pa, pb = self.road_points[a], self.road_points[b]
                    mid = "rw_mid%s_%d_%d" % (h, i, j)
                    self.road_points[mid] = ((pa[0] + pb[0]) / 2, 0.0, (pa[2] + pb[2]) / 2)
                    self.road_next[mid] = [b]
                    self.road_next[a].append(mid)
                    cx = (STREETS[i] + STREETS[ni]) / 2
                    cz = (STREETS[j] + STREETS[nj]) / 2
                    self.road_groups.append(("Road%s_%d_%d" % (h, i, j), district_of(cx + lane_offset(h)[0],
                                                                                  cz + lane_offset(h)[1]),
                                             [a, mid, b]))
                    # Car spawn spots: the mid-block points of the streets.
                    d = district_of(*self.road_points[mid][::2])
                    assert d >= 0, mid
                    self.car_sets[d].append(self.road_points[mid])
        # Crossing entries with their exits' groups are already in a street's group; check all are placed.
        placed = {w for _, _, ws in self.road_groups for w in ws}
        missing = sorted(set(self.road_points) - placed)
        assert not missing, missing

    # ---- weapon spots ----------------------------------------------------------------------------

    def build_weapon_spots(self):
        # Every other block, a spot just inside a corner of the walk.
        k = 0
        for i, bx in enumerate(BLOCK_CENTRES):
            for j, bz in enumerate(BLOCK_CENTRES):
                if (i + j) % 2:
                    continue
                inner = HALF_BLOCK - RING_INSET
                corner = [(1, 1), (-1, 1), (-1, -1), (1, -1)][k % 4]
                x = bx + corner[0] * (inner - 1.0)
                z = bz + corner[1] * (inner - 1.0)
                self.weapon_sets[district_of(bx, bz)].append((x, 0.0, z))
                k += 1
        for bx, bz in (PLAZA_BLOCK, TERRACE_BLOCK):
            y = 1.2
            self.weapon_sets[district_of(bx, bz)].append((bx + 6.0, y, bz + 6.0))

    # ---- output ----------------------------------------------------------------------------------

    def scene(self):
        objects = []
        objects.append({"name": "Main Camera", "tag": "MainCamera", "position": vec(0, 20, 0),
                        "rotation": vec(90, 0, 0),
                        # Seen from above like a phone held upright: about 13 x 24 m of the city on screen.
                        "components": [{"type": "Camera", "orthographic": True, "orthographicSize": 12},
                                       {"type": "CameraController", "obstacleLayers": ["Build"]},
                                       # Fills the ring around the view: pedestrians, traffic of every
                                       # model and local weapon pickups on the city's spots.
                                       {"type": "NPCSpawner", "npcPrefab": "NPC",
                                        "carPrefab": ["Car_Sedan", "Car_Hatchback", "Car_Pickup", "Car_Sports",
                                                      "Car_Van", "Car_Muscle"],
                                        "weaponPrefab": "WeaponPickup", "chanceSpawnCar": 35,
                                        "chanceSpawnWeapon": 60, "manualCategorySpawnChances": [0.1, 0.3, 0.3, 0.2, 0.1]}]})
        objects.append({"name": "NavMesh", "components": [{
            "type": "NavMeshSurface", "agentRadius": 0.3, "agentHeight": 1.8, "agentSlope": 45, "agentClimb": 0.4,
            "voxelSize": 0.2, "tileSize": 128, "layers": ["Build"]}]})
        objects.append(group("Ground", self.ground))
        objects.append(group("Buildings", self.buildings))
        objects.append(group("Ledges", self.ledges))
        objects.append(group("CityWalls", self.walls))
        objects.append(group("Water", self.water))
        objects.append(group("NavLinks", self.links))
        objects.append(self.graph("WaypointsPedestrian", "pd", self.ped_points, self.ped_next, self.ped_prev,
                                  self.ped_groups))
        road_prev = {w: [] for w in self.road_points}
        for a in sorted(self.road_next):
            for b in self.road_next[a]:
                road_prev[b].append(a)
        objects.append(self.graph("WaypointsCars", "cd", self.road_points, self.road_next, road_prev, self.road_groups))
        objects.append(self.spots())
        objects.append({"name": "NPCManager", "components": [{"type": "NPCManager"}]})
        objects.append({"name": "CarNPCManager", "components": [{"type": "CarNPCManager"}]})
        return {"name": "DefaultScene", "objects": objects}

    def graph(self, name, prefix, points, nxt, prev, groups):
        districts = []
        for d, (dname, ul, dr, color) in enumerate(DISTRICTS):
            children = []
            gids = []
            for g, (gname, gd, ids) in enumerate(groups):
                if gd != d:
                    continue
                gid = "%s_g%d" % (prefix, g)
                gids.append(gid)
                wps = []
                for wid in ids:
                    p = points[wid]
                    wps.append({"id": wid, "name": wid, "position": vec(*p), "components": [{
                        "type": "Waypoint", "nextWaypoints": list(nxt[wid]), "previousWaypoints": list(prev[wid])}]})
                children.append({"id": gid, "name": gname, "components": [
                    {"type": "WaypointGroup", "waypoints": list(ids)}], "children": wps})
            did = "%s_%d" % (prefix, d)
            districts.append({"id": did, "name": dname, "components": [{
                "type": "WaypointDistrict", "waypointGroups": gids,
                "upperLeftCoordinate": vec(ul[0], 0, ul[1]), "downerRightCoordinate": vec(dr[0], 0, dr[1]),
                "colorGizmos": color}], "children": children})
        return {"name": name, "components": [{"type": "WaypointManager",
                                              "districts": ["%s_%d" % (prefix, d) for d in range(len(DISTRICTS))]}],
                "children": districts}

    def spots(self):
        children = []
        weapon_sets = []
        n = 0
        for d, spots in enumerate(self.weapon_sets):
            ids = []
            for p in spots:
                sid = "weaponspot_%02d" % n
                n += 1
                children.append({"id": sid, "name": "WeaponSpot_%02d" % (n - 1), "position": vec(*p)})
                ids.append(sid)
            weapon_sets.append({"spawnPointTransform": ids})
        car_sets = []
        n = 0
        for d, spots in enumerate(self.car_sets):
            ids = []
            for p in spots[::3]:
                sid = "carspot_%02d" % n
                n += 1
                children.append({"id": sid, "name": "CarSpot_%02d" % (n - 1), "position": vec(*p)})
                ids.append(sid)
            car_sets.append({"spawnPointTransform": ids})
        return {"name": "SpawnPoints", "components": [
            {"type": "WeaponSpawnManager", "weaponData": "WeaponData", "weaponSpawnPoint": weapon_sets,
             "colorBGWeapon": ["#B0B0B0", "#4F8FE0", "#E0A040", "#D05050", "#A060D0"]},
            {"type": "CarSpawnPoint", "spawnPoint": car_sets}], "children": children}


def dump(value, indent=0):
    """JSON with one line per leaf object, so that the file reads and diffs well."""
    pad = "  " * indent
    if isinstance(value, dict) and "children" in value or isinstance(value, dict) and "objects" in value:
        items = []
        for k, v in value.items():
            if k in ("children", "objects"):
                inner = ",\n".join(pad + "    " + dump(c, indent + 2) for c in v)
                items.append(pad + '  "%s": [\n%s\n%s  ]' % (k, inner, pad))
            else:
                items.append(pad + "  " + json.dumps(k) + ": " + json.dumps(v, separators=(", ", ": ")))
        return "{\n" + ",\n".join(items) + "\n" + pad + "}"
    return json.dumps(value, separators=(", ", ": "))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--out", default=os.path.join(os.path.dirname(__file__), "..", "..", "content", "scenes",
                                                   "DefaultScene.json"))
    ap.add_argument("--check", action="store_true")
    args = ap.parse_args()
    city = City()
    city.build_ground()
    city.build_pedestrians()
    city.build_roads()
    city.build_weapon_spots()
    out = os.path.normpath(args.out)
    scene = city.scene()
    made = {o["name"] for o in scene["objects"]}
    if os.path.exists(out):
        with open(out, encoding="utf-8") as f:
            old = json.load(f)
        scene["objects"] += [o for o in old.get("objects", []) if o.get("name") not in made]
    text = dump(scene) + "\n"
    if args.check:
        with open(out, encoding="utf-8") as f:
            same = f.read() == text
        print(("up to date: " if same else "differs: ") + out)
        return 0 if same else 1
    with open(out, "w", encoding="utf-8") as f:
        f.write(text)
    print("wrote %s: %d buildings, %d pedestrian waypoints, %d road waypoints, %d links" % (
        out, len(city.buildings), len(city.ped_points), len(city.road_points), len(city.links)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
