// The record list: the program's list, the list operations, and the
// entry to its save.
#include "dlist.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform.h"

/* ===== The program's list =============================================== */

head_t header;

/* ===== Operations ======================================================= */

head_t_ptr create() {
  head_t_ptr nhead = static_cast<head_t_ptr>(platform_alloc(sizeof(head_t)));
  if (nhead == nullptr) return nullptr;
  nhead->length = 0;
  nhead->last = nullptr;
  nhead->first = nullptr;
  nhead->header = nullptr;  // a copy of the head never carries garbage
  return nhead;
}

node_t *inst_node(info_t *val, node_t *ptr) {
  node_t *nnode = static_cast<node_t *>(platform_alloc(sizeof(node_t)));
  if (nnode == nullptr) return nullptr;
  // Keeps the pointer, not a copy: once the node is linked, release gives the record back with it,
  // so no record may sit in two nodes.
  nnode->item = val;
  nnode->next = ptr;
  return nnode;
}

int16_t insert(info_t *data, head_t_ptr list) {
  if (list->length >= LIST_CAPACITY) return 0;
  node_t *nnode = inst_node(data, list->first);
  // The caller still owns data after a 0 and must give it back itself, as list_from_csv does after
  // a failed append.
  if (nnode == nullptr) return 0;
  list->first = nnode;
  // The first node of an empty list is also its last; later inserts leave last alone.
  if (list->length == 0) list->last = nnode;
  list->length++;
  return 1;
}

int16_t append(info_t *data, head_t_ptr list) {
  if (list->length >= LIST_CAPACITY) return 0;
  node_t *nnode = inst_node(data, nullptr);
  if (nnode == nullptr) return 0;
  // Emptiness is judged by length, so last must point at a node whenever length is not 0.
  if (list->length != 0)
    list->last->next = nnode;
  else
    list->first = nnode;
  list->last = nnode;
  list->length++;
  return 1;
}

void release(head_t_ptr list) {
  node_t *node = list->first;
  // Counts nodes instead of looking for a null next, so length must match the chain.
  for (int16_t counter = 0; counter < list->length; counter++) {
    // Read before node is given back.
    node_t *next = node->next;
    platform_release(node->item);
    platform_release(node);
    node = next;
  }
  *list = head_t{};
}
