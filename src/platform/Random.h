#pragma once
// Random bytes from the operating system's cryptographic source, for session keys and form
// tokens. Safe from any thread; raises std::runtime_error when the source fails.

#include <cstddef>
#include <string>

namespace plat {

void RandomBytes(void* buffer, std::size_t count);
// count random bytes as 2 * count lower-case hexadecimal digits.
std::string RandomHex(std::size_t count);

}  // namespace plat
