// Table storage at scale beside SQLite on the same work, at 10 000, 100 000 and 1 000 000 rows
// (VELA_BENCH_ROWS=10000,100000 picks other sizes). The table: an AutoInc primary key "id", a
// unique 30-character text "s" with its index, and an integer "i" (about uniform over 0..N-1)
// with a non-unique index. The engine is driven through its public cursor TVdbTable; SQLite runs
// in WAL mode with synchronous=OFF and prepared statements. Per size, the cases are:
//   BulkInsert    N rows into a new file (SQLite in one transaction, the engine in one batch)
//   Inserts       10 000 more rows into the N-row table, one change at a time (SQLite autocommit)
//   InsertBatches the same in batches of 1 000, as "vdb import" makes them (SQLite: a
//                 transaction each)
//   Open          open the file until the first record (primary order) is read
//   Searches      10 000 point searches by the text key on a freshly opened file, reading each
//                 found row; memory per row is noted after the open and after the searches
//   TextWalk      every row in text order, reading all three columns
//   Range         the rows with i in a 1 % band, in integer order
//   Filter        i > N/2 AND s LIKE 'ab%' over the whole table (SQLite with NOT INDEXED, so that
//                 both read every row)
//   Updates       10 000 rows at random ids get a new i, one change at a time (autocommit)
//   UpdateBatch   the same in one batch (SQLite: one transaction)
//   Deletes       10 000 rows at random ids removed one at a time (autocommit)
//   DeleteBatch   the same in one batch (SQLite: one transaction)
// Changing cases work on a fresh copy of a file built once per size. Every case runs 3 times;
// after the run the median times give the engine/SQLite ratio of each case, and for the cases
// that change rows the growth of the time per row from the smallest size to the largest. A case
// runs at all sizes one after the other, so that a machine whose speed drifts over minutes
// meets both ends of that growth alike.

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/storage/Database.h"
#include "engine/tables/Table.h"

namespace {

constexpr int kChanges = 10000;
constexpr int kRepetitions = 3;

std::uint64_t Mix(std::uint64_t x) {
  x = x * 0x9E3779B97F4A7C15ULL + 0x632BE59BD9B4E019ULL;
  x ^= x >> 29;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 32;
  return x;
}

// 30 characters: six pseudo-random lower-case letters (so 'ab%' keeps about 1 in 676), a
// pseudo-random hex part and the row number, which makes every text unique.
std::string Text(int row) {
  const std::uint64_t x = Mix(static_cast<std::uint64_t>(row));
  char text[31];
  char letters[7];
  for (int k = 0; k < 6; ++k) letters[k] = static_cast<char>('a' + (x >> (5 * k)) % 26);
  letters[6] = 0;
  std::snprintf(text, sizeof text, "%s-%012llx-%010d", letters,
                static_cast<unsigned long long>((x >> 16) & 0xFFFFFFFFFFFFULL), row);
  return text;
}

int Number(int row, int rows) {
  return static_cast<int>(Mix(static_cast<std::uint64_t>(row) + 0x5151) %
                          static_cast<unsigned>(rows));
}

// Distinct random row ids 1..rows (the AutoInc numbers of a fresh table), count of them.
std::vector<int> RandomIds(int rows, int count, std::uint64_t seed) {
  std::vector<int> ids(static_cast<std::size_t>(rows));
  for (int k = 0; k < rows; ++k) ids[static_cast<std::size_t>(k)] = k + 1;
  for (int k = 0; k < std::min(count, rows); ++k) {
    const auto other =
        static_cast<std::size_t>(k + static_cast<int>(Mix(seed + static_cast<std::uint64_t>(k)) %
                                                      static_cast<unsigned>(rows - k)));
    std::swap(ids[static_cast<std::size_t>(k)], ids[other]);
  }
  ids.resize(static_cast<std::size_t>(std::min(count, rows)));
  return ids;
}

std::string TempFile(const std::string& name) {
  return (std::filesystem::temp_directory_path() /
          ("vela_scale_" + std::to_string(getpid()) + "_" + name))
      .string();
}

void RemoveFiles(const std::string& fileName) {
  for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(fileName + suffix);
}

void CopyFile(const std::string& from, const std::string& to) {
  RemoveFiles(to);
  std::filesystem::copy_file(from, to);
}

std::size_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// --- The engine ---------------------------------------------------------------------------------

class TEngine {
 public:
  static constexpr const char* kName = "Engine";

  // Opens (or first creates) the file; the cursor is in the order of the named index.
  TEngine(const std::string& fileName, bool create, const std::string& indexName = "") {
    if (create) RemoveFiles(fileName);
    database_ = std::make_unique<vdb::TVdbDatabase>(nullptr);
    database_->SetDatabaseName(DatabaseName());
    database_->SetFileName(fileName);
    database_->SetKeepConnection(true);
    if (create) {
      database_->CreateDatabase(fileName);
      database_->CreateTable("t", {vdb::FieldItem("id", vdb::ftAutoInc, 0, 0),
                                   vdb::FieldItem("s", vdb::ftString, 30, 0),
                                   vdb::FieldItem("i", vdb::ftInteger, 0, 0)});
      database_->CreateIndex("t", "ix_by_s", {vdb::tiUnique}, {"s"});
      database_->CreateIndex("t", "ix_by_i", {}, {"i"});
    }
    table_.SetDatabaseName(DatabaseName());
    table_.SetTableName("t");
    table_.SetIndexName(indexName);
    table_.Open();
    id_ = &table_.FieldByName("id");
    s_ = &table_.FieldByName("s");
    i_ = &table_.FieldByName("i");
  }
  ~TEngine() {
    table_.Close();
    database_.reset();
  }

  void StartBatch() { database_->StartBatch(); }
  void EndBatch() { database_->EndBatch(); }

  void Insert(const std::string& text, int number) {
    table_.Append();
    s_->SetAsString(text);
    i_->SetAsInteger(number);
    table_.Post();
  }
  std::int64_t ReadRow() {
    return id_->AsInteger() + i_->AsInteger() + static_cast<std::int64_t>(s_->AsString().size());
  }
  std::int64_t First() {
    table_.First();
    return table_.Eof() ? -1 : ReadRow();
  }
  std::int64_t Find(const std::string& text) { return table_.FindKey({text}) ? ReadRow() : -1; }
  std::int64_t WalkAll() {
    std::int64_t sum = 0;
    for (table_.First(); !table_.Eof(); table_.Next()) sum += ReadRow();
    return sum;
  }
  std::int64_t Range(int low, int high) {
    table_.SetRange({low}, {high});
    const std::int64_t sum = WalkAll();
    table_.CancelRange();
    return sum;
  }
  std::int64_t Filter(int half) {
    table_.SetFilter("i > " + std::to_string(half) + " AND s LIKE 'ab%'");
    table_.SetFiltered(true);
    const std::int64_t sum = WalkAll();
    table_.SetFiltered(false);
    return sum;
  }
  void Update(int id, int number) {
    if (!table_.FindKey({id})) throw std::runtime_error("id not found");
    table_.Edit();
    i_->SetAsInteger(number);
    table_.Post();
  }
  void Delete(int id) {
    if (!table_.FindKey({id})) throw std::runtime_error("id not found");
    table_.Delete();
  }

 private:
  static std::string DatabaseName() { return "scalebench"; }
  std::unique_ptr<vdb::TVdbDatabase> database_;
  vdb::TVdbTable table_;
  vdb::TField* id_ = nullptr;
  vdb::TField* s_ = nullptr;
  vdb::TField* i_ = nullptr;
};

// --- SQLite -------------------------------------------------------------------------------------

class TSqlite {
 public:
  static constexpr const char* kName = "Sqlite";

  TSqlite(const std::string& fileName, bool create, const std::string& /*indexName*/ = "") {
    if (create) RemoveFiles(fileName);
    if (sqlite3_open(fileName.c_str(), &db_) != SQLITE_OK) throw std::runtime_error("open");
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=OFF");
    if (create) {
      Exec("CREATE TABLE t(id INTEGER PRIMARY KEY AUTOINCREMENT, s TEXT NOT NULL, i INTEGER)");
      Exec("CREATE UNIQUE INDEX ix_by_s ON t(s)");
      Exec("CREATE INDEX ix_by_i ON t(i)");
    }
  }
  ~TSqlite() {
    for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
    sqlite3_close(db_);
  }

  void StartBatch() { Exec("BEGIN"); }
  void EndBatch() { Exec("COMMIT"); }

  void Insert(const std::string& text, int number) {
    sqlite3_stmt* insert = Statement("INSERT INTO t(s, i) VALUES(?, ?)");
    sqlite3_bind_text(insert, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 2, number);
    Done(insert);
  }
  std::int64_t First() {
    sqlite3_stmt* first = Statement("SELECT id, s, i FROM t ORDER BY id LIMIT 1");
    const std::int64_t result = sqlite3_step(first) == SQLITE_ROW ? ReadRow(first) : -1;
    sqlite3_reset(first);
    return result;
  }
  std::int64_t Find(const std::string& text) {
    sqlite3_stmt* select = Statement("SELECT id, s, i FROM t WHERE s = ?");
    sqlite3_bind_text(select, 1, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
    const std::int64_t result = sqlite3_step(select) == SQLITE_ROW ? ReadRow(select) : -1;
    sqlite3_reset(select);
    return result;
  }
  std::int64_t WalkAll() { return Walk(Statement("SELECT id, s, i FROM t ORDER BY s")); }
  std::int64_t Range(int low, int high) {
    sqlite3_stmt* range = Statement("SELECT id, s, i FROM t WHERE i BETWEEN ? AND ? ORDER BY i");
    sqlite3_bind_int(range, 1, low);
    sqlite3_bind_int(range, 2, high);
    return Walk(range);
  }
  std::int64_t Filter(int half) {
    sqlite3_stmt* filter =
        Statement("SELECT id, s, i FROM t NOT INDEXED WHERE i > ? AND s LIKE 'ab%'");
    sqlite3_bind_int(filter, 1, half);
    return Walk(filter);
  }
  void Update(int id, int number) {
    sqlite3_stmt* update = Statement("UPDATE t SET i = ? WHERE id = ?");
    sqlite3_bind_int(update, 1, number);
    sqlite3_bind_int(update, 2, id);
    Done(update);
  }
  void Delete(int id) {
    sqlite3_stmt* remove = Statement("DELETE FROM t WHERE id = ?");
    sqlite3_bind_int(remove, 1, id);
    Done(remove);
  }

 private:
  void Exec(const char* sql) {
    if (sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
  }
  sqlite3_stmt* Statement(const char* sql) {
    sqlite3_stmt*& statement = statements_[sql];
    if (statement == nullptr && sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
      throw std::runtime_error(sqlite3_errmsg(db_));
    return statement;
  }
  void Done(sqlite3_stmt* statement) {
    if (sqlite3_step(statement) != SQLITE_DONE) throw std::runtime_error(sqlite3_errmsg(db_));
    sqlite3_reset(statement);
  }
  static std::int64_t ReadRow(sqlite3_stmt* row) {
    return sqlite3_column_int(row, 0) + sqlite3_column_int(row, 2) + sqlite3_column_bytes(row, 1);
  }
  std::int64_t Walk(sqlite3_stmt* statement) {
    std::int64_t sum = 0;
    while (sqlite3_step(statement) == SQLITE_ROW) {
      benchmark::DoNotOptimize(sqlite3_column_text(statement, 1));
      sum += ReadRow(statement);
    }
    sqlite3_reset(statement);
    return sum;
  }
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

// --- Cases --------------------------------------------------------------------------------------

template <typename Db>
void Fill(Db& db, int from, int to, int rows) {
  for (int row = from; row < to; ++row) db.Insert(Text(row), Number(row, rows));
}

// The N-row file of each side, built once per size.
template <typename Db>
const std::string& Template(int rows) {
  static std::map<int, std::string> files;
  auto found = files.find(rows);
  if (found != files.end()) return found->second;
  const std::string fileName = TempFile(std::string(Db::kName) + "_" + std::to_string(rows));
  {
    Db db(fileName, true);
    db.StartBatch();
    Fill(db, 0, rows, rows);
    db.EndBatch();
  }
  return files.emplace(rows, fileName).first->second;
}

template <typename Db>
std::string WorkCopy(int rows) {
  const std::string work = TempFile(std::string(Db::kName) + "_work");
  CopyFile(Template<Db>(rows), work);
  return work;
}

template <typename Db>
void BulkInsert(benchmark::State& state, int rows) {
  const std::string fileName = TempFile(std::string(Db::kName) + "_bulk");
  for (auto _ : state) {
    state.PauseTiming();
    auto db = std::make_unique<Db>(fileName, true);
    state.ResumeTiming();
    db->StartBatch();
    Fill(*db, 0, rows, rows);
    db->EndBatch();
    state.PauseTiming();
    db.reset();
    RemoveFiles(fileName);
    state.ResumeTiming();
  }
}

template <typename Db>
void Inserts(benchmark::State& state, int rows) {
  for (auto _ : state) {
    state.PauseTiming();
    const std::string work = WorkCopy<Db>(rows);
    auto db = std::make_unique<Db>(work, false);
    state.ResumeTiming();
    Fill(*db, rows, rows + kChanges, rows);
    state.PauseTiming();
    db.reset();
    RemoveFiles(work);
    state.ResumeTiming();
  }
}

template <typename Db>
void InsertBatches(benchmark::State& state, int rows) {
  constexpr int kBatchRows = 1000;
  for (auto _ : state) {
    state.PauseTiming();
    const std::string work = WorkCopy<Db>(rows);
    auto db = std::make_unique<Db>(work, false);
    state.ResumeTiming();
    for (int from = rows; from < rows + kChanges; from += kBatchRows) {
      db->StartBatch();
      Fill(*db, from, from + kBatchRows, rows);
      db->EndBatch();
    }
    state.PauseTiming();
    db.reset();
    RemoveFiles(work);
    state.ResumeTiming();
  }
}

template <typename Db>
void Open(benchmark::State& state, int rows) {
  const std::string& fileName = Template<Db>(rows);
  for (auto _ : state) {
    auto db = std::make_unique<Db>(fileName, false);
    if (db->First() < 0) state.SkipWithError("no first record");
    state.PauseTiming();
    db.reset();
    state.ResumeTiming();
  }
}

template <typename Db>
void Searches(benchmark::State& state, int rows) {
  const std::string& fileName = Template<Db>(rows);
  std::vector<std::string> probes;
  for (int k = 0; k < kChanges; ++k)
    probes.push_back(Text(
        static_cast<int>(Mix(static_cast<std::uint64_t>(k) + 77) % static_cast<unsigned>(rows))));
  double afterOpen = 0, afterSearches = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const std::size_t before = HeapInUse();
    auto db = std::make_unique<Db>(fileName, false, "ix_by_s");
    const auto used = [&] { return static_cast<double>(HeapInUse() - before); };
    afterOpen = used() / rows;
    state.ResumeTiming();
    std::int64_t found = 0;
    for (const std::string& probe : probes) found += db->Find(probe) >= 0;
    state.PauseTiming();
    afterSearches = used() / rows;
    if (found != kChanges) state.SkipWithError("a key was not found");
    db.reset();
    state.ResumeTiming();
  }
  state.counters["bytes_per_row_open"] = afterOpen;
  state.counters["bytes_per_row_searched"] = afterSearches;
}

template <typename Db>
void TextWalk(benchmark::State& state, int rows) {
  Db db(Template<Db>(rows), false, "ix_by_s");
  for (auto _ : state) benchmark::DoNotOptimize(db.WalkAll());
}

template <typename Db>
void Range(benchmark::State& state, int rows) {
  Db db(Template<Db>(rows), false, "ix_by_i");
  const int low = rows / 3;
  for (auto _ : state) benchmark::DoNotOptimize(db.Range(low, low + rows / 100 - 1));
}

template <typename Db>
void Filter(benchmark::State& state, int rows) {
  Db db(Template<Db>(rows), false);
  for (auto _ : state) benchmark::DoNotOptimize(db.Filter(rows / 2));
}

template <typename Db>
void Changes(benchmark::State& state, int rows, bool remove, bool batch) {
  const std::vector<int> ids = RandomIds(rows, kChanges, remove ? 99 : 42);
  for (auto _ : state) {
    state.PauseTiming();
    const std::string work = WorkCopy<Db>(rows);
    auto db = std::make_unique<Db>(work, false);
    state.ResumeTiming();
    if (batch) db->StartBatch();
    for (const int id : ids) {
      if (remove)
        db->Delete(id);
      else
        db->Update(id, Number(id + rows, rows));
    }
    if (batch) db->EndBatch();
    state.PauseTiming();
    db.reset();
    RemoveFiles(work);
    state.ResumeTiming();
  }
}

using TCase = std::function<void(benchmark::State&, int)>;

template <typename Db>
std::vector<std::pair<std::string, TCase>> Cases() {
  return {
      {"BulkInsert", BulkInsert<Db>},
      {"Inserts", Inserts<Db>},
      {"InsertBatches", InsertBatches<Db>},
      {"Open", Open<Db>},
      {"Searches", Searches<Db>},
      {"TextWalk", TextWalk<Db>},
      {"Range", Range<Db>},
      {"Filter", Filter<Db>},
      {"Updates", [](benchmark::State& s, int n) { Changes<Db>(s, n, false, false); }},
      {"UpdateBatch", [](benchmark::State& s, int n) { Changes<Db>(s, n, false, true); }},
      {"Deletes", [](benchmark::State& s, int n) { Changes<Db>(s, n, true, false); }},
      {"DeleteBatch", [](benchmark::State& s, int n) { Changes<Db>(s, n, true, true); }},
  };
}

std::vector<int> Sizes() {
  const char* text = std::getenv("VELA_BENCH_ROWS");
  std::string list = text != nullptr ? text : "10000,100000,1000000";
  std::vector<int> sizes;
  std::size_t start = 0;
  while (start < list.size()) {
    std::size_t end = list.find(',', start);
    if (end == std::string::npos) end = list.size();
    const int rows = std::atoi(list.substr(start, end - start).c_str());
    if (rows >= 100) sizes.push_back(rows);
    start = end + 1;
  }
  return sizes;
}

// Keeps the time of every repetition; at the end prints, from the medians, one line per case and
// size with both times and the ratio, and the memory figures.
class TRatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
      TResult& result = results_[run.run_name.function_name];
      result.Times.push_back(run.GetAdjustedRealTime());
      for (const auto& [name, counter] : run.counters) result.Counters[name] = counter.value;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    std::printf(
        "\nmedian of %d runs; ratio = engine time / SQLite time (below 1: the engine is "
        "faster)\n",
        kRepetitions);
    std::printf("%-26s %14s %14s %8s\n", "case", "engine", "SQLite", "ratio");
    for (const std::string& name : order_) {
      const auto engine = results_.find("Engine/" + name);
      const auto sqlite = results_.find("Sqlite/" + name);
      if (engine == results_.end() || sqlite == results_.end()) continue;
      const double e = Median(engine->second.Times), s = Median(sqlite->second.Times);
      std::printf("%-26s %11.3f ms %11.3f ms %8.3f\n", name.c_str(), e, s, e / s);
      if (PerRow(name))
        std::printf("  %-24s %14.2f %14.2f\n", "us_per_row", e * 1000 / ChangesOf(name),
                    s * 1000 / ChangesOf(name));
      for (const auto& [counter, value] : engine->second.Counters) {
        const auto other = sqlite->second.Counters.find(counter);
        std::printf("  %-24s %14.1f %14.1f\n", counter.c_str(), value,
                    other != sqlite->second.Counters.end() ? other->second : 0.0);
      }
    }
    PrintGrowth();
  }
  void AddCase(const std::string& name) { order_.push_back(name); }
  void SetSizes(std::vector<int> sizes) { sizes_ = std::move(sizes); }

 private:
  struct TResult {
    std::vector<double> Times;
    std::map<std::string, double> Counters;
  };
  // The time per row at the largest size over that at the smallest, from the medians.
  void PrintGrowth() const {
    if (sizes_.size() < 2) return;
    const std::string small = std::to_string(sizes_.front());
    const std::string large = std::to_string(sizes_.back());
    std::printf("\ntime per row at %s rows / at %s rows\n", large.c_str(), small.c_str());
    std::printf("%-26s %14s %14s\n", "case", "engine", "SQLite");
    for (const char* name : kPerRowCases) {
      const auto growth = [&](const char* kind) {
        const auto at = [&](const std::string& rows) {
          const std::string run = std::string(name) + "/" + rows;
          const auto found = results_.find(std::string(kind) + "/" + run);
          return found == results_.end() ? 0.0 : Median(found->second.Times) / ChangesOf(run);
        };
        const double from = at(small);
        return from > 0 ? at(large) / from : 0.0;
      };
      const double engine = growth("Engine");
      if (engine > 0) std::printf("%-26s %14.2f %14.2f\n", name, engine, growth("Sqlite"));
    }
  }
  // Inserts add kChanges rows; the other changing cases change as many rows, or every row of a
  // smaller table.
  static int ChangesOf(const std::string& name) {
    const int rows = std::atoi(name.substr(name.rfind('/') + 1).c_str());
    return name.rfind("Insert", 0) == 0 ? kChanges : std::min(kChanges, rows);
  }
  static bool PerRow(const std::string& name) {
    for (const char* prefix : kPerRowCases)
      if (name.rfind(std::string(prefix) + "/", 0) == 0) return true;
    return false;
  }
  static double Median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
  // The cases that change rows, with a time per row.
  static constexpr const char* kPerRowCases[] = {"Inserts",     "InsertBatches", "Updates",
                                                 "UpdateBatch", "Deletes",       "DeleteBatch"};
  std::map<std::string, TResult> results_;
  std::vector<std::string> order_;
  std::vector<int> sizes_;
};

template <typename Db>
void Register(const std::string& name, const TCase& run, int rows) {
  benchmark::RegisterBenchmark((std::string(Db::kName) + "/" + name).c_str(),
                               [run, rows](benchmark::State& state) { run(state, rows); })
      ->Iterations(1)
      ->Repetitions(kRepetitions)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  TRatioReporter reporter;
  const auto engineCases = Cases<TEngine>();
  const auto sqliteCases = Cases<TSqlite>();
  const std::vector<int> sizes = Sizes();
  reporter.SetSizes(sizes);
  // The table lists the cases size by size; they run case by case.
  for (const int rows : sizes) {
    for (const auto& [name, run] : engineCases) reporter.AddCase(name + "/" + std::to_string(rows));
  }
  for (std::size_t k = 0; k < engineCases.size(); ++k) {
    for (const int rows : sizes) {
      const std::string name = engineCases[k].first + "/" + std::to_string(rows);
      Register<TEngine>(name, engineCases[k].second, rows);
      Register<TSqlite>(name, sqliteCases[k].second, rows);
    }
  }
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  for (const int rows : Sizes()) {
    RemoveFiles(TempFile(std::string(TEngine::kName) + "_" + std::to_string(rows)));
    RemoveFiles(TempFile(std::string(TSqlite::kName) + "_" + std::to_string(rows)));
  }
  return 0;
}
