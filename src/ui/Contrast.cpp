/*
 * Measures the contrast of two colours from their linearised luminance, and walks a colour's HSL
 * lightness until it stands out enough from a background.
 */
#include "ui/Contrast.h"

#include <algorithm>
#include <cmath>

namespace vela {
namespace {

double Linear(double channel) {
  return channel <= 0.03928 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

double Luminance(const QColor& colour) {
  const QColor rgb = colour.toRgb();
  return 0.2126 * Linear(rgb.redF()) + 0.7152 * Linear(rgb.greenF()) + 0.0722 * Linear(rgb.blueF());
}

}  // namespace

double ContrastRatio(const QColor& first, const QColor& second) {
  const double a = Luminance(first);
  const double b = Luminance(second);
  return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

QColor ReadableOn(const QColor& colour, const QColor& background, double ratio) {
  // 0.18 is close to where black and white contrast equally: there white gives 1.05 / 0.23, about
  // 4.57, and black 0.23 / 0.05 = 4.6, so the fallback below reaches the default 4.5 on either
  // side.
  const bool darken = Luminance(background) > 0.18;
  QColor shade = colour.toHsl();
  for (int step = 0; step < 100 && ContrastRatio(shade, background) < ratio; ++step) {
    const int next = std::clamp(shade.lightness() + (darken ? -3 : 3), 0, 255);
    shade.setHsl(shade.hslHue(), shade.hslSaturation(), next, shade.alpha());
    if (next == 0 || next == 255) break;
  }
  if (ContrastRatio(shade, background) < ratio)
    return darken ? QColor(Qt::black) : QColor(Qt::white);
  return shade.toRgb();
}

}  // namespace vela
