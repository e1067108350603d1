/*
 * Pairs each module class with the cipher it creates and owns, and range-checks a mode number
 * before handing it to that cipher.
 */
#include "algorithms/EncryptModules.h"

#include "algorithms/Enc_Blowfish.h"
#include "algorithms/Enc_Gost.h"
#include "algorithms/Enc_Twofish.h"
#include "algorithms/Errors.h"

namespace vdb {

void TEncAlgo_Base::SetMode(int mode) {
  // The check must precede the narrowing cast: 256 would otherwise wrap to 0 and pass as a valid
  // mode.
  if (mode < 0 || mode > TEncrypt::kLastMode) {
    throw EEncryptException(
        Format("%s: cipher mode %d is not supported", cipher_->ClassName(), mode));
  }
  cipher_->SetMode(static_cast<std::uint8_t>(mode));
}

TEncAlgo_Blowfish::TEncAlgo_Blowfish(void* owner)
    : TEncAlgo_Base(owner, std::make_unique<TEnc_Blowfish>()) {}

TEncAlgo_Twofish::TEncAlgo_Twofish(void* owner)
    : TEncAlgo_Base(owner, std::make_unique<TEnc_Twofish>()) {}

TEncAlgo_Gost::TEncAlgo_Gost(void* owner) : TEncAlgo_Base(owner, std::make_unique<TEnc_Gost>()) {}

}  // namespace vdb
