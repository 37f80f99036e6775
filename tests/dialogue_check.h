// Runs the program's own menu loop on arbitrary input, in memory, and
// checks what it leaves against a model of the dialogue.
#ifndef RECORDS_DIALOGUE_CHECK_H
#define RECORDS_DIALOGUE_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Runs the dialogue on input, delivered at most chunk bytes per read.
// Returns what is wrong afterwards (the list's shape, a field without its
// terminator, records or saved files other than the model's), or an empty
// text when all is sound.
std::string check_dialogue(const uint8_t *input, size_t size, size_t chunk);

#endif
