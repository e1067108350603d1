/*
 * Checks the encryption modules found through the registry against the ciphers they wrap. The
 * tests walk kModules, build a module by name and compare its output with a cipher made directly,
 * or with what the same module gives through another entry point. Where one module runs several
 * operations under one key, Done() stands between them and the next operation is expected to start
 * afresh without a new InitKey.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "algorithms/EncryptModules.h"
#include "algorithms/Errors.h"
#include "algorithms/Stream.h"
#include "support/CipherBytes.h"

namespace vdb {
namespace {

using testing::Bytes;
using testing::CipherKind;
using testing::MakeCipher;
using testing::RandomBytes;

struct ModuleCase {
  const char* name;
  CipherKind kind;
  const char* cipherClass;
};

const ModuleCase kModules[] = {
    {"Blowfish", CipherKind::Blowfish, "TEnc_Blowfish"},
    {"Twofish", CipherKind::Twofish, "TEnc_Twofish"},
    {"Gost", CipherKind::Gost, "TEnc_Gost"},
};

std::unique_ptr<TEncryptAlgo> CreateModule(const std::string& name) {
  const int index = FindEncryptModuleIndex(name);
  // A negative index means no module has that name; it becomes null here, so the tests assert on
  // the pointer before using it.
  if (index < 0) return nullptr;
  return EncryptModuleClass(index).Create(nullptr);
}

TEST(CipherModules, RegisteredNamesMakeTheirModulesWhateverTheLetterCase) {
  for (const auto& item : kModules) {
    std::string upper = item.name;
    // The inner cast matters because toupper is undefined for negative values, which a plain char
    // may hold.
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(FindEncryptModuleIndex(upper), FindEncryptModuleIndex(item.name));
    auto module = CreateModule(upper);
    ASSERT_NE(module, nullptr) << item.name;
    auto* cipherModule = dynamic_cast<TEncAlgo_Base*>(module.get());
    ASSERT_NE(cipherModule, nullptr) << item.name;
    EXPECT_EQ(cipherModule->Cipher().ClassName(), item.cipherClass);
  }
}

TEST(CipherModules, OperationsMapOntoTheCipher) {
  for (const auto& item : kModules) {
    SCOPED_TRACE(item.name);
    auto module = CreateModule(item.name);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->GetMode(), 0);
    module->SetMode(TEncrypt::kModeCBC);
    EXPECT_EQ(module->GetMode(), TEncrypt::kModeCBC);
    // The refused values must leave CBC in place, because the output below is compared with a
    // cipher that was set to CBC.
    EXPECT_THROW(module->SetMode(5), EEncryptException);
    EXPECT_THROW(module->SetMode(-1), EEncryptException);
    module->InitKey("key");

    auto cipher = MakeCipher(item.kind);
    cipher->SetMode(TEncrypt::kModeCBC);
    cipher->InitKey("key");
    // 77 is no multiple of an 8-byte or 16-byte block (9 * 8 + 5, 4 * 16 + 13), so the handling of
    // a short tail is compared as well.
    const Bytes plain = RandomBytes(77, 4);
    Bytes expected(plain.size()), actual(plain.size());
    cipher->EncodeBuffer(plain.data(), expected.data(), plain.size());
    module->EncodeBuffer(plain.data(), actual.data(), plain.size());
    EXPECT_EQ(actual, expected);
    module->Done();
    module->DecodeBuffer(actual.data(), actual.data(), actual.size());
    EXPECT_EQ(actual, plain);
  }
}

TEST(CipherModules, StreamInPiecesEqualsOneBufferAndEmptyStreamStaysEmpty) {
  for (const auto& item : kModules) {
    SCOPED_TRACE(item.name);
    auto module = CreateModule(item.name);
    ASSERT_NE(module, nullptr);
    module->InitKey("stream");
    const Bytes plain = RandomBytes(10000, 8);
    Bytes expected = plain;
    module->EncodeBuffer(expected.data(), expected.data(), expected.size());
    module->Done();

    TMemoryStream source(plain), destination;
    module->EncodeStream(&source, &destination, -1);
    module->Done();
    EXPECT_EQ(destination.Bytes(), expected);

    destination.SetPosition(0);
    // With a null destination the result replaces the source's own bytes, so the plain text is
    // read back from the same stream.
    module->DecodeStream(&destination, nullptr, -1);
    module->Done();
    EXPECT_EQ(destination.Bytes(), plain);

    TMemoryStream empty, emptyOut;
    module->EncodeStream(&empty, &emptyOut, -1);
    EXPECT_EQ(emptyOut.Size(), 0);
  }
}

TEST(CipherModules, UseBeforeInitKeyRaisesTheCiphersMessage) {
  for (const auto& item : kModules) {
    auto module = CreateModule(item.name);
    ASSERT_NE(module, nullptr);
    TMemoryStream source(Bytes(10, 1));
    // A try block rather than EXPECT_THROW, because the text is compared too: it must name the
    // cipher class, such as TEnc_Gost, and not the registered module name.
    try {
      module->EncodeStream(&source, nullptr, -1);
      ADD_FAILURE() << item.name << " did not raise";
    } catch (const EEncryptException& error) {
      EXPECT_EQ(
          std::string(error.what()),
          std::string(item.cipherClass) + " is not initialized call Init() or InitKey() before.");
    }
  }
}

}  // namespace
}  // namespace vdb
