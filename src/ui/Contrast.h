#pragma once
// Text colours that stay readable: the contrast ratio of two colours as the accessibility
// guidelines measure it, and the nearest darker shade of a colour that reaches a given ratio.

#include <QColor>

namespace vela {

// Normal-size text needs at least this ratio against its background.
inline constexpr double kReadableContrast = 4.5;

// (L1 + 0.05) / (L2 + 0.05) of the lighter and the darker colour's relative luminance: 1 to 21.
double ContrastRatio(const QColor& first, const QColor& second);

// `colour` itself when it has `ratio` against `background`, else the first darker (or, on a
// dark background, lighter) shade of it that has; black or white at the end.
QColor ReadableOn(const QColor& colour, const QColor& background, double ratio = kReadableContrast);

}  // namespace vela
