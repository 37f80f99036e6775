// The record list: the program's one list and the operations that build
// lists. The record and list types and the list file's layout are in
// list_layout.h; list files are read by list_read.h and saved by
// list_save.h, which also saves the program's list (write_list).
#ifndef RECORDS_DLIST_H
#define RECORDS_DLIST_H

#include <cstddef>
#include <cstdint>

#include "list_layout.h"

/* ===== The program's list =============================================== */

extern head_t header;

/* ===== Operations ======================================================= */

// A new empty head, or null when no memory can be obtained.
head_t_ptr create();

// A new node holding val and followed by ptr, or null when no memory can be
// obtained.
node_t *inst_node(info_t *val, node_t *ptr);

// Links data in front of list. Returns 1, or 0 (list unchanged) when no node
// could be made or the list is full.
int16_t insert(info_t *data, head_t_ptr list);

// Links data behind the last node of list. Returns 1, or 0 (list unchanged)
// when no node could be made or the list is full.
int16_t append(info_t *data, head_t_ptr list);

// Gives back every node and record of list and empties it. The program
// never calls it (its list lives as long as it runs); records-dump, which
// builds lists of its own, and the tests do.
void release(head_t_ptr list);

#endif
