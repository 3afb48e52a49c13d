// The two colour forms of the engine and the conversions between them.
//
// RgbColour is what the graphics commands take: 0x00BBGGRR, red in the low
// byte. Rgb565 is the pixel of the screen, of images and of the renderer: red
// in bits 15..11, green 10..5, blue 4..0.
#pragma once

#include <cstdint>

using RgbColour = uint32_t;
using Rgb565 = uint16_t;

// The default colour key (transparent colour): red 255, green 0, blue 128.
constexpr RgbColour kDefaultKeyColour = 0x8000FFu;
// kDefaultKeyColour converted to Rgb565.
constexpr Rgb565 kDefaultKey565 = 0xF810u;
// Stands for "no key" where a loader takes a key.
constexpr RgbColour kNoKeyColour = 0xFFFFFFFFu;

// Truncates each channel: 0x8000FF -> 0xF810, 0xFFFFFFFF -> 0xFFFF.
constexpr Rgb565 rgb_to_565(RgbColour c) {
  return static_cast<Rgb565>(((c >> 5) & 0x07E0u) | ((c >> 19) & 0x001Fu) | ((c << 8) & 0xF800u));
}

// Shifts each field up without replicating its low bits: 0xFFFF -> 0xF8FCF8.
constexpr RgbColour rgb565_to_rgb(Rgb565 p) {
  const uint32_t v = p;
  return ((v >> 11) << 3) | ((v << 5) & 0xFC00u) | ((v << 19) & 0xF80000u);
}

// The Rgb565 pixel of an R, G, B byte triple, as the image builders make it.
constexpr Rgb565 rgb_bytes_to_565(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<Rgb565>(((g / 4u) << 5) | (b >> 3) | ((r / 8u) << 11));
}
