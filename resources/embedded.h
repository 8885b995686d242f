#pragma once

// Assets generated at build time and compiled into the program.

#include <cstdint>
#include <span>

namespace norvex {

// RIFF/WAVE, PCM 16-bit mono 44.1 kHz: a quiet loop of clicking.
std::span<const std::uint8_t> clickSoundWav();

// TrueType Roboto Medium: the panel's font, used in place by the font atlas.
std::span<const std::uint8_t> panelFontTtf();

// The window icon sizes as raw RGBA, back to back (see icon_sizes.h).
std::span<const std::uint8_t> windowIconPixels();

}  // namespace norvex
