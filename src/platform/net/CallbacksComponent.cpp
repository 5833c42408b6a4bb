/*
 * Ties the component's enabled time to its registration with the phone's net client.
 */
#include "platform/net/CallbacksComponent.h"

#include "platform/engine/Client.h"
#include "platform/engine/Scene.h"
#include "platform/net/Client.h"

namespace net {

void CallbacksComponent::OnEnable() {
  if (engine::Client* phone = scene().client()) Client::For(*phone).addCallbacks(this);
}

void CallbacksComponent::OnDisable() {
  // Looks the client up without creating one, unlike Client::For in OnEnable.
  if (engine::Client* phone = scene().client())
    if (Client* c = phone->FindService<Client>()) c->removeCallbacks(this);
}

}  // namespace net
