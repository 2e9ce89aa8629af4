// The PC's text mode: a screen of 80 by 25 cells of two bytes (character,
// attribute) in the segment the video mode selects.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr std::uint16_t kMonoSegment = 0xB000;
constexpr std::uint16_t kColorSegment = 0xB800;
constexpr std::size_t kScreenColumns = 80;
constexpr std::size_t kScreenRows = 25;
constexpr std::size_t kScreenBytes = kScreenColumns * kScreenRows * 2;

// The monochrome adapter's video mode; every other mode shows B800h.
constexpr std::uint8_t kMonoVideoMode = 7;

// Light grey on black, as every cell starts; the program's own colours.
constexpr std::uint8_t kGreyAttribute = 7;
constexpr std::uint8_t kYellowAttribute = 14;
constexpr std::uint8_t kWhiteAttribute = 15;
