#include <string_view>
#include <vector>

#include "FuzzSupport.h"
#include "FuzzTargets.h"
#include "algorithms/Compress_Zlib.h"
#include "algorithms/Stream.h"
#include "engine/storage/DataProcess.h"

namespace vdb::fuzz {

namespace {

constexpr const char* kCipherNames[] = {"Blowfish", "Twofish", "Gost"};

void Fill(TMemoryStream& stream, std::string_view bytes) {
  stream.Write(bytes.data(), bytes.size());
  stream.SetPosition(0);
}

void Decompress(std::string_view bytes) {
  TCompAlgo_Zlib module(nullptr);
  TMemoryStream source;
  Fill(source, bytes);
  TMemoryStream destination;
  module.DecodeStream(&source, &destination, source.Size());
  // In place, as the file object decodes a piece that it read into one stream.
  TMemoryStream inPlace;
  Fill(inPlace, bytes);
  Clean([&] { module.DecodeStream(&inPlace, &inPlace, inPlace.Size()); });
}

void Decrypt(std::string_view bytes, const char* cipherName, int mode) {
  TEncryptMgr manager(nullptr);
  manager.SelectModule(cipherName);
  manager.SetMode(mode);
  manager.InitKey(kFuzzPassword);
  std::vector<std::uint8_t> buffer(bytes.begin(), bytes.end());
  manager.DecodeBuffer(buffer.data(), buffer.data(), buffer.size());
  TMemoryStream source;
  Fill(source, bytes);
  TMemoryStream destination;
  manager.DecodeStream(&source, &destination, -1);
}

// A stored piece of an encrypted, compressed file: deciphered, then inflated.
void DecodePiece(std::string_view bytes, const char* cipherName, int mode) {
  TEncryptMgr cipher(nullptr);
  cipher.SelectModule(cipherName);
  cipher.SetMode(mode);
  cipher.InitKey(kFuzzPassword);
  TMemoryStream source;
  Fill(source, bytes);
  TMemoryStream deciphered;
  cipher.DecodeStream(&source, &deciphered, source.Size());
  deciphered.SetPosition(0);
  TCompressMgr compress(nullptr);
  compress.SelectModule("ZLIB");
  TMemoryStream destination;
  compress.DecodeStream(&deciphered, &destination, deciphered.Size());
}

}  // namespace

// The first byte: bits 0-1 the module (0 ZLIB, 1-3 a cipher), bits 2-4 the cipher mode (values
// above 4 are refused modes), bit 5 a stored piece through cipher and ZLIB in turn.
void FuzzDecode(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::uint8_t selector = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int module = selector & 3;
  const int mode = (selector >> 2) & 7;
  const char* cipherName = kCipherNames[module == 0 ? 0 : module - 1];
  if ((selector & 0x20) != 0) {
    Clean([&] { DecodePiece(bytes, cipherName, mode); });
  } else if (module == 0) {
    Clean([&] { Decompress(bytes); });
  } else {
    Clean([&] { Decrypt(bytes, cipherName, mode); });
  }
}

}  // namespace vdb::fuzz
