// Runs records-dump's formats and CSV reader on arbitrary bytes, in memory,
// and checks what they give. The fuzzers and their corpus test share it.
#ifndef RECORDS_DUMP_CHECK_H
#define RECORDS_DUMP_CHECK_H

#include <cstddef>
#include <cstdint>
#include <string>

// Takes input as a list file, read by the program's reader (which must
// take it exactly when it is sound) and record by record, and writes its
// records in every format, on a terminal and not, with columns chosen from
// its first byte. Returns what is wrong (the reader's verdict or records,
// JSON that does not parse, a control that reaches a terminal, CSV, TSV or
// JSON of the sound records that does not give them back), or an empty
// text when all is sound.
std::string check_list_formats(const uint8_t *input, size_t size);

// Reads input as CSV and as TSV, each delivered in reads of 1, 7 and all
// bytes in turn.
// Returns what is wrong (the runs disagree, a refusal that is not one
// message line, imported records that do not come back from their own CSV
// export, JSON of them that does not parse), or an empty text.
std::string check_csv_import(const uint8_t *input, size_t size);

// Makes a list file from seed (records of all four fields, of names only
// or of some fields), damages it once (zeros, garbage of 1 to 300 bytes or a
// stray byte put in between two records, or bytes lost from one) and
// salvages it, in reads of one byte and of all. Returns what is wrong
// unless exactly the records that the damage left whole come back, in
// order, or an empty text; damage tells what was done.
std::string check_damaged_salvage(unsigned seed, std::string *damage);

// As check_damaged_salvage, with more records behind the list, one of them
// as another program writes it (bytes after its name's terminator), all
// salvaged from a buffer that holds all of it, as records-dump's does.
std::string check_damaged_salvage_before_more(unsigned seed, std::string *damage);

// Salvages input from a buffer as large as records-dump's, read whole, in
// pieces of every size from one byte up and in two pieces cut at every
// place. Returns what is wrong unless each gives what the least buffer read
// whole gives (the records, where they lie, what was passed over and the
// fault told), or an empty text.
std::string check_salvage_in_pieces(const uint8_t *input, size_t size);

// As check_salvage_in_pieces for the damaged list of check_damaged_salvage
// with another one behind it, read whole and in pieces of 1 to 300 bytes
// chosen by seed; damage tells what was done to both.
std::string check_damaged_salvage_in_pieces(unsigned seed, std::string *damage);

// Looks for another list, made as those are (records as either program
// writes them, each with a name or empty, those beside the damage with a
// name), that one damage of those kinds turns into the very bytes that
// seed's damaged list holds, with other records left whole, and that
// salvage gives back exactly: no salvage can give back the records of
// both. Returns that list (its names) and its damage, or an empty text
// when there is none.
std::string salvage_fits_another_list(unsigned seed);

#endif
