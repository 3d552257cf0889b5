#pragma once

#include <cstdint>

// The one-time preparation of one device model: the program image it needs
// before its first update, and that model's three-byte product identifier.
// Both are the device maker's data, kept together in PreparationData.cpp so
// that the maker can replace them as one file.

constexpr int preparationImageSize = 1120;
constexpr int preparationProductIdSize = 3;

extern const uint8_t preparationProductId[preparationProductIdSize];
extern const uint8_t preparationImage[preparationImageSize];
