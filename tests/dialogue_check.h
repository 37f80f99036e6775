// Runs the program's own menu loop on arbitrary input, in memory, and
// checks what it leaves against a model of the dialogue.
#ifndef RECORDS_DIALOGUE_CHECK_H
#define RECORDS_DIALOGUE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the dialogue on input, delivered in reads of 1, 7 and all bytes in
// turn, and once more with standard output failing. Returns what is wrong after a run (the list's shape, a field
// without its terminator, records or saved files other than the model's),
// or an empty text when all is sound.
std::string check_dialogue(const uint8_t *input, size_t size);

#endif
