#pragma once
// The one crossing between the models' Windows-1252 text and Qt's Unicode strings. A character
// that Windows-1252 cannot hold becomes "?".

#include <QString>
#include <string>

#include "platform/CodePage.h"

namespace vela {

inline QString ToQt(const std::string& text) {
  return QString::fromStdString(plat::Cp1252ToUtf8(text));
}

inline std::string FromQt(const QString& text) { return plat::Utf8ToCp1252(text.toStdString()); }

}  // namespace vela
