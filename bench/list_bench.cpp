// Microbenchmarks of the record list: building the full list, one walk of
// it, and writing it to a list file with and without the flush to disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "dclist.h"
#include "dlist.h"
#include "list_save.h"
#include "platform.h"

// Whether a save flushes to disk; file_sync is wrapped at link time.
static bool flush_to_disk = true;
extern "C" int __real_file_sync(int handle);
extern "C" int __wrap_file_sync(int handle) { return flush_to_disk ? __real_file_sync(handle) : 0; }

namespace {

// Makes header a list of n filled records, as record entry does.
void build_list(int n) {
  header = head_t{};
  for (int i = 0; i < n; i++) {
    alloc_struct();
    snprintf(inf->name, sizeof inf->name, "Firstname Lastname%d", i);
    strcpy(inf->age, "42");
    strcpy(inf->date, "1970-01-01");
    strcpy(inf->occupation, "Software developer");
    if ((i == 0 ? insert(inf, &header) : append(inf, &header)) == 0) abort();
  }
}

void BM_Append(benchmark::State &state) {
  std::vector<info_t> records(LIST_CAPACITY);
  for (auto _ : state) {
    head_t list{};
    for (info_t &record : records) append(&record, &list);
    benchmark::DoNotOptimize(list.last);
    state.PauseTiming();
    for (node_t *node = list.first, *next; node != nullptr; node = next) {
      next = node->next;
      platform_release(node);
    }
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * LIST_CAPACITY);
}
BENCHMARK(BM_Append)->Unit(benchmark::kMillisecond);

void BM_Walk(benchmark::State &state) {
  build_list(LIST_CAPACITY);
  for (auto _ : state) {
    // The walk of the listing and the writer: by the count, from first.
    size_t bytes = 0;
    node_t *tmp = header.first;
    for (int16_t counter = 0; counter < header.length; counter++) {
      bytes += strlen(header.first->item->name);
      header.first = header.first->next;
    }
    header.first = tmp;
    benchmark::DoNotOptimize(bytes);
  }
  state.SetItemsProcessed(state.iterations() * LIST_CAPACITY);
  release(&header);
}
BENCHMARK(BM_Walk)->Unit(benchmark::kMicrosecond);

void BM_WriteList(benchmark::State &state) {
  flush_to_disk = state.range(0) != 0;
  build_list(LIST_CAPACITY);
  char directory[] = "/tmp/records-bench-XXXXXX";
  if (mkdtemp(directory) == nullptr) abort();
  const std::string path = std::string(directory) + "/list.dat";
  for (auto _ : state)
    if (write_list(path.c_str()).outcome != SAVE_DONE) state.SkipWithError("the save failed");
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(2 + sizeof(info_t) * LIST_CAPACITY));
  unlink(path.c_str());
  rmdir(directory);
  release(&header);
  flush_to_disk = true;
}
BENCHMARK(BM_WriteList)->ArgName("flush")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
