// Several writers on table "t" of one file (the table of MakeIndexedTable), and the check of what
// they leave behind.
//
//   mixed_writer_helper write FILE WRITER CHANGES KEYSPACE SEED
//     Makes CHANGES random changes, each through a cursor in its own locked step: inserts of rows
//     named from a key space shared with the other writers, rewrites and deletes of rows this
//     writer inserted. Each change prints one line as soon as it is in the file:
//       I id name grp note   inserted     U id name grp note   rewritten
//       D id                 deleted      R                    refused (a taken name)
//     The note is "w<WRITER>-<change number>", so it tells whose change a row shows last.
//   mixed_writer_helper verify FILE [--killed WRITER]... REPORT...
//     Reads the reports of the writers (REPORT i of writer i) and checks that every order of the
//     table holds exactly the rows they report, with their last reported values. A writer named
//     by --killed may have made one more change than it reported (it was stopped after the
//     change and before its line); that change may be in the file, whole. Prints "ok" or one
//     line per difference.
//
// Exit code 0 for success; 1 for a failure (the message on stderr) or a difference.

#include <cstdio>
#include <exception>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "algorithms/Errors.h"
#include "engine/storage/Database.h"
#include "engine/tables/BlobStream.h"
#include "engine/tables/Table.h"

namespace {

using namespace vdb;

using TRowValues = std::tuple<std::string, std::int32_t, std::string>;  // name, grp, note
using TRows = std::map<std::int32_t, TRowValues>;

void SetNote(TVdbTable& table, const std::string& note) {
  auto stream = table.CreateBlobStream(table.FieldByName("note"), bmWrite);
  stream->Write(note.data(), note.size());
}

std::string Note(TVdbTable& table) {
  auto stream = table.CreateBlobStream(table.FieldByName("note"), bmRead);
  const std::vector<std::uint8_t> bytes = stream->Bytes();
  return std::string(bytes.begin(), bytes.end());
}

bool Refused(const EDatabaseError& error) {
  return std::string(error.what()).rfind("Invalid unique field value", 0) == 0;
}

void OpenDatabase(TVdbDatabase& database, const std::string& fileName) {
  database.SetDatabaseName("writer");
  database.SetFileName(fileName);
  database.SetKeepConnection(true);
  database.Open();
}

int Write(const std::string& fileName, int writer, int changes, int keySpace, unsigned seed) {
  // One line per change, out as soon as it is made: a writer may be killed at any moment.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::mt19937 random(seed);
  DefaultSession().SetLockRetryCount(0);
  DefaultSession().SetLockWaitTime(1);
  TVdbDatabase database(nullptr);
  OpenDatabase(database, fileName);
  TVdbTable table;
  table.SetDatabaseName("writer");
  table.SetTableName("t");
  table.Open();
  std::vector<std::int32_t> own;
  for (int change = 0; change < changes; ++change) {
    const std::string name = "k" + std::to_string(random() % static_cast<unsigned>(keySpace));
    const auto group = static_cast<std::int32_t>(random() % 20);
    const std::string note = "w" + std::to_string(writer) + "-" + std::to_string(change);
    const unsigned kind = own.empty() ? 0 : random() % 10;
    try {
      if (kind < 5) {
        table.Append();
        table.FieldByName("name").SetAsString(name);
        table.FieldByName("grp").SetAsInteger(group);
        SetNote(table, note);
        table.Post();
        const std::int32_t id = table.FieldByName("id").AsInteger();
        own.push_back(id);
        std::printf("I %d %s %d %s\n", id, name.c_str(), group, note.c_str());
        continue;
      }
      const std::size_t which = random() % own.size();
      const std::int32_t id = own[which];
      if (!table.FindKey({static_cast<int>(id)})) {
        std::fprintf(stderr, "writer %d: its row %d is lost\n", writer, id);
        return 1;
      }
      if (kind < 8) {
        table.Edit();
        if (kind < 7) table.FieldByName("name").SetAsString(name);
        table.FieldByName("grp").SetAsInteger(group);
        SetNote(table, note);
        table.Post();
        std::printf("U %d %s %d %s\n", id, table.FieldByName("name").AsString().c_str(), group,
                    note.c_str());
      } else {
        table.Delete();
        own.erase(own.begin() + static_cast<std::ptrdiff_t>(which));
        std::printf("D %d\n", id);
      }
    } catch (const EDatabaseError& error) {
      if (!Refused(error)) throw;
      table.Cancel();
      std::printf("R\n");
    }
  }
  return 0;
}

// The rows a report leaves, and the number of changes it reports.
int ReadReport(const std::string& reportName, TRows& rows, std::vector<std::string>& problems) {
  std::ifstream report(reportName);
  std::string line;
  int changes = 0;
  while (std::getline(report, line)) {
    ++changes;
    std::istringstream words(line);
    std::string kind, name, note;
    std::int32_t id = 0, group = 0;
    words >> kind >> id;
    if (kind == "R") continue;
    if (kind == "D") {
      if (rows.erase(id) != 1) problems.push_back(reportName + ": deletes unknown row: " + line);
      continue;
    }
    words >> name >> group >> note;
    if (kind == "I" && rows.count(id) != 0) {
      problems.push_back(reportName + ": inserts a row again: " + line);
    }
    rows[id] = {name, group, note};
  }
  return changes;
}

std::string Describe(std::int32_t id, const TRowValues& row) {
  return std::to_string(id) + " " + std::get<0>(row) + " " + std::to_string(std::get<1>(row)) +
         " " + std::get<2>(row);
}

int Verify(const std::string& fileName, const std::set<int>& killed,
           const std::vector<std::string>& reports) {
  std::vector<std::string> problems;
  std::vector<TRows> expected(reports.size());
  std::vector<int> changes(reports.size());
  for (std::size_t writer = 0; writer < reports.size(); ++writer) {
    changes[writer] = ReadReport(reports[writer], expected[writer], problems);
  }
  TVdbDatabase database(nullptr);
  OpenDatabase(database, fileName);
  TRows first;
  for (const std::string index : {"id", "ix_by_name", "ix_by_grp"}) {
    TVdbTable table;
    table.SetDatabaseName("writer");
    table.SetTableName("t");
    table.SetIndexName(index);
    table.Open();
    TRows rows;
    int count = 0;
    for (table.First(); !table.Eof(); table.Next()) {
      ++count;
      rows[table.FieldByName("id").AsInteger()] = {
          table.FieldByName("name").AsString(), table.FieldByName("grp").AsInteger(), Note(table)};
    }
    if (count != static_cast<int>(rows.size())) {
      problems.push_back("order " + index + " shows a row twice");
    }
    if (index == "id") {
      first = rows;
    } else if (rows != first) {
      problems.push_back("order " + index + " holds other rows than order id");
    }
  }
  // The rows of each writer: those whose note it wrote last.
  std::vector<TRows> found(reports.size());
  for (const auto& [id, row] : first) {
    const std::string& note = std::get<2>(row);
    const std::size_t dash = note.find('-');
    const int writer = note.size() > 1 && note[0] == 'w' && dash != std::string::npos
                           ? std::stoi(note.substr(1, dash - 1))
                           : -1;
    if (writer < 0 || writer >= static_cast<int>(reports.size())) {
      problems.push_back("row of no writer: " + Describe(id, row));
      continue;
    }
    found[static_cast<std::size_t>(writer)][id] = row;
  }
  for (std::size_t writer = 0; writer < reports.size(); ++writer) {
    const std::string inFlight =
        "w" + std::to_string(writer) + "-" + std::to_string(changes[writer]);
    int unreported = 0;
    const TRows& want = expected[writer];
    const TRows& have = found[writer];
    for (const auto& [id, row] : want) {
      const auto at = have.find(id);
      if (at == have.end()) {
        ++unreported;  // deleted by the change in flight, or lost
        if (killed.count(static_cast<int>(writer)) == 0 || unreported > 1) {
          problems.push_back("writer " + std::to_string(writer) +
                             ": row missing: " + Describe(id, row));
        }
      } else if (at->second != row) {
        const bool rewrittenInFlight = std::get<2>(at->second) == inFlight;
        if (!rewrittenInFlight || killed.count(static_cast<int>(writer)) == 0 || ++unreported > 1) {
          problems.push_back("writer " + std::to_string(writer) + ": row " + Describe(id, row) +
                             " shows " + Describe(id, at->second));
        }
      }
    }
    for (const auto& [id, row] : have) {
      if (want.count(id) != 0) continue;
      const bool insertedInFlight = std::get<2>(row) == inFlight;
      if (!insertedInFlight || killed.count(static_cast<int>(writer)) == 0 || ++unreported > 1) {
        problems.push_back("writer " + std::to_string(writer) +
                           ": row not reported: " + Describe(id, row));
      }
    }
  }
  for (const std::string& problem : problems) std::printf("%s\n", problem.c_str());
  if (problems.empty()) std::printf("ok\n");
  return problems.empty() ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.size() == 6 && words[0] == "write") {
      return Write(words[1], std::stoi(words[2]), std::stoi(words[3]), std::stoi(words[4]),
                   static_cast<unsigned>(std::stoul(words[5])));
    }
    if (words.size() >= 2 && words[0] == "verify") {
      std::set<int> killed;
      std::vector<std::string> reports;
      for (std::size_t i = 2; i < words.size(); ++i) {
        if (words[i] == "--killed" && i + 1 < words.size()) {
          killed.insert(std::stoi(words[++i]));
        } else {
          reports.push_back(words[i]);
        }
      }
      return Verify(words[1], killed, reports);
    }
    return 2;
  } catch (const std::exception& error) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
}
