#pragma once
namespace net {
// NetView and NetTransformView for templates and scenes.
void RegisterTypes();
}  // namespace net
