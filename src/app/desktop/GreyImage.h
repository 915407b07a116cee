// The grey rendering of a device tile that is not selected.
#pragma once

#include <QImage>
#include <QPixmap>

namespace corvane {

// One channel value of a grey pixel: the truncated square root of the mean of the squared channels.
int GreyValue(int red, int green, int blue);
// Every pixel's three channels replaced by its GreyValue; transparency is kept, so a greyed picture
// keeps its outline on the tile.
QImage Greyed(const QImage& image);
QPixmap Greyed(const QPixmap& pixmap);

}  // namespace corvane
