// A heap that fails on demand, for the tests.
#ifndef RECORDS_FAKE_HEAP_H
#define RECORDS_FAKE_HEAP_H

// Makes the allocation number n from now fail (1: the next one), and that
// one only; 0 makes none fail. At start
// the number is read from the environment variable RECORDS_FAIL_ALLOCATION
// when it is set, so that a whole program linked with this heap can be
// driven from outside; RECORDS_ALLOCATION_LOG names a file that gets the
// number of allocations asked for when the program ends.
void fake_heap_fail_at(long n);

// Allocations asked for so far, the failed ones included.
long fake_heap_requests();

#endif
