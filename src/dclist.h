// The record being entered.
#ifndef RECORDS_DCLIST_H
#define RECORDS_DCLIST_H

#include <cstdint>

#include "dlist.h"

// The record most recently obtained by alloc_struct; null before the
// first, and once an entry that did not end gave it back.
extern info_t *inf;

// Obtains a cleared record and points inf at it. Returns 1, or 0 (inf is
// then null) when no memory can be obtained.
int16_t alloc_struct();

#endif
