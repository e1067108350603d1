#pragma once
// Little-endian reads and writes of fixed-width integers and IEEE-754 doubles at a byte
// position. Everything the engine stores goes through these, so the stored bytes never depend
// on the host's byte order or on structure padding. The caller guarantees the bytes exist.

#include <bit>
#include <cstdint>
#include <type_traits>

namespace vdb::le {

template <typename T>
requires std::is_integral_v<T>
constexpr T Get(const std::uint8_t* bytes) {
  using U = std::make_unsigned_t<T>;
  U value = 0;
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    value = static_cast<U>(value | static_cast<U>(static_cast<U>(bytes[i]) << (8 * i)));
  }
  return static_cast<T>(value);
}

template <typename T>
requires std::is_integral_v<T>
constexpr void Put(std::uint8_t* bytes, T value) {
  using U = std::make_unsigned_t<T>;
  const U bits = static_cast<U>(value);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    bytes[i] = static_cast<std::uint8_t>(bits >> (8 * i));
  }
}

inline std::int16_t GetInt16(const std::uint8_t* bytes) { return Get<std::int16_t>(bytes); }
inline std::uint16_t GetUInt16(const std::uint8_t* bytes) { return Get<std::uint16_t>(bytes); }
inline std::int32_t GetInt32(const std::uint8_t* bytes) { return Get<std::int32_t>(bytes); }
inline std::uint32_t GetUInt32(const std::uint8_t* bytes) { return Get<std::uint32_t>(bytes); }
inline std::int64_t GetInt64(const std::uint8_t* bytes) { return Get<std::int64_t>(bytes); }
inline double GetDouble(const std::uint8_t* bytes) {
  return std::bit_cast<double>(Get<std::uint64_t>(bytes));
}

inline void PutInt16(std::uint8_t* bytes, std::int16_t value) { Put(bytes, value); }
inline void PutUInt16(std::uint8_t* bytes, std::uint16_t value) { Put(bytes, value); }
inline void PutInt32(std::uint8_t* bytes, std::int32_t value) { Put(bytes, value); }
inline void PutUInt32(std::uint8_t* bytes, std::uint32_t value) { Put(bytes, value); }
inline void PutInt64(std::uint8_t* bytes, std::int64_t value) { Put(bytes, value); }
inline void PutDouble(std::uint8_t* bytes, double value) {
  Put(bytes, std::bit_cast<std::uint64_t>(value));
}

}  // namespace vdb::le
