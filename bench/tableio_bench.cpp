// Table storage beside SQLite on the same work. A table with an AutoInc primary key and a unique
// 32-character text key gets 10 000 or 100 000 records inserted in a fixed pseudo-random key
// order, every insert its own locked change (SQLite: one INSERT per statement in autocommit mode,
// journal_mode=WAL and synchronous=OFF, so every statement reaches the file and nothing syncs);
// then 100 000 point look-ups by the text key over the 100 000-record table, each reading the
// found record (SQLite: a prepared SELECT by the text key). Files live in the temporary folder.
// After the run, the ratio of the engine's time to SQLite's is printed for each workload.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/storage/Database.h"
#include "engine/tables/TableIO.h"

namespace {

// Times two table stores with the same code. Two wrapper classes share one shape, a constructor
// that takes a file name plus Insert and Find, so one insert template and one search template
// serve both. An insert run builds a fresh table per iteration, while a search run fills one table
// before its loop and then only reads. The reporter gathers times under the benchmark names and
// pairs them by name at the end, so the naming of the benchmarks is part of how the ratios work.
constexpr int kSearches = 100000;

// The text is 4 + 12 + 1 + 15 = 32 characters, which fills the text column exactly and leaves one
// byte of the array for the terminator. Only 48 bits of the mixed number are kept, so two records
// could share them; the record number at the end, 000000000000007 for 7, keeps the keys distinct.
std::string Key(int i) {
  // A fixed permutation of the record numbers spread over the whole key space.
  std::uint64_t x = static_cast<std::uint64_t>(i) * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 32;
  char key[33];
  std::snprintf(key, sizeof(key), "key-%012llx-%015d",
                static_cast<unsigned long long>(x & 0xFFFFFFFFFFFFULL), i);
  return key;
}

// The process id keeps benchmark processes that run at once out of each other's files.
std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("vela_bench_") + std::to_string(getpid()) + "_" + name))
      .string();
}

void RemoveFiles(const std::string& fileName) {
  // In WAL mode SQLite keeps its log and shared-memory index beside the database under these
  // suffixes. Removing a file that does not exist is no error, so the same loop serves both
  // stores.
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(fileName + suffix);
}

// --- The engine ---------------------------------------------------------------------------------

class TEngineTable {
 public:
  explicit TEngineTable(const std::string& fileName) : fileName_(fileName) {
    RemoveFiles(fileName_);
    database_ = std::make_unique<vdb::TVdbDatabase>(nullptr);
    database_->SetDatabaseName("bench");
    database_->SetFileName(fileName_);
    database_->SetKeepConnection(true);
    database_->CreateDatabase(fileName_);
    database_->CreateTable("bench", {vdb::FieldItem("iid", vdb::ftAutoInc, 0, 0),
                                     vdb::FieldItem("skey", vdb::ftString, 32, 0)});
    database_->CreateIndex("bench", "ix_by_key", {vdb::tiUnique}, {"skey"});
    database_->Open();
    table_ = database_->FindTableIO("bench");
    table_->Attach();
    // The entries follow the column order and point into this object's own id_ and key_, so
    // filling those arrays is all that Insert and Find do to pass values. The text entry takes 33
    // bytes: 32 characters and a terminator.
    buffers_.resize(2);
    buffers_[0] = {id_, nullptr, vdb::ftAutoInc, 4, true};
    buffers_[1] = {key_, nullptr, vdb::ftString, 33, true};
  }
  ~TEngineTable() {
    // table_ was obtained from the database, so it is detached while that still exists; the file
    // goes last, once the database is gone.
    table_->Detach();
    database_.reset();
    RemoveFiles(fileName_);
  }
  void Insert(const std::string& key) {
    // A look-up before this call leaves the found record's id in the shared buffer.
    std::memset(id_, 0, sizeof(id_));
    SetKey(key);
    table_->InsertRecord(buffers_);
  }
  // Returns the record's id, or -1 if the search misses. The found position counts within the list
  // that was searched, so the read must get the same list. The read fills the same buffers that
  // carried the key.
  std::int32_t Find(const std::string& key) {
    SetKey(key);
    const vdb::TOrderList& list = table_->OrderList(1);
    const vdb::TSearchResult found = table_->SearchKey(buffers_, list, 1, 0, false);
    if (found.Outcome != 0) return -1;
    table_->ReadRecord(buffers_, list, found.Position);
    std::int32_t id = 0;
    std::memcpy(&id, id_, 4);
    return id;
  }

 private:
  void SetKey(const std::string& key) {
    // Clearing first keeps the tail of a longer earlier key out, and copying at most 32 bytes
    // leaves the last one zero.
    std::memset(key_, 0, sizeof(key_));
    std::memcpy(key_, key.data(), std::min(key.size(), sizeof(key_) - 1));
  }
  std::string fileName_;
  std::unique_ptr<vdb::TVdbDatabase> database_;
  vdb::TVdbTableIO* table_ = nullptr;
  vdb::TFieldBuffers buffers_;
  std::uint8_t id_[4] = {};
  char key_[33] = {};
};

// --- SQLite -------------------------------------------------------------------------------------

class TSqliteTable {
 public:
  explicit TSqliteTable(const std::string& fileName) : fileName_(fileName) {
    RemoveFiles(fileName_);
    sqlite3_open(fileName_.c_str(), &db_);
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=OFF");
    Exec("CREATE TABLE bench(iid INTEGER PRIMARY KEY AUTOINCREMENT, skey TEXT NOT NULL UNIQUE)");
    // Preparing compiles against the schema, so the table must exist by now.
    sqlite3_prepare_v2(db_, "INSERT INTO bench(skey) VALUES(?)", -1, &insert_, nullptr);
    sqlite3_prepare_v2(db_, "SELECT iid, skey FROM bench WHERE skey = ?", -1, &select_, nullptr);
  }
  ~TSqliteTable() {
    // sqlite3_close refuses to close a connection that still has unfinalized statements.
    sqlite3_finalize(insert_);
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    RemoveFiles(fileName_);
  }
  void Insert(const std::string& key) {
    // SQLITE_STATIC makes SQLite use the caller's bytes without a copy; they must stay unchanged
    // until the step is done.
    sqlite3_bind_text(insert_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    if (sqlite3_step(insert_) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(insert_);
  }
  std::int32_t Find(const std::string& key) {
    sqlite3_bind_text(select_, 1, key.data(), static_cast<int>(key.size()), SQLITE_STATIC);
    std::int32_t id = -1;
    if (sqlite3_step(select_) == SQLITE_ROW) id = sqlite3_column_int(select_, 0);
    // The id is taken before this, as the reset gives up the row; it also ends the read and
    // readies the statement for the next key.
    sqlite3_reset(select_);
    return id;
  }

 private:
  void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }
  std::string fileName_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* insert_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

template <typename Table>
void BM_Insert(benchmark::State& state, const char* name) {
  const int count = static_cast<int>(state.range(0));
  std::vector<std::string> keys;
  // Keys are made ahead so that formatting them is not timed.
  for (int i = 0; i < count; ++i) keys.push_back(Key(i));
  for (auto _ : state) {
    state.PauseTiming();
    auto table = std::make_unique<Table>(TempFile(name));
    state.ResumeTiming();
    for (const std::string& key : keys) table->Insert(key);
    state.PauseTiming();
    // Closing and deleting the files stays outside the measured time, as creating them does.
    table.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

template <typename Table>
void BM_Search(benchmark::State& state, const char* name) {
  const int count = static_cast<int>(state.range(0));
  Table table(TempFile(name));
  for (int i = 0; i < count; ++i) table.Insert(Key(i));
  std::vector<std::string> probes;
  // 7919 shares no factor with 100000, so with that count each key is probed exactly once, in
  // scattered order: i = 13 gives 102947 % 100000 = 2947. The largest product, 99999 * 7919, still
  // fits an int.
  for (int i = 0; i < kSearches; ++i) probes.push_back(Key((i * 7919) % count));
  for (auto _ : state) {
    std::int64_t found = 0;
    // Ids start at 1 and a miss gives -1, so the sum counts the hits.
    for (const std::string& probe : probes) found += table.Find(probe) > 0;
    if (found != kSearches) state.SkipWithError("a key was not found");
  }
  state.SetItemsProcessed(state.iterations() * kSearches);
}

void BM_EngineInsert(benchmark::State& state) { BM_Insert<TEngineTable>(state, "engine_insert"); }
void BM_SqliteInsert(benchmark::State& state) { BM_Insert<TSqliteTable>(state, "sqlite_insert"); }
void BM_EngineSearch(benchmark::State& state) { BM_Search<TEngineTable>(state, "engine_search"); }
void BM_SqliteSearch(benchmark::State& state) { BM_Search<TSqliteTable>(state, "sqlite_search"); }

// Arguments and a fixed iteration count become part of a benchmark's name, so an engine entry and
// its SQLite partner must agree in both to be paired.
BENCHMARK(BM_EngineInsert)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteInsert)->Arg(10000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EngineSearch)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteSearch)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond);

// Keeps every run's time so that the engine can be set against SQLite at the end.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf("\nengine time / SQLite time (below 1: the engine is faster)\n");
    for (const auto& [name, time] : times_) {
      const std::size_t at = name.find("Engine");
      if (at == std::string::npos) continue;
      // Both words have six letters and the rest of the name stays, so BM_EngineSearch/100000
      // leads to BM_SqliteSearch/100000. If a filter left the partner out, no ratio is printed.
      // Times of 50 and 40 print 1.250.
      std::string other = name;
      other.replace(at, 6, "Sqlite");
      const auto found = times_.find(other);
      if (found == times_.end()) continue;
      std::printf("  %-40s %8.3f\n", name.c_str(), time / found->second);
    }
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
