// The libFuzzer entry of one target, chosen at build time by VELA_FUZZ_TARGET.
#include "FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  vdb::fuzz::VELA_FUZZ_TARGET(data, size);
  return 0;
}
