// Parameter type masks of native closures, as written by hosts ("t|a", ".s").
#pragma once

#include "squirrel.h"

#include <cstdint>
#include <string>
#include <vector>

namespace typemask {

// Matches every type; a position with this mask is not checked.
constexpr uint32_t kAnyType = 0xFFFFFFFFu;

// One mask of raw type bits per parameter position, `this` first. Returns
// false for an unknown letter or a '|' with nothing after it.
bool parse(const SQChar* text, std::vector<uint32_t>& masks);

// The expected-types text of a parameter error: the names of the mask's
// types joined with '|'.
std::string describe(uint32_t mask);

}  // namespace typemask
