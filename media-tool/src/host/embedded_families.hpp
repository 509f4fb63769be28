// Where each family's shared object lies inside the executable.
#pragma once

#include "plugins.hpp"

namespace thumb {

struct EmbeddedBlob {
  const char* name;
  const unsigned char* begin;
  const unsigned char* end;
};

EmbeddedBlob embedded_family(Family family);

}  // namespace thumb
