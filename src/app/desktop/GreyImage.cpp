/*
 * Turns images grey by replacing each pixel's colour with the root mean square of its channels,
 * keeping its alpha.
 */
#include "app/desktop/GreyImage.h"

#include <cmath>

namespace corvane {

int GreyValue(int red, int green, int blue) {
  // Example: pure red (255, 0, 0) gives sqrt(65025 / 3) ≈ 147.2, so 147; white stays 255 and black
  // stays 0.
  return static_cast<int>(std::sqrt((red * red + green * green + blue * blue) / 3.0));
}

QImage Greyed(const QImage& image) {
  // Straight (not premultiplied) alpha, so the formula sees the real colour of half-transparent edges.
  QImage grey = image.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    auto* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb pixel = line[x];
      const int value = GreyValue(qRed(pixel), qGreen(pixel), qBlue(pixel));
      line[x] = qRgba(value, value, value, qAlpha(pixel));
    }
  }
  return grey;
}

QPixmap Greyed(const QPixmap& pixmap) {
  QPixmap grey = QPixmap::fromImage(Greyed(pixmap.toImage()));
  // Keeps the device pixel ratio, so a high-density pixmap is not drawn larger.
  grey.setDevicePixelRatio(pixmap.devicePixelRatio());
  return grey;
}

}  // namespace corvane
