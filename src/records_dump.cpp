// records-dump: shows, checks and exports the list files that records
// saves, and makes list files from CSV.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "dump.h"
#include "platform.h"

static const char USAGE[] =
    "Usage: records-dump [--csv | --json | --check] FILE...\n"
    "       records-dump --from-csv CSV --output LIST\n"
    "\n"
    "Shows the records of list files saved by records, as records lists them.\n"
    "A FILE of - is standard input.\n"
    "\n"
    "  --csv            write one CSV table (RFC 4180) of all records\n"
    "  --json           write one JSON array of all records\n"
    "  --check          only check the files; print nothing for a sound file\n"
    "  --from-csv CSV   read records from CSV (header row name,age,date,occupation)\n"
    "  --output LIST    the list file that --from-csv writes\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "Exit status: 0 when every file is sound, 1 when any is not or cannot be\n"
    "read, 2 for wrong usage.\n";

// Tells a usage fault and returns the usage exit status.
static int usage_error(const char *what) {
  fprintf(stderr, "records-dump: %s\nTry 'records-dump --help'.\n", what);
  return 2;
}

// Opens name for reading ("-" is standard input). Returns null, with a
// message, when it cannot be opened.
static FILE *open_input(const char *name) {
  if (strcmp(name, "-") == 0) return stdin;
  FILE *in = fopen(name, "rb");
  if (in == nullptr) fprintf(stderr, "records-dump: %s: %s\n", name, strerror(errno));
  return in;
}

int main(int argc, char **argv) {
  dump_format format = DUMP_LISTING;
  int formats_given = 0;
  const char *csv_name = nullptr;
  const char *list_name = nullptr;
  std::vector<const char *> files;
  bool options_ended = false;

  for (int i = 1; i < argc; i++) {
    const std::string argument = argv[i];
    if (options_ended || argument == "-" || argument.rfind("--", 0) != 0) {
      files.push_back(argv[i]);
    } else if (argument == "--") {
      options_ended = true;
    } else if (argument == "--help") {
      fputs(USAGE, stdout);
      return 0;
    } else if (argument == "--version") {
      printf("records-dump %s\n", RECORDS_VERSION);
      return 0;
    } else if (argument == "--csv" || argument == "--json" || argument == "--check") {
      format = argument == "--csv" ? DUMP_CSV : argument == "--json" ? DUMP_JSON : DUMP_CHECK;
      formats_given++;
    } else if ((argument == "--from-csv" || argument == "--output") && i + 1 < argc) {
      (argument == "--from-csv" ? csv_name : list_name) = argv[++i];
    } else {
      return usage_error(("unknown option or missing value: " + argument).c_str());
    }
  }

  if (csv_name != nullptr || list_name != nullptr) {
    if (csv_name == nullptr || list_name == nullptr) return usage_error("--from-csv and --output go together");
    if (!files.empty() || formats_given > 0) return usage_error("--from-csv takes no other files or formats");
    FILE *csv = open_input(csv_name);
    if (csv == nullptr) return 1;
    bool written = list_from_csv(csv, csv_name, list_name, stderr);
    if (csv != stdin) fclose(csv);
    return written ? 0 : 1;
  }
  if (formats_given > 1) return usage_error("give at most one of --csv, --json and --check");
  if (files.empty()) return usage_error("no file given");

  dump_output output = {stdout, stderr, format, platform_output_is_terminal(), files.size() > 1, 0, 0};
  bool all_sound = true;
  dump_begin(&output);
  for (const char *file : files) {
    FILE *in = open_input(file);
    if (in == nullptr) {
      all_sound = false;
      continue;
    }
    if (!dump_list(in, file, &output)) all_sound = false;
    if (in != stdin) fclose(in);
  }
  dump_end(&output);
  if (ferror(stdout) || fflush(stdout) != 0) {
    fprintf(stderr, "records-dump: cannot write the output: %s\n", strerror(errno));
    return 1;
  }
  return all_sound ? 0 : 1;
}
