// The record being entered.
#include "dclist.h"

#include <cstring>

#include "platform.h"

info_t *inf = nullptr;

int16_t alloc_struct() {
  inf = static_cast<info_t *>(platform_alloc(sizeof(info_t)));
  if (inf == nullptr) return 0;
  // Cleared, so that a saved file never carries leftover memory behind the
  // terminators, and the same records always give the same bytes.
  memset(inf, 0, sizeof(info_t));
  return 1;
}
