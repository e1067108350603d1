#pragma once
// The encryption modules that a database header can name: "Blowfish", "Twofish" and "Gost".
// Each owns one cipher object and maps the module operations one to one onto it. Like their
// ciphers, modules are not thread-safe; the file I/O object's encode lock serialises them.

#include <memory>

#include "algorithms/DataProcessAlgo.h"
#include "algorithms/EncryptBase.h"

namespace vdb {

class TEncAlgo_Base : public TEncryptAlgo {
 public:
  // Raises EEncryptException for a mode outside 0..4.
  void SetMode(int mode) override;
  int GetMode() const override { return cipher_->Mode(); }
  // Keys the cipher from the password, with the default starting vector.
  void InitKey(std::string_view password) override { cipher_->InitKey(password); }
  void Done() override { cipher_->Done(); }
  void EncodeBuffer(const void* source, void* destination, std::size_t count) override {
    cipher_->EncodeBuffer(source, destination, count);
  }
  void DecodeBuffer(const void* source, void* destination, std::size_t count) override {
    cipher_->DecodeBuffer(source, destination, count);
  }

  TEncrypt& Cipher() const { return *cipher_; }

 protected:
  TEncAlgo_Base(void* owner, std::unique_ptr<TEncrypt> cipher)
      : TEncryptAlgo(owner), cipher_(std::move(cipher)) {}

 private:
  std::unique_ptr<TEncrypt> cipher_;
};

class TEncAlgo_Blowfish : public TEncAlgo_Base {
 public:
  explicit TEncAlgo_Blowfish(void* owner);
};

class TEncAlgo_Twofish : public TEncAlgo_Base {
 public:
  explicit TEncAlgo_Twofish(void* owner);
};

class TEncAlgo_Gost : public TEncAlgo_Base {
 public:
  explicit TEncAlgo_Gost(void* owner);
};

}  // namespace vdb
