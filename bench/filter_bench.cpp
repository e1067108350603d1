// A cursor's filter beside SQLite on the same work. A table of 100 000 records (an AutoInc
// primary key, a 20-character text "sname" and an integer "iqty", both without an index) is
// filtered with the expression "sname >= 'M' AND iqty < 500", which reads and tests every
// record and keeps about a quarter of them; the engine's filter then walks the passing records
// once (SQLite: a prepared "SELECT id, name, qty FROM t WHERE name >= 'M' AND qty < 500" stepped
// to its end, reading the three columns). SQLite compares the texts by their bytes, the engine
// by the locale collation. Files live in the temporary folder; the ratio of the engine's time to
// SQLite's is printed after the run.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "engine/storage/Database.h"
#include "engine/tables/Table.h"

namespace {

constexpr int kRecords = 100000;
constexpr const char* kExpression = "sname >= 'M' AND iqty < 500";

// A fixed pseudo-random name and quantity per record.
std::string Name(int i) {
  std::uint32_t x = static_cast<std::uint32_t>(i) * 2654435761u + 12345u;
  char name[21];
  std::snprintf(name, sizeof name, "%c%c-%08x-%05d", 'A' + static_cast<int>(x % 26),
                'a' + static_cast<int>((x >> 8) % 26), x, i % 100000);
  return name;
}

int Quantity(int i) { return static_cast<int>((static_cast<std::uint32_t>(i) * 40503u) % 1000u); }

std::string TempFile(const char* name) {
  return (std::filesystem::temp_directory_path() /
          (std::string("vela_bench_") + std::to_string(getpid()) + "_" + name))
      .string();
}

class TEngineTable {
 public:
  TEngineTable() : fileName_(TempFile("filter.db")) {
    std::filesystem::remove(fileName_);
    database_ = std::make_unique<vdb::TVdbDatabase>(nullptr);
    database_->SetDatabaseName("filterbench");
    database_->SetFileName(fileName_);
    database_->SetKeepConnection(true);
    database_->CreateDatabase(fileName_);
    database_->CreateTable("t", {vdb::FieldItem("iid", vdb::ftAutoInc, 0, 0),
                                 vdb::FieldItem("sname", vdb::ftString, 20, 0),
                                 vdb::FieldItem("iqty", vdb::ftInteger, 0, 0)});
    table_.SetDatabaseName("filterbench");
    table_.SetTableName("t");
    table_.Open();
    for (int i = 0; i < kRecords; ++i) {
      table_.Append();
      table_.FieldByName("sname").SetAsString(Name(i));
      table_.FieldByName("iqty").SetAsInteger(Quantity(i));
      table_.Post();
    }
    table_.SetFilter(kExpression);
  }
  ~TEngineTable() {
    table_.Close();
    database_.reset();
    std::filesystem::remove(fileName_);
  }

  // Filters and walks the passing records; returns their count.
  int Run() {
    table_.SetFiltered(true);
    int passing = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) {
      benchmark::DoNotOptimize(table_.FieldByName("sname").AsString());
      benchmark::DoNotOptimize(table_.FieldByName("iqty").AsInteger());
      ++passing;
    }
    table_.SetFiltered(false);
    return passing;
  }

 private:
  std::string fileName_;
  std::unique_ptr<vdb::TVdbDatabase> database_;
  vdb::TVdbTable table_;
};

class TSqliteTable {
 public:
  TSqliteTable() : fileName_(TempFile("filter.sqlite")) {
    std::filesystem::remove(fileName_);
    sqlite3_open(fileName_.c_str(), &db_);
    sqlite3_exec(db_, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db_,
                 "CREATE TABLE t (id INTEGER PRIMARY KEY AUTOINCREMENT, name TEXT, qty INTEGER)",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db_, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db_, "INSERT INTO t (name, qty) VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < kRecords; ++i) {
      const std::string name = Name(i);
      sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(insert, 2, Quantity(i));
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_prepare_v2(db_, "SELECT id, name, qty FROM t WHERE name >= 'M' AND qty < 500", -1,
                       &select_, nullptr);
  }
  ~TSqliteTable() {
    sqlite3_finalize(select_);
    sqlite3_close(db_);
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(fileName_ + suffix);
  }

  int Run() {
    int passing = 0;
    while (sqlite3_step(select_) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_int(select_, 0));
      benchmark::DoNotOptimize(sqlite3_column_text(select_, 1));
      benchmark::DoNotOptimize(sqlite3_column_int(select_, 2));
      ++passing;
    }
    sqlite3_reset(select_);
    return passing;
  }

 private:
  std::string fileName_;
  sqlite3* db_ = nullptr;
  sqlite3_stmt* select_ = nullptr;
};

void BM_EngineFilter(benchmark::State& state) {
  TEngineTable table;
  int passing = 0;
  for (auto _ : state) passing = table.Run();
  state.counters["passing"] = passing;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

void BM_SqliteFilter(benchmark::State& state) {
  TSqliteTable table;
  int passing = 0;
  for (auto _ : state) passing = table.Run();
  state.counters["passing"] = passing;
  state.SetItemsProcessed(state.iterations() * kRecords);
}

BENCHMARK(BM_EngineFilter)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteFilter)->Iterations(5)->Unit(benchmark::kMillisecond);

// Prints the engine's time over SQLite's after the console report.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    const auto engine = times_.find("BM_EngineFilter/iterations:5");
    const auto sqlite = times_.find("BM_SqliteFilter/iterations:5");
    if (engine != times_.end() && sqlite != times_.end() && sqlite->second > 0)
      std::printf("filter 100000 records: engine / SQLite = %.2f\n",
                  engine->second / sqlite->second);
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
