// What occupants read of a car: its seats, windows, exits and doors.
#include <cmath>

#include "gameplay/CharacterEffects.h"
#include "gameplay/cars/CarController.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Log.h"
#include "platform/engine/Transform.h"
#include "platform/net/Client.h"
#include "platform/net/NetView.h"
#include "platform/physics/PhysicsWorld.h"

namespace gameplay {

bool CarController::IsFast() const { return std::fabs(dotForward) > kFastSpeed; }

// Null stands for both an index outside pointSpawn and an empty slot, so callers need just one
// check.
engine::Transform* CarController::ExitPoint(int index) const {
  if (index < 0 || size_t(index) >= pointSpawn.size()) return nullptr;
  return pointSpawn[size_t(index)].get();
}

// Casts a ray from the car's position to the exit point and reports whether something solid in the
// mask lies between. A missing exit counts as blocked, so nobody is sent to a place that does not
// exist.
bool CarController::DoorBlocked(int exitIndex, uint32_t mask) const {
  engine::Transform* point = ExitPoint(exitIndex);
  if (!point) return true;
  const engine::Vec3 from = transform().position();
  const engine::Vec3 d = point->position() - from;
  const float len = engine::Magnitude(d);
  // An exit lying on the car's own position gives no direction to cast along, and d / len below
  // would divide by about zero; such a door counts as open.
  if (len < 0.00001f) return false;
  // The car's own body and door triggers never block its doors.
  return physics::PhysicsWorld::Of(scene()).Raycast(from, d / len, len, SolidQuery(mask, &gameObject()));
}

engine::Transform* CarController::SeatNamed(const std::string& targetParent) const {
  if (targetParent == "Driver") return driver.get();
  if (targetParent == "Passenger") return passenger.get();
  return nullptr;
}

// Window 0 belongs to the driver's seat. In the other seat the occupant's place among its siblings
// picks the window, shifted by one: the third child (index 2) gets window 3. The occupant must
// therefore already hang under the seat when this is called.
engine::Transform* CarController::WindowFor(const engine::Transform& seat, const engine::Transform& occupant) const {
  size_t index = 0;
  if (&seat != driver.get()) {
    int i = occupant.GetSiblingIndex();
    index = size_t(i < 0 ? 0 : i) + 1;
  }
  engine::GameObject* w = index < window.size() ? window[index].get() : nullptr;
  if (!w) engine::LogError("Car '{0}': no window {1} for '{2}'", name(), index, occupant.gameObject().name());
  return w ? &w->transform() : nullptr;
}

// Looks at the direct children of the driver's seat and returns the first whose network view
// belongs to the actor; a view with id 0 is passed over even when its owner matches.
engine::GameObject* CarController::DriverOwnedBy(int actor) const {
  if (!driver) return nullptr;
  for (engine::Transform* t : driver->children()) {
    auto* v = t ? t->gameObject().GetComponent<net::NetView>() : nullptr;
    if (v && v->id() != 0 && v->owner() == actor) return &t->gameObject();
  }
  return nullptr;
}

CarController* CarController::OfView(const engine::Component& from, int carViewID) {
  net::NetView* v = net::Client::For(from.client()).findView(carViewID);
  return v ? v->gameObject().GetComponent<CarController>() : nullptr;
}

// Applies one seat change to an occupant: into a named seat of the car, or out to no parent with
// "None", where carViewID is not read. False means that the name or the seat was not found and the
// occupant was left untouched.
bool CarController::SeatCall(const Occupant& o, int carViewID, const std::string& targetParent) {
  engine::Transform& t = o.self.transform();
  if (targetParent == "Driver" || targetParent == "Passenger") {
    CarController* car = OfView(o.self, carViewID);
    engine::Transform* seat = car ? car->SeatNamed(targetParent) : nullptr;
    if (!seat) {
      engine::LogError("Target car view is null when trying to set to {0}.", targetParent);
      return false;
    }
    // Parenting comes before the WindowFor call below, which reads the sibling index under the new
    // seat.
    t.SetParent(seat, true);
    if (o.collider) {
      o.collider->SetIsTrigger(true);
      o.collider->SetEnabled(false);
    }
    if (o.poseSync) o.poseSync->SetEnabled(false);
    if (o.rb) o.rb->SetInterpolate(false);
    // A car without a matching window still seats the occupant; it just keeps the position it has
    // after parenting.
    if (engine::Transform* w = car->WindowFor(*seat, t)) t.SetPosition(w->position());
    return true;
  }
  if (targetParent == "None") {
    engine::LogMessage("Trying to detach from parent.");
    t.SetParent(nullptr, true);
    if (o.collider) {
      o.collider->SetIsTrigger(false);
      o.collider->SetEnabled(true);
    }
    // Drops the rotation gained in the car, so someone leaving a car turned by 40 degrees does not
    // stay turned.
    t.SetRotation(engine::QuatIdentity());
    if (o.poseSync) o.poseSync->SetEnabled(true);
    if (o.rb) o.rb->SetInterpolate(true);
    return true;
  }
  engine::LogError("Unknown target parent type.");
  return false;
}

// Gives the door's sprite the material of the occupant's upper body. An unknown car is passed over
// silently, a bad door index is logged, and a null upperBody leaves the door as it was.
void CarController::PaintDoor(const engine::Component& from, int carViewID, int door,
                              const engine::SpriteRenderer* upperBody) {
  CarController* car = OfView(from, carViewID);
  if (!car) return;
  if (door < 0 || size_t(door) >= car->getInCarSpriteChar.size() || !car->getInCarSpriteChar[size_t(door)]) {
    engine::LogError("Car '{0}' has no door {1}", car->name(), door);
    return;
  }
  if (upperBody) car->getInCarSpriteChar[size_t(door)]->material = upperBody->material;
}

}  // namespace gameplay
