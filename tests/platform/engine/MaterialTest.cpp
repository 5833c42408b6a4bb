/*
 * Checks that shaders are found by name and shared, and that a material keeps colours and textures
 * under property names, with Clone copying the colours but sharing the texture.
 */
#include <gtest/gtest.h>

#include "platform/engine/Material.h"

using namespace engine;

namespace {

TEST(MaterialTest, PropertiesAndShadersByName) {
  Material m(Shader::Find("Sprites/Default"));
  ASSERT_NE(m.shader, nullptr);
  EXPECT_EQ(m.shader->name, "Sprites/Default");
  EXPECT_EQ(Shader::Find("Nope/Missing"), nullptr);
  const Shader* custom = Shader::Register("City/Palette");
  EXPECT_EQ(Shader::Find("City/Palette"), custom);
  // Registering a name again returns the existing shader, so shaders can be compared by pointer.
  EXPECT_EQ(Shader::Register("City/Palette"), custom);

  EXPECT_FALSE(m.HasProperty("_ColorB1"));
  // An unset colour reads as white; HasProperty tells it from one that was set to white.
  EXPECT_EQ(m.GetColor("_ColorB1"), Color::White());
  m.SetColor("_ColorB1", Color::Red());
  EXPECT_TRUE(m.HasProperty("_ColorB1"));
  auto tex = std::make_shared<Texture2D>(2, 2);
  EXPECT_EQ(m.mainTexture(), nullptr);
  m.SetMainTexture(tex);
  EXPECT_TRUE(m.HasTexture("_MainTex"));
  EXPECT_FALSE(m.HasProperty("_MainTex"));  // colour properties only
  auto copy = m.Clone();
  copy->SetColor("_ColorB1", Color::Blue());
  EXPECT_EQ(m.GetColor("_ColorB1"), Color::Red());
  EXPECT_EQ(copy->mainTexture(), tex);
}

}  // namespace
