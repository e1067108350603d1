// A second writer for the table storage tests: inserts records into the "people" table of the
// given file, each in its own locked change, while the test process does the same.
// Arguments: file name, name prefix, record count. Exit code 0 when every insert succeeded.

#include <cstdio>
#include <exception>
#include <string>

#include "engine/tables/support/TableIOFixture.h"

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  try {
    vdb::DefaultSession().SetLockRetryCount(0);
    vdb::DefaultSession().SetLockWaitTime(1);
    vdb::test::TTestDatabase database(argv[1], "helper");
    vdb::TVdbTableIO& people = database.Attach("people");
    const int count = std::stoi(argv[3]);
    for (int i = 0; i < count; ++i) {
      vdb::test::TTestRecord record(people);
      char name[33];
      std::snprintf(name, sizeof(name), "%s%05d", argv[2], i);
      record.SetText(1, name);
      record.SetInt(2, i % 50);
      people.InsertRecord(record.Buffers());
    }
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
